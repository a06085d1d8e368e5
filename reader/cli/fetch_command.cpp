// The "fetch" command: the support mailbox into the store, as a person at the desk
// sees it.

#include "reader/cli/arguments.h"
#include "reader/cli/cli.h"
#include "reader/fetch/fetch.h"
#include "reader/judge/verdicts.h"
#include "reader/store/store.h"
#include "reader/text/visible_text.h"

#include <QElapsedTimer>

#include <curl/curl.h>

namespace nt::reader::cli {

namespace {

// A counter line on standard error, redrawn in place. With shown false nothing is drawn, m_dirty
// stays false, and clear does nothing either. Other output must call clear first, or it would be
// written onto the end of the counter line.
class Progress {
public:
    explicit Progress(bool shown) : m_shown(shown) { m_clock.start(); }
    void show(const FetchTotals &t, bool now = false)
    {
        // At most one redraw in 200 ms, however often the fetch reports. The clock starts in the
        // constructor, so a fetch that ends sooner draws nothing until a call with now set.
        if (!m_shown || (!now && m_clock.elapsed() < 200))
            return;
        m_clock.restart();
        const QString line = QStringLiteral("fetch: %1/%2 message(s) read, %3 run(s) stored")
                                 .arg(t.read)
                                 .arg(t.fresh)
                                 .arg(t.added);
        // The carriage return goes back to the line's start and the escape sequence erases to its
        // end, so a shorter text leaves no tail of a longer one. Without a newline the next call
        // writes over the same line.
        const QByteArray b = '\r' + line.toUtf8() + "\x1b[K";
        std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
        m_dirty = true;
    }
    // Leaves the line empty, for what is said next.
    void clear()
    {
        // Four bytes: the carriage return, the escape character, "[" and "K".
        if (m_dirty)
            std::fwrite("\r\x1b[K", 1, 4, stderr);
        m_dirty = false;
    }

private:
    bool m_shown;
    bool m_dirty = false;
    QElapsedTimer m_clock;
};

} // namespace

// Checks run from the cheapest to those that touch files, and *out is assigned only after all have
// passed, so on a nonzero status the caller's options are as they were.
int fetchOptionsOf(const Args &a, const QString &mailbox, FetchOptions *out)
{
    if (const int refused =
            refuseOverwrite(QStringLiteral("--db"), a.db, {a.loginFile, a.caBundle}))
        return refused;
    const QString command = commandName(a.command);
    // The two tests are equal when both options are missing and when both are given; either way it
    // is a usage fault. Past this line exactly one of them is set, which the choice between file
    // and environment below relies on.
    if (a.loginFile.isEmpty() == a.loginEnv.isEmpty())
        return usage(
            QStringLiteral("%1 needs the login from one place: --login-file FILE "
                           "or --login-env NAME")
                .arg(a.command == Command::Serve ? QStringLiteral("serve --fetch") : command));
    QString why;
    FetchOptions o;
    const std::optional<MailboxAddress> address = parseMailboxAddress(mailbox, &why);
    if (!address)
        return usage(why);
    o.address = *address;
    if (!a.moveTo.isEmpty() && !imapQuoted(a.moveTo))
        return usage(QStringLiteral("--move-to needs a folder name without control characters"));
    if (!a.unreadableTo.isEmpty() && !imapQuoted(a.unreadableTo))
        return usage(
            QStringLiteral("--unreadable-to needs a folder name without control characters"));
    // The empty test comes first because both names are empty when neither option is given, and
    // that is allowed.
    if (!a.unreadableTo.isEmpty() && a.unreadableTo == a.moveTo)
        return usage(QStringLiteral("--unreadable-to needs another folder than --move-to: the "
                                    "messages a person is to read would hide among the stored"));
    const std::optional<Login> login = a.loginFile.isEmpty()
                                           ? loginFromEnvironment(a.loginEnv, &why)
                                           : loginFromFile(a.loginFile, &why);
    // A login that cannot be had is a failure with status 1, not a usage fault: the options were
    // well formed, but what they name did not yield a login.
    if (!login) {
        err(QStringLiteral("network-test-report: error: ") + why);
        return 1;
    }
    o.login = *login;
    o.caBundle = a.caBundle;
    o.moveTo = a.moveTo;
    o.saveTo = a.saveTo;
    o.unreadableTo = a.unreadableTo;
    // The folder is made after every other check, so a refused command line or a missing login
    // leaves no new folder behind.
    if (!a.saveTo.isEmpty() && !makeFolders(a.saveTo)) {
        err(QStringLiteral("%1: error: cannot make the folder").arg(a.saveTo));
        return 1;
    }
    o.read = readingForStore(a.encoding);
    *out = o;
    return 0;
}

int fetchCommand(const Args &a)
{
    // Listing and marking skipped messages branch off before the checks below, since they can do
    // without a mailbox address and need no login.
    if (a.skipped || !a.handled.isEmpty())
        return skippedCommand(a);
    if (a.paths.size() != 1)
        return usage(QStringLiteral("fetch needs one mailbox: imaps://HOST[:PORT]/MAILBOX"));
    if (a.db.isEmpty())
        return usage(QStringLiteral("fetch needs --db FILE or --db postgresql://..."));
    FetchOptions o;
    if (const int status = fetchOptionsOf(a, a.paths[0], &o))
        return status;
    QString why;
    Store store;
    if (!store.open(a.db, true)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    // libcurl's global setup must come before the fetch and is paired with the cleanup after it.
    // Every early return lies above this line, so none leaves the pair open.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Progress progress(errIsTerminal());
    FetchHandlers h;
    h.progress = [&](const FetchTotals &t) { progress.show(t); };
    // Skipped messages are results and go to standard output, while the counter is on standard
    // error; both may be the same terminal, hence the clear. Sender, subject and reason pass
    // through visibleText here because out writes bytes unchanged.
    h.skipped = [&](const SkippedMessage &s) {
        progress.clear();
        out(QStringLiteral("skipped UID %1 from \"%2\", subject \"%3\": %4\n")
                .arg(QString::number(s.uid), visibleText(s.from), visibleText(s.subject),
                     visibleText(s.why))
                .toUtf8());
    };
    h.message = [&](const Message &m) {
        progress.clear();
        printMessage(m);
    };
    FetchTotals t;
    const bool ok = fetchMailbox(o, store, &t, h, &why);
    // Runs also after a failed fetch, because the runs stored before the failure count as added.
    judgeOutages(store, a.db, t.added);
    progress.show(t, true);
    progress.clear();
    curl_global_cleanup();
    const QString key = o.address.key();
    if (t.previousUidvalidity != 0)
        err(QStringLiteral("%1: the mailbox's UIDVALIDITY changed from %2 to %3: every message "
                           "is read again; runs stored before are not stored twice")
                .arg(key, QString::number(t.previousUidvalidity), QString::number(t.uidvalidity)));
    // A fetch that failed midway still reports what it read; one that failed before its first
    // message gives only the error. With 12 runs found and 9 added, the line says 9 stored and 3
    // stored already. The single arg call reads %10 as one two-digit place, and a folder name
    // holding a percent sign is not filled in again.
    if (ok || t.read > 0)
        err(QStringLiteral("%1: %2 of %3 new message(s) read (%4 in the mailbox): %5 with a "
                           "report, %6 skipped; %7 run(s): %8 stored, %9 stored already%10")
                .arg(key, QString::number(t.read), QString::number(t.fresh),
                     QString::number(t.inMailbox), QString::number(t.withReport),
                     QString::number(t.skipped.size()), QString::number(t.runs),
                     QString::number(t.added), QString::number(t.runs - t.added),
                     (o.moveTo.isEmpty() ? QString()
                                         : QStringLiteral("; %1 moved to \"%2\"")
                                               .arg(QString::number(t.moved), o.moveTo)) +
                         (o.unreadableTo.isEmpty()
                              ? QString()
                              : QStringLiteral("; %1 skipped moved to \"%2\"")
                                    .arg(QString::number(t.movedUnreadable), o.unreadableTo))));
    if (t.waiting > 0)
        err(QStringLiteral("%1: %2 skipped message(s) wait for a person: fetch --skipped --db %3 "
                           "lists them")
                .arg(key, QString::number(t.waiting), Store::shownTarget(a.db)));
    // The error comes last, after the counts, and decides the status: a partly successful fetch
    // still ends with 1.
    if (!ok) {
        err(QStringLiteral("%1: error: %2").arg(key, why));
        return 1;
    }
    return 0;
}

} // namespace nt::reader::cli
