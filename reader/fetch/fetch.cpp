#include "reader/fetch/fetch.h"

#include "reader/fetch/imap_session.h"
#include "reader/fetch/mail_headers.h"
#include "reader/parse/inputs.h"
#include "reader/store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nt::reader {

namespace {

// Messages read per transaction of the store: the mark moves once per batch.
constexpr int kMessagesPerBatch = 50;

// Whether a file holds exactly these bytes.
bool holds(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.size() == bytes.size() && f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
}

// Writes a message to a file of its own in folder, never over another file: a file of
// its name that holds the same message (kept by an earlier fetch) is taken as it is;
// one that holds anything else is left alone and the message goes to "NAME (2).eml".
// *path: the file's absolute name; *written: whether it was written now. A
// subscriber's mail is its owner's alone (0600).
bool keep(const QString &folder, const QString &base, const QByteArray &bytes, QString *path,
          bool *written, QString *why)
{
    *written = false;
    for (int k = 1; k < 1000; ++k) {
        *path = QFileInfo(
                    QDir(folder).filePath(k == 1 ? base + QStringLiteral(".eml")
                                                 : QStringLiteral("%1 (%2).eml").arg(base).arg(k)))
                    .absoluteFilePath();
        QFile f(*path);
        if (f.exists()) {
            if (holds(*path, bytes))
                return true;
            continue;
        }
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (f.exists())
                continue; // another desk wrote it this moment
            *why = f.errorString();
            return false;
        }
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            *why = f.errorString();
            f.remove();
            return false;
        }
        *written = true;
        return true;
    }
    *why = QStringLiteral("a thousand other files there hold that name");
    return false;
}

// The message's runs; *skip.why set when a person needs to look at it. What the reader
// says about a report goes to onMessage only when the message gave runs: otherwise
// skip.why says it all.
int readFetched(const QString &name, const QByteArray &bytes, const ReadOptions &options,
                const RunHandler &onRun, const MessageHandler &onMessage, SkippedMessage *skip)
{
    QList<Message> said;
    const MessageRead r =
        readMessage(name, bytes, options, onRun, [&](const Message &m) { said << m; });
    const QStringList problems = r.passedOver + r.empty;
    if (r.runs == 0) {
        skip->why =
            r.reports == 0 && r.passedOver.isEmpty() ? r.why : problems.join(QStringLiteral("; "));
        return 0;
    }
    for (const Message &m : std::as_const(said))
        onMessage(m);
    if (!problems.isEmpty())
        skip->why = QStringLiteral("%1; the %2 run(s) of its other report(s) are stored")
                        .arg(problems.join(QStringLiteral("; ")))
                        .arg(r.runs);
    return r.runs;
}

} // namespace

bool fetchMailbox(const FetchOptions &o, Store &store, FetchTotals *t, const FetchHandlers &h,
                  QString *error)
{
    *t = FetchTotals{};
    const QString key = o.address.key();
    ImapSession session(o.address, o.login, o.caBundle);
    const auto failed = [&](const QString &what) {
        *error = what + QStringLiteral(": ") + session.error();
        return false;
    };
    std::int64_t count = 0;
    if (!session.status(o.address.mailbox, &t->uidvalidity, &count))
        return failed(QStringLiteral("cannot open %1").arg(key));
    t->inMailbox = int(count);

    bool serverMoves = false;
    if (!o.moveTo.isEmpty() || !o.unreadableTo.isEmpty()) {
        QSet<QString> caps;
        if (!session.capabilities(&caps))
            return failed(QStringLiteral("cannot ask the server what it offers"));
        serverMoves = caps.contains(QStringLiteral("MOVE"));
    }
    // A folder to move to that is not there is named as such, before anything is read.
    for (const auto &[option, folder] :
         {std::pair{QStringLiteral("--move-to"), o.moveTo},
          std::pair{QStringLiteral("--unreadable-to"), o.unreadableTo}}) {
        std::int64_t v = 0, n = 0;
        if (folder.isEmpty() || session.status(folder, &v, &n))
            continue;
        if (!session.missing())
            return failed(
                QStringLiteral("the folder \"%1\" to move to cannot be opened").arg(folder));
        *error = QStringLiteral("there is no folder \"%1\" to move to: make it on the server "
                                "first, or give %2 a folder that is there")
                     .arg(folder, option);
        return false;
    }

    MailboxMark mark;
    if (!store.mailboxMark(key, &mark)) {
        *error = store.error();
        return false;
    }
    if (mark.uidvalidity != 0 && mark.uidvalidity != t->uidvalidity)
        t->previousUidvalidity = mark.uidvalidity;
    const std::int64_t after = mark.uidvalidity == t->uidvalidity ? mark.lastUid : 0;
    QList<std::int64_t> uids;
    if (!session.search(t->uidvalidity, after, &uids))
        return failed(QStringLiteral("cannot list the messages of %1").arg(key));
    t->fresh = int(uids.size());
    if (h.progress)
        h.progress(*t);

    const QString saveTo = o.saveTo.isEmpty() ? QString() : QDir(o.saveTo).absolutePath();
    for (qsizetype first = 0; first < uids.size(); first += kMessagesPerBatch) {
        const QList<std::int64_t> batch = uids.mid(first, kMessagesPerBatch);
        QHash<std::int64_t, ImapSession::Described> described;
        if (!session.describe(t->uidvalidity, batch, &described))
            return failed(QStringLiteral("cannot list the messages of %1").arg(key));
        QList<Run> runs;
        QList<std::int64_t> processed, unreadable, unseen;
        QList<SkippedMessage> kept; // the skipped messages a person is to see
        std::int64_t done = 0;      // the last message of the batch read to its end
        QString stop;               // why the fetch ends with this batch
        for (const std::int64_t uid : batch) {
            QByteArray bytes;
            SkippedMessage skip;
            skip.mailbox = key;
            skip.uidvalidity = t->uidvalidity;
            skip.uid = uid;
            skip.folder = o.unreadableTo;
            bool read = true; // the message was there to be read
            const ImapSession::Described about = described.value(uid);
            const ImapSession::Fetched got = about.size > ImapSession::kMaxMessageBytes
                                                 ? ImapSession::Fetched::TooLarge
                                                 : session.fetch(t->uidvalidity, uid, &bytes);
            switch (got) {
            case ImapSession::Fetched::TooLarge: {
                skip.why =
                    QStringLiteral("the message is larger than the %1 MB a report e-mail can "
                                   "be, so only its header was read")
                        .arg(ImapSession::kMaxMessageBytes >> 20);
                if (about.size > 0)
                    skip.why = QStringLiteral("the message is %1 MB, larger than the %2 MB a "
                                              "report e-mail can be, so only its header was read")
                                   .arg((about.size + (1 << 19)) >> 20)
                                   .arg(ImapSession::kMaxMessageBytes >> 20);
                if (!session.fetchHeader(t->uidvalidity, uid, &bytes))
                    bytes.clear();
                break;
            }
            case ImapSession::Fetched::Failed: {
                std::int64_t now = 0, n = 0;
                read = false;
                if (!session.refused()) {
                    stop = QStringLiteral("cannot read message %1: %2")
                               .arg(QString::number(uid), session.error());
                } else if (session.status(o.address.mailbox, &now, &n) && now == t->uidvalidity) {
                    skip.why = QStringLiteral("gone from the mailbox before it could be read");
                } else {
                    stop = QStringLiteral("the mailbox changed its UIDVALIDITY while it was read; "
                                          "fetch again to read it from the start");
                }
                break;
            }
            case ImapSession::Fetched::Message: {
                // Kept as a file when asked: the runs name it as their source, and its
                // page is made from it (network-test-report --html PAGE FILE).
                QString saved, why;
                bool written = false;
                if (!saveTo.isEmpty() &&
                    !keep(saveTo,
                          QStringLiteral("%1-%2").arg(QString::number(t->uidvalidity),
                                                      QString::number(uid)),
                          bytes, &saved, &written, &why)) {
                    stop = QStringLiteral("cannot keep message %1 in %2: %3")
                               .arg(QString::number(uid), saveTo, why);
                    break;
                }
                const QString name =
                    !saved.isEmpty()
                        ? saved
                        : QStringLiteral("%1;UIDVALIDITY=%2/;UID=%3")
                              .arg(key, QString::number(t->uidvalidity), QString::number(uid));
                const qsizetype before = runs.size();
                const int n = readFetched(
                    name, bytes, o.read, [&](Run &&run) { runs.append(std::move(run)); }, h.message,
                    &skip);
                for (qsizetype k = before; k < runs.size(); ++k)
                    runs[k].mail = {key, t->uidvalidity, uid, saved};
                if (n == 0 && written)
                    QFile::remove(saved); // only messages with a report are kept
                if (n > 0) {
                    t->runs += n;
                    ++t->withReport;
                    if (skip.why.isEmpty())
                        processed << uid;
                }
                break;
            }
            }
            if (!stop.isEmpty())
                break;
            done = uid;
            ++t->read;
            if (!skip.why.isEmpty()) {
                if (read) {
                    const MailHeaders headers = mailHeaders(bytes);
                    skip.from = headers.from;
                    skip.subject = headers.subject;
                    skip.sent = headers.date;
                    skip.messageId = headers.messageId;
                    kept << skip;
                    unreadable << uid;
                    if (!about.seen)
                        unseen << uid;
                } else {
                    skip.folder.clear();
                }
                t->skipped << skip;
                if (h.skipped)
                    h.skipped(skip);
            }
            if (h.progress)
                h.progress(*t);
        }
        if (done > 0) {
            // Unread again before the mark passes them: a person sees them in the
            // mailbox even when this fetch ends here.
            if (!session.markUnseen(t->uidvalidity, unseen))
                return failed(QStringLiteral("cannot leave the skipped messages unread"));
            const MailboxMark next{key, t->uidvalidity, done};
            int added = 0;
            if (!store.add(runs, &added, &next, kept)) {
                *error = store.error();
                return false;
            }
            t->added += added;
            // Only what is stored is moved: a message moved is never read again.
            if (!o.moveTo.isEmpty() && !processed.isEmpty()) {
                if (!session.move(t->uidvalidity, processed, o.moveTo, serverMoves))
                    return failed(
                        QStringLiteral("stored, but cannot move to \"%1\"").arg(o.moveTo));
                t->moved += int(processed.size());
            }
            if (!o.unreadableTo.isEmpty() && !unreadable.isEmpty()) {
                if (!session.move(t->uidvalidity, unreadable, o.unreadableTo, serverMoves))
                    return failed(
                        QStringLiteral("stored, but cannot move to \"%1\"").arg(o.unreadableTo));
                t->movedUnreadable += int(unreadable.size());
            }
            if (h.progress)
                h.progress(*t);
        }
        if (!stop.isEmpty()) {
            *error = stop;
            return false;
        }
        if (h.keepGoing && first + kMessagesPerBatch < uids.size() && !h.keepGoing()) {
            t->ended = true;
            return true;
        }
    }
    QList<SkippedMessage> waiting;
    if (store.skippedMessages(key, false, &waiting))
        t->waiting = int(waiting.size());
    return true;
}

} // namespace nt::reader
