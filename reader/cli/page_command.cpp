// The "page" command: one stored run's page, made from the report text the store
// keeps, read again as reading the report would read it.

#include "reader/cli/cli.h"
#include "reader/render/render_html.h"
#include "reader/render/stored_run.h"
#include "reader/store/store.h"

namespace nt::reader::cli {

// Finds one stored run by the beginning of its key, reads its kept report text again and writes
// the result as a page. The steps depend on each other: the key must match exactly one run, that
// run must have its text, and the subscriber's history is loaded before the text is read, because
// reading takes both. The caller must give at least one path, as the first is used as the key.
int pageCommand(const Args &a)
{
    if (const int refused = refuseOverwrite(QStringLiteral("--html"), a.html, {a.db}))
        return refused;
    const QString wanted = a.paths[0];
    Store store;
    StoredRun stored;
    int matches = 0;
    if (!store.open(a.db, false) || !store.runByKey(wanted, &stored, &matches)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    // Finding no run is not a store error, so runByKey succeeds and the count decides. If two keys
    // begin with "ab", then "ab" is refused as ambiguous and a longer beginning is asked for.
    if (matches == 0) {
        err(QStringLiteral("%1: error: no stored run's key begins with \"%2\"")
                .arg(Store::shownTarget(a.db), wanted));
        return 1;
    }
    if (matches > 1)
        return usage(QStringLiteral("\"%1\" begins the keys of more than one stored run: give "
                                    "more of the key")
                         .arg(wanted));
    if (!stored.hasText) {
        err(QStringLiteral("%1: error: run %2 was stored before the store kept report texts: "
                           "its page is made from its report, %3 lines %4 to %5 "
                           "(network-test-report --html FILE REPORT)")
                .arg(Store::shownTarget(a.db), stored.key, stored.sourcePath,
                     QString::number(stored.firstLine), QString::number(stored.lastLine)));
        return 1;
    }
    SubscriberHistory history;
    // A run without a subscriber key goes on with an empty history instead of failing.
    if (!stored.subscriberKey.isEmpty() && !store.history(stored.subscriberKey, &history)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    Run run;
    QList<Message> messages;
    QString why;
    const bool read = readStoredRun(stored, history, &run, &messages, &why);
    // Messages are printed before the result is tested, so they are seen even when the reading
    // failed.
    for (const Message &m : messages)
        printMessage(m);
    if (!read) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), why));
        return 1;
    }
    if (!writeFile(a.html, htmlPage({run}, messages)))
        return 1;
    // IMAP UIDs start at 1, so a UID above 0 marks a run that came from a mailbox; others are
    // traced to their file and lines.
    if (stored.mail.uid > 0)
        err(QStringLiteral("run %1: from message UID %2 of %3 (UIDVALIDITY %4)%5")
                .arg(stored.key, QString::number(stored.mail.uid), stored.mail.mailbox,
                     QString::number(stored.mail.uidvalidity),
                     stored.mail.savedFile.isEmpty()
                         ? QString()
                         : QStringLiteral(", kept as ") + stored.mail.savedFile));
    else
        err(QStringLiteral("run %1: from %2 lines %3 to %4")
                .arg(stored.key, stored.sourcePath, QString::number(stored.firstLine),
                     QString::number(stored.lastLine)));
    return 0;
}

} // namespace nt::reader::cli
