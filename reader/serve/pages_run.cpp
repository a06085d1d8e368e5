// A run on the desk: its page as the page command makes it, its report text and its
// mail to download, and the form that marks it handled.

#include "reader/render/render_desk.h"
#include "reader/render/render_html.h"
#include "reader/render/stored_run.h"
#include "reader/serve/pages.h"
#include "reader/serve/pages_common.h"

#include <QFile>

namespace nt::reader::serve {

namespace {

// A run's file to download, audited, named by the run key's beginning (nothing of the
// subscriber).
DeskReply download(Store &store, const DeskRequest &request, const StoredRun &stored,
                   const QString &action, const QByteArray &contentType, const QByteArray &body,
                   const char *ext)
{
    // The audit line is written before the reply is built, so a file leaves the desk only once its
    // download is on record; a failed audit answers 500 without the body.
    if (!audit(store, request, action, QStringLiteral("run ") + stored.key))
        return refusal(store, request, 500, store.error());
    DeskReply r;
    r.contentType = contentType;
    r.body = body;
    // The header makes a browser save the body instead of showing it. A key that begins
    // 0123456789abcdef and goes on gives run-0123456789abcdef.txt for a report.
    r.headers.append({"Content-Disposition", "attachment; filename=\"run-" +
                                                 stored.key.left(16).toLatin1() + '.' + ext + '"'});
    return r;
}

} // namespace

// Looks up the run by the beginning of its key taken from the path, and succeeds only when exactly
// one run matches. It writes no audit line: each caller that goes on to serve or change something
// audits under its own action.
bool storedRunOf(Store &store, const DeskRequest &request, RunLookup *found)
{
    const QString key = request.pathArgs.value(0);
    int matches = 0;
    if (!store.runByKey(key, &found->stored, &matches)) {
        found->status = 500;
        found->why = store.error();
        return false;
    }
    // Set before the outcome is known: with one match, status is 400 and why holds the text for
    // several matches, so both mean something only when this returns false.
    found->status = matches == 0 ? 404 : 400;
    found->why = matches == 0 ? QStringLiteral("No stored run's key begins so.")
                              : QStringLiteral("That begins the keys of more than one run: give "
                                               "more of the key.");
    return matches == 1;
}

// Builds on storedRunOf with what a whole page needs: the subscriber's history, the run's marks
// and the run read back from its stored text. The audit comes last, so "open run" is recorded only
// for a run that could be read.
bool runOf(Store &store, const DeskRequest &request, RunLookup *found)
{
    if (!storedRunOf(store, request, found))
        return false;
    const StoredRun &stored = found->stored;
    if (!stored.hasText) {
        found->status = 404;
        found->why = QStringLiteral("This run was stored before the store kept report texts: its "
                                    "page is made from its report (%1, lines %2 to %3).")
                         .arg(stored.sourcePath, QString::number(stored.firstLine),
                              QString::number(stored.lastLine));
        return false;
    }
    SubscriberHistory history;
    // Set once for all the steps below: a failed query, a text that cannot be read back and a
    // failed audit each answer 500.
    found->status = 500;
    // A run without a subscriber key skips the history query and goes on with an empty history;
    // its marks are still read.
    if ((!stored.subscriberKey.isEmpty() && !store.history(stored.subscriberKey, &history)) ||
        !store.runMarks(stored.id, &found->marks)) {
        found->why = store.error();
        return false;
    }
    // This step gives its own reason through found->why, so store.error() must not replace it on
    // this path.
    if (!readStoredRun(stored, history, &found->run, &found->messages, &found->why))
        return false;
    found->subscriber = subscriberRef(history);
    found->why = store.error();
    return audit(store, request, QStringLiteral("open run"), QStringLiteral("run ") + stored.key);
}

DeskReply runPage(Store &store, const DeskRequest &request)
{
    RunLookup found;
    if (!runOf(store, request, &found))
        return refusal(store, request, found.status, found.why);
    // The session's CSRF token goes into the extras for the form that posts to markRun, a route
    // that counts as a change.
    return pageReply(frameFor(store, request, QStringLiteral("run")), QStringLiteral("Run"),
                     runExtras(found.stored, found.subscriber, found.marks, request.csrf) +
                         htmlBody({found.run}, found.messages));
}

DeskReply runReport(Store &store, const DeskRequest &request)
{
    RunLookup found;
    if (!storedRunOf(store, request, &found))
        return refusal(store, request, found.status, found.why);
    const StoredRun &stored = found.stored;
    // Needs the same stored text as runOf but not the parsed run, so a report can be downloaded
    // even when its text can no longer be read back into a run.
    if (!stored.hasText)
        return refusal(store, request, 404,
                       QStringLiteral("This run was stored without its text."));
    return download(store, request, stored, QStringLiteral("download report"),
                    "text/plain; charset=utf-8", stored.text.toUtf8(), "txt");
}

DeskReply runMail(Store &store, const DeskRequest &request)
{
    RunLookup found;
    if (!storedRunOf(store, request, &found))
        return refusal(store, request, found.status, found.why);
    const StoredRun &stored = found.stored;
    // Constructing the QFile opens nothing. The empty name is tested first, and a copy that was
    // saved but cannot be opened now gets the same 404 as one never saved.
    QFile file(stored.mail.savedFile);
    if (stored.mail.savedFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return refusal(store, request, 404,
                       QStringLiteral("No copy of this run's mail is kept (fetch --save-to "
                                      "keeps one)."));
    // Opened without the Text flag, so the mail goes out byte for byte. It is read whole into
    // memory before download() writes the audit line.
    return download(store, request, stored, QStringLiteral("download mail"), "message/rfc822",
                    file.readAll(), "eml");
}

DeskReply markRun(Store &store, const DeskRequest &request)
{
    RunLookup found;
    if (!storedRunOf(store, request, &found))
        return refusal(store, request, found.status, found.why);
    const StoredRun &stored = found.stored;
    // Trimmed before it is measured, so spaces around a note don't count towards the limit. A
    // missing field reads as an empty note, which passes this check.
    const QString note = request.form.value(QStringLiteral("note")).trimmed();
    if (note.size() > kMarkNoteLength)
        return refusal(store, request, 400,
                       QStringLiteral("A note is at most %1 characters.").arg(kMarkNoteLength));
    RunMark mark;
    // The order matters: the audit runs only after the mark was stored, so no audit line tells of
    // a mark that failed.
    if (!store.markRun(stored.id, request.user, note, &mark) ||
        !audit(store, request, QStringLiteral("mark run"), QStringLiteral("run ") + stored.key))
        return refusal(store, request, 500, store.error());
    // Back where the form was: the inbox, or the run's own page.
    return redirectTo(request.form.value(QStringLiteral("back")) == u"inbox"
                          ? QByteArray("/")
                          : "/run/" + stored.key.toLatin1());
}

} // namespace nt::reader::serve
