// The "ingest" command: reports, e-mails and folders into the store.

#include "reader/cli/cli.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/inputs.h"
#include "reader/store/store.h"

#include <QThread>

namespace nt::reader::cli {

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

} // namespace

int ingestCommand(const Args &a)
{
    if (const int refused = refuseOverwrite(QStringLiteral("--db"), a.db, inputFilesOf(a.paths)))
        return refused;
    Store store;
    if (!store.open(a.db, true)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    ReadOptions options = readingForStore(a.encoding, a.verdicts);
    options.console = a.console;
    int added = 0, read = 0;
    bool failed = false;
    // Runs are stored in batches, each in a transaction of its own: another desk
    // storing into the same database waits for a batch, not for the whole ingest.
    QList<Run> batch;
    const auto flush = [&] {
        int n = 0;
        if (!failed && !batch.isEmpty() && !store.add(batch, &n)) {
            err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
            failed = true;
        }
        added += n;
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
    flush();
    if (failed) {
        err(QStringLiteral("%1: error: stopped; %2 run(s) stored before the error")
                .arg(Store::shownTarget(a.db), QString::number(added)));
        return 1;
    }
    judgeOutages(store, a.db, added);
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

} // namespace nt::reader::cli
