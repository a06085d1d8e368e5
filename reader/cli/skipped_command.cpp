// "fetch --skipped" and "fetch --handled UID": the messages fetch could not store, as a
// person at the desk works through them. Only the store is asked; no server.

#include "reader/cli/cli.h"
#include "reader/fetch/mailbox_address.h"
#include "reader/store/store.h"
#include "reader/text/visible_text.h"

namespace nt::reader::cli {

namespace {

// Lists the skipped messages that wait, or marks one of them as handled, and shows each message in
// the same one-line form. Both ways share the argument checks, the optional mailbox and the opened
// store, then part: listing returns early, marking goes on to look at how many messages matched.
QString shown(const SkippedMessage &s)
{
    // All values go in through one arg call, which fills the places in a single pass: a subject
    // that contains "%1" is shown as it is and not filled by a later value.
    return QStringLiteral("UID %1 of %2 (UIDVALIDITY %3), skipped %4, from \"%5\", subject "
                          "\"%6\", sent \"%7\"%8%9: %10\n")
        .arg(QString::number(s.uid), s.mailbox, QString::number(s.uidvalidity), s.skippedAt,
             visibleText(s.from), visibleText(s.subject), visibleText(s.sent),
             s.folder.isEmpty() ? QString()
                                : QStringLiteral(", moved to \"%1\"").arg(visibleText(s.folder)),
             s.handledAt.isEmpty() ? QString() : QStringLiteral(", handled %1").arg(s.handledAt),
             visibleText(s.why));
}

} // namespace

int skippedCommand(const Args &a)
{
    if (a.db.isEmpty())
        return usage(QStringLiteral("fetch --skipped and --handled need --db FILE or --db "
                                    "postgresql://..."));
    if (a.skipped && !a.handled.isEmpty())
        return usage(QStringLiteral("--skipped and --handled exclude each other"));
    if (a.paths.size() > 1)
        return usage(QStringLiteral("fetch --skipped and --handled take at most one mailbox"));
    // Without a path, mailbox stays empty and the store is asked across mailboxes. A given address
    // is only parsed, and its key is what the store compares.
    QString mailbox, why;
    if (!a.paths.isEmpty()) {
        const std::optional<MailboxAddress> address = parseMailboxAddress(a.paths[0], &why);
        if (!address)
            return usage(why);
        mailbox = address->key();
    }
    Store store;
    if (!store.open(a.db, false)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    if (a.skipped) {
        QList<SkippedMessage> waiting;
        if (!store.skippedMessages(mailbox, false, &waiting)) {
            err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
            return 1;
        }
        for (const SkippedMessage &s : std::as_const(waiting))
            out(shown(s).toUtf8());
        // The count goes to stderr, so stdout holds just the messages. An empty list is a normal
        // answer and returns 0.
        err(QStringLiteral("%1 skipped message(s) wait for a person%2")
                .arg(waiting.size())
                .arg(waiting.isEmpty() ? QString()
                                       : QStringLiteral("; once one is answered: fetch "
                                                        "--handled UID --db %1")
                                             .arg(Store::shownTarget(a.db))));
        return 0;
    }
    QList<SkippedMessage> found;
    // A UID is unique only within one mailbox and UIDVALIDITY, so found can hold none, one or
    // several messages; only exactly one counts as marked.
    if (!store.markHandled(mailbox, a.handled.toLongLong(), &found)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    if (found.isEmpty()) {
        err(QStringLiteral("network-test-report: no skipped message of UID %1 waits%2; nothing "
                           "was marked")
                .arg(a.handled, mailbox.isEmpty() ? QString() : QStringLiteral(" in ") + mailbox));
        return 1;
    }
    // If UID 7 waits in two mailboxes, both are shown so that the person can repeat the command
    // with the mailbox named.
    if (found.size() > 1) {
        for (const SkippedMessage &s : std::as_const(found))
            out(shown(s).toUtf8());
        err(QStringLiteral("network-test-report: %1 skipped messages of UID %2 wait (in other "
                           "mailboxes or under another UIDVALIDITY); nothing was marked: name "
                           "the mailbox, fetch --handled %2 --db TARGET imaps://HOST/MAILBOX")
                .arg(found.size())
                .arg(a.handled));
        return 1;
    }
    out(shown(found.first()).toUtf8());
    err(QStringLiteral("marked handled: UID %1 of %2").arg(a.handled, found.first().mailbox));
    return 0;
}

} // namespace nt::reader::cli
