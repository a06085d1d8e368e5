#include "reader/fetch/fetch.h"

#include "reader/fetch/imap_session.h"
#include "reader/fetch/mail_headers.h"
#include "reader/parse/inputs.h"
#include "reader/parse/mime.h"
#include "reader/store/store.h"

#include <QDir>
#include <QFile>

namespace nt::reader {

namespace {

// Messages read per transaction of the store: the mark moves once per batch.
constexpr int kMessagesPerBatch = 50;

// The runs of one received message; 0 with *why when it holds no report. What the
// reader says about a report goes to onMessage only when the message holds runs:
// otherwise *why says it all.
int readMessage(const QString &name, const QByteArray &bytes, const ReadOptions &options,
                const RunHandler &onRun, const MessageHandler &onMessage, QString *why)
{
    const std::optional<Attachment> a = findReport(bytes, why);
    if (!a)
        return 0;
    QList<Message> said;
    for (const QString &note : notesOn(*a))
        said << Message{name, 0, note, false};
    const int runs =
        readReport(name + QStringLiteral(" [") + a->name + u']', a->bytes, optionsFor(*a, options),
                   onRun, [&](const Message &m) { said << m; });
    if (runs == 0) {
        *why = QStringLiteral("its %1 holds no run").arg(a->name);
        return 0;
    }
    for (const Message &m : std::as_const(said))
        onMessage(m);
    return runs;
}

// Writes a message to a file of its own, never over another file: a file of that
// name (the same message, kept by an earlier fetch) is left as it is. A subscriber's
// mail is its owner's alone (0600).
bool keep(const QString &path, const QByteArray &bytes, QString *why)
{
    QFile f(path);
    if (f.exists())
        return true;
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(bytes) != bytes.size() || !f.flush()) {
        *why = f.errorString();
        f.remove();
        return false;
    }
    return true;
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
    if (!o.moveTo.isEmpty()) {
        QSet<QString> caps;
        std::int64_t v = 0, n = 0;
        if (!session.capabilities(&caps))
            return failed(QStringLiteral("cannot ask the server what it offers"));
        serverMoves = caps.contains(QStringLiteral("MOVE"));
        if (!session.status(o.moveTo, &v, &n)) {
            if (!session.missing())
                return failed(
                    QStringLiteral("the folder \"%1\" to move to cannot be opened").arg(o.moveTo));
            *error = QStringLiteral("there is no folder \"%1\" to move to: make it on the server "
                                    "first, or give --move-to a folder that is there")
                         .arg(o.moveTo);
            return false;
        }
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

    for (qsizetype first = 0; first < uids.size(); first += kMessagesPerBatch) {
        QList<Run> runs;
        QList<std::int64_t> processed;
        std::int64_t done = 0; // the last message of the batch read to its end
        QString stop;          // why the fetch ends with this batch
        for (const std::int64_t uid : uids.mid(first, kMessagesPerBatch)) {
            QByteArray bytes;
            SkippedMessage skip{uid, {}, {}, {}};
            switch (session.fetch(t->uidvalidity, uid, &bytes)) {
            case ImapSession::Fetched::TooLarge:
                skip.why = QStringLiteral("larger than %1 MB: no report e-mail is")
                               .arg(ImapSession::kMaxMessageBytes >> 20);
                break;
            case ImapSession::Fetched::Failed: {
                std::int64_t now = 0, n = 0;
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
                const QString saved =
                    o.saveTo.isEmpty()
                        ? QString()
                        : QDir(o.saveTo).filePath(
                              QStringLiteral("%1-%2.eml")
                                  .arg(QString::number(t->uidvalidity), QString::number(uid)));
                const QString name =
                    !saved.isEmpty()
                        ? saved
                        : QStringLiteral("%1;UIDVALIDITY=%2/;UID=%3")
                              .arg(key, QString::number(t->uidvalidity), QString::number(uid));
                const qsizetype before = runs.size();
                const int n = readMessage(
                    name, bytes, o.read, [&](Run &&run) { runs.append(std::move(run)); }, h.message,
                    &skip.why);
                for (qsizetype k = before; k < runs.size(); ++k)
                    runs[k].mail = {key, t->uidvalidity, uid, saved};
                QString why;
                if (n > 0 && !saved.isEmpty() && !keep(saved, bytes, &why)) {
                    runs.resize(before);
                    stop = QStringLiteral("cannot keep message %1 as %2: %3")
                               .arg(QString::number(uid), saved, why);
                } else if (n > 0) {
                    t->runs += n;
                    ++t->withReport;
                    processed << uid;
                } else {
                    const MailHeaders headers = mailHeaders(bytes);
                    skip.from = headers.from;
                    skip.subject = headers.subject;
                }
                break;
            }
            }
            if (!stop.isEmpty())
                break;
            done = uid;
            ++t->read;
            if (!skip.why.isEmpty()) {
                t->skipped << skip;
                if (h.skipped)
                    h.skipped(skip);
            }
            if (h.progress)
                h.progress(*t);
        }
        if (done > 0) {
            const MailboxMark next{key, t->uidvalidity, done};
            int added = 0;
            if (!store.add(runs, &added, &next)) {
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
            if (h.progress)
                h.progress(*t);
        }
        if (!stop.isEmpty()) {
            *error = stop;
            return false;
        }
    }
    return true;
}

} // namespace nt::reader
