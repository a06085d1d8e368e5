// network-test-report: the command line. It reads its arguments and hands the work
// to the reader library; everything it prints is made there.

#include "reader/cli/cli.h"
#include "reader/cli/help.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/inputs.h"
#include "reader/render/render_csv.h"
#include "reader/render/render_fleet.h"
#include "reader/render/render_hops.h"
#include "reader/render/render_html.h"
#include "reader/render/render_json.h"
#include "reader/render/render_text.h"
#include "reader/store/store.h"

#include <QCoreApplication>
#include <QDate>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

using namespace nt::reader;
using namespace nt::reader::cli;

namespace {

// Runs stored per transaction.
constexpr int kBatchRuns = 200;

// The threads that read input files while the store is written. One on Windows: there
// the worker threads, with std::thread and with QThread alike, now and then crashed or
// hung the ingest (seen under Wine), and a desk's own PC reads its files fast enough.
int readerThreads()
{
#ifdef Q_OS_WIN
    return 1;
#else
    return QThread::idealThreadCount();
#endif
}

// An output that would destroy an input is refused before anything is read or written.
int refuseOverwrite(const QString &option, const QString &output, const QStringList &inputs)
{
    // An empty output means the option was not given, so there is nothing to lose. Callers return
    // any non-zero result as the exit code, so 2 ends the command before a file or the store is
    // touched.
    if (output.isEmpty())
        return 0;
    const QString why = overwriteRisk(output, inputs);
    if (why.isEmpty())
        return 0;
    err(QStringLiteral("network-test-report: %1 %2: %3; it is not overwritten, nothing was "
                       "written")
            .arg(option, output, why));
    return 2;
}

// Each run is printed as soon as it is read, so without --html memory does not grow with the
// number of runs. With --html the runs and messages are also collected, because the page is made
// once at the end.
int readCommand(const Args &a)
{
    ReadOptions options;
    options.encoding = a.encoding;
    options.finishRun = judging(a.verdicts);
    options.keepRaw = !a.html.isEmpty();
    QList<Run> kept;
    QList<Message> messages;
    bool headerDone = false;
    const InputTotals totals = readInputs(
        a.paths, options,
        [&](Run &&run) {
            // Printing comes before the move into kept below: after std::move the run's contents
            // are gone.
            if (a.json) {
                out(jsonLine(run));
            } else if (a.csv) {
                if (!headerDone)
                    out(csvHeader());
                headerDone = true;
                out(csvRows(run));
            } else {
                out(textSummary(run).toUtf8() + '\n');
            }
            if (!a.html.isEmpty())
                kept.append(std::move(run));
        },
        [&](const Message &m) {
            printMessage(m);
            messages << m;
        });
    // When no run was read the callback never wrote the header, so it is written here and CSV
    // output has its header line even without rows.
    if (a.csv && !headerDone)
        out(csvHeader());
    // Pushes buffered report text out before the page is written and the totals go to stderr, so
    // the two streams keep their order on a shared terminal.
    std::fflush(stdout);
    if (!a.html.isEmpty() && !writeFile(a.html, htmlPage(kept, messages)))
        return 1;
    err(QStringLiteral("%1 run(s) read from %2 of %3 file(s)")
            .arg(totals.runs)
            .arg(totals.filesRead)
            .arg(totals.files));
    return totals.runs > 0 ? 0 : 1;
}

// Runs arrive one at a time, gather in batch and reach the store through flush. With 450 runs,
// flush stores 200, 200 and, after reading ends, the last 50.
int ingestCommand(const Args &a)
{
    Store store;
    if (!store.open(a.db, true)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    ReadOptions options;
    options.encoding = a.encoding;
    options.finishRun = judging(a.verdicts);
    int added = 0, read = 0;
    bool failed = false;
    // Runs are stored in batches, each in a transaction of its own: another desk
    // storing into the same database waits for a batch, not for the whole ingest.
    QList<Run> batch;
    // Once a batch fails, failed stays set: reading goes on, but later batches are dropped without
    // another attempt at the store, and the error is printed once.
    const auto flush = [&] {
        int n = 0;
        if (!failed && !batch.isEmpty() && !store.add(batch, &n)) {
            err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
            failed = true;
        }
        added += n;
        // Counts only runs handed to the store without error, so read - added is the number the
        // store already had. For example, 450 read and 430 added reports 20 stored already.
        read += failed ? 0 : int(batch.size());
        batch.clear();
    };
    // The files are read on every core while this thread stores.
    const InputTotals totals = readInputsOnThreads(
        a.paths, options,
        [&](Run &&run) {
            batch.append(std::move(run));
            if (batch.size() >= kBatchRuns)
                flush();
        },
        printMessage, readerThreads());
    // Stores the last, partly filled batch. It has to run before failed is tested, since this
    // batch can fail too.
    flush();
    if (failed) {
        err(QStringLiteral("%1: error: stopped; %2 run(s) stored before the error")
                .arg(Store::shownTarget(a.db), QString::number(added)));
        return 1;
    }
    err(QStringLiteral(
            "%1 run(s) read from %2 of %3 file(s): %4 stored, %5 stored already; %6 run(s) in %7")
            .arg(totals.runs)
            .arg(totals.filesRead)
            .arg(totals.files)
            .arg(added)
            .arg(read - added)
            .arg(store.runCount())
            .arg(Store::shownTarget(a.db)));
    return totals.runs > 0 ? 0 : 1;
}

// Opening and querying share one error path, as both leave their reason in store.error(). A store
// without runs still prints its output and page, but the exit code is 1.
int hopsCommand(const Args &a)
{
    Store store;
    QList<HopSummary> hops;
    QList<LossPlace> places;
    if (!store.open(a.db, false) || !store.hops(&hops, &places)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    const int runs = store.runCount();
    out(a.json ? hopsJson(hops) : hopsText(hops, places, runs).toUtf8());
    if (!a.html.isEmpty() && !writeFile(a.html, hopsHtml(hops, places, runs)))
        return 1;
    return runs > 0 ? 0 : 1;
}

int fleetCommand(const Args &a)
{
    // The date must exist in the calendar, not just look like one: 2024-02-30 is refused. An empty
    // text skips the check and goes to the store as no limit given by the user.
    if (!a.since.isEmpty() && !QDate::fromString(a.since, Qt::ISODate).isValid())
        return usage(QStringLiteral("--since needs a date: YYYY-MM-DD"));
    Store store;
    Fleet fleet;
    if (!store.open(a.db, false) || !store.fleet(a.since, &fleet)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    // JSON is tested before CSV, but the order decides nothing: main has already refused the two
    // together.
    out(a.json ? fleetJson(fleet) : a.csv ? fleetCsv(fleet) : fleetText(fleet).toUtf8());
    if (!a.html.isEmpty() && !writeFile(a.html, fleetHtml(fleet)))
        return 1;
    return fleet.runs > 0 ? 0 : 1;
}

} // namespace

// Fills one Args from left to right, then checks what the chosen command needs before calling it.
// Options are accepted whatever the command is; the checks after the loop are the ones that depend
// on it. The command's result becomes the exit code.
int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // The C runtime would turn every "\n" into "\r\n", and the CSV's "\r\n" into
    // "\r\r\n": the bytes go out as made, the same as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    Args a;
    static const QStringList commands = {QStringLiteral("ingest"), QStringLiteral("hops"),
                                         QStringLiteral("fetch"), QStringLiteral("fleet")};
    // A command name counts only as the first argument. Later it is an ordinary path: "a.txt hops"
    // reads two inputs, and a folder named hops can be read as "./hops".
    if (!args.isEmpty() && commands.contains(args[0]))
        a.command = args.takeFirst();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &x = args[i];
        // Takes the argument after the option and moves i onto it, so the loop's own ++i steps
        // past it. It returns false when the option is the last argument. The value is taken as it
        // stands, even if it begins with a dash.
        const auto value = [&](QString *into) {
            if (i + 1 >= args.size())
                return false;
            *into = args[++i];
            return true;
        };
        if (x == u"--help" || x == u"-h") {
            // Help ends the program at once, so later arguments are not checked; a mistake before
            // --help has already returned through usage.
            out(helpText().toUtf8());
            return 0;
        } else if (x == u"--json") {
            a.json = true;
        } else if (x == u"--csv") {
            a.csv = true;
        } else if (x == u"--html") {
            if (!value(&a.html))
                return usage(QStringLiteral("--html needs a file name"));
        } else if (x == u"--db") {
            if (!value(&a.db))
                return usage(QStringLiteral("--db needs a file name"));
        } else if (x == u"--since") {
            if (!value(&a.since))
                return usage(QStringLiteral("--since needs a date: YYYY-MM-DD"));
        } else if (x == u"--login-file" || x == u"--login-env" || x == u"--ca-bundle" ||
                   x == u"--move-to" || x == u"--save-to") {
            // These five options differ only in the field they fill, so the field is picked first
            // and one check serves them all. An empty value is refused here, while an empty --html
            // counts as not given.
            QString *into = x == u"--login-file"  ? &a.loginFile
                            : x == u"--login-env" ? &a.loginEnv
                            : x == u"--ca-bundle" ? &a.caBundle
                            : x == u"--move-to"   ? &a.moveTo
                                                  : &a.saveTo;
            if (!value(into) || into->isEmpty())
                return usage(x + QStringLiteral(" needs a value"));
        } else if (x == u"--encoding") {
            QString name;
            if (!value(&name))
                return usage(QStringLiteral("--encoding needs a name"));
            const std::optional<Encoding> e = encodingByName(name);
            if (!e)
                return usage(
                    QStringLiteral("unknown encoding \"%1\" (%2)").arg(name, encodingNames()));
            a.encoding = *e;
        } else if (x == u"--rtt-rise") {
            QString ms;
            bool ok = false;
            if (!value(&ms))
                return usage(QStringLiteral("--rtt-rise needs a number of ms"));
            a.verdicts.rttRiseMs = ms.toDouble(&ok);
            if (!ok || !(a.verdicts.rttRiseMs > 0) || a.verdicts.rttRiseMs > 1e6)
                return usage(QStringLiteral("--rtt-rise takes a number of ms above 0"));
        } else if (x == u"--") {
            // Everything after "--" is a path, which is how a file whose name begins with a dash
            // can be named.
            a.paths << args.mid(i + 1);
            break;
        } else if (x.startsWith(u'-') && x.size() > 1) {
            // A lone "-" does not get here: the size test lets it through to the paths.
            return usage(QStringLiteral("unknown option %1").arg(x));
        } else {
            a.paths << x;
        }
    }
    if (a.json && a.csv)
        return usage(QStringLiteral("--json and --csv exclude each other"));
    if (a.command == u"hops") {
        if (a.db.isEmpty())
            return usage(QStringLiteral("hops needs --db FILE"));
        if (const int refused = refuseOverwrite(QStringLiteral("--html"), a.html, {a.db}))
            return refused;
        return hopsCommand(a);
    }
    if (a.command == u"fetch") {
        // For fetch the database is the output, so it is compared with the login file and the CA
        // bundle. For hops and fleet the database is the input and the page is the output.
        if (const int refused =
                refuseOverwrite(QStringLiteral("--db"), a.db, {a.loginFile, a.caBundle}))
            return refused;
        return fetchCommand(a);
    }
    if (a.command == u"fleet") {
        if (a.db.isEmpty())
            return usage(QStringLiteral("fleet needs --db FILE or --db postgresql://..."));
        if (const int refused = refuseOverwrite(QStringLiteral("--html"), a.html, {a.db}))
            return refused;
        return fleetCommand(a);
    }
    // Only ingest and reading without a command name get this far; the other commands have
    // returned and make no use of this check.
    if (a.paths.isEmpty())
        return usage(QStringLiteral("no report, e-mail or folder given"));
    // Folders are expanded to their files, so an output that lies inside a given folder is also
    // recognised as one of the inputs.
    QStringList inputs;
    for (const QString &path : a.paths)
        inputs << inputFiles(path);
    if (a.command == u"ingest") {
        if (a.db.isEmpty())
            return usage(QStringLiteral("ingest needs --db FILE"));
        if (const int refused = refuseOverwrite(QStringLiteral("--db"), a.db, inputs))
            return refused;
        return ingestCommand(a);
    }
    if (const int refused = refuseOverwrite(QStringLiteral("--html"), a.html, inputs))
        return refused;
    return readCommand(a);
}
