// The messages of a mailbox that gave no run: kept beside the mailbox's mark, listed
// until a person says each is handled.

#include "reader/store/store.h"

#include <QDateTime>

namespace nt::reader {

namespace {

constexpr const char *kColumns = "mailbox, uidvalidity, uid, sender, subject, sent, why, "
                                 "folder, skipped_at, handled_at, message_id";

SkippedMessage skippedOf(const SqlRow &r)
{
    SkippedMessage s;
    s.mailbox = r.text(0);
    s.uidvalidity = r.integer(1);
    s.uid = r.integer(2);
    s.from = r.text(3);
    s.subject = r.text(4);
    s.sent = r.text(5);
    s.why = r.text(6);
    s.folder = r.isNull(7) ? QString() : r.text(7);
    s.skippedAt = r.text(8);
    s.handledAt = r.isNull(9) ? QString() : r.text(9);
    s.messageId = r.text(10);
    return s;
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

// A message read again (a second desk at the same time) keeps its first row, and
// whether a person has handled it. Read again under a new UIDVALIDITY (a restored
// mailbox), a message known by its Message-ID takes the place of its old row, with
// when it was first skipped and handled: a person does not answer it twice.
bool Store::insertSkipped(const QList<SkippedMessage> &skipped)
{
    const QString at = now();
    for (const SkippedMessage &s : skipped) {
        SqlValue first = s.skippedAt.isEmpty() ? at : s.skippedAt, handled;
        const QList<SqlValue> before = {s.mailbox, s.messageId, s.uidvalidity};
        const char *where = " FROM skipped_message WHERE mailbox = ? AND message_id = ? AND "
                            "message_id <> '' AND uidvalidity <> ?";
        const bool ok = m_db->run(QByteArray("SELECT skipped_at, handled_at") + where +
                                      " ORDER BY skipped_at LIMIT 1",
                                  before,
                                  [&](const SqlRow &r) {
                                      first = r.text(0);
                                      if (!r.isNull(1))
                                          handled = r.text(1);
                                  }) &&
                        m_db->run(QByteArray("DELETE") + where, before) &&
                        m_db->run("INSERT INTO skipped_message (" + QByteArray(kColumns) +
                                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
                                      "(mailbox, uidvalidity, uid) DO NOTHING",
                                  {s.mailbox, s.uidvalidity, s.uid, s.from, s.subject, s.sent,
                                   s.why, s.folder.isEmpty() ? SqlValue() : SqlValue(s.folder),
                                   first, handled, s.messageId});
        if (!ok)
            return fail(QStringLiteral("cannot keep the messages without a report"));
    }
    return true;
}

bool Store::skippedMessages(const QString &mailbox, bool all, QList<SkippedMessage> *out)
{
    out->clear();
    QByteArray sql = "SELECT " + QByteArray(kColumns) + " FROM skipped_message WHERE " +
                     (all ? "1 = 1" : "handled_at IS NULL");
    QList<SqlValue> values;
    if (!mailbox.isEmpty()) {
        sql += " AND mailbox = ?";
        values << mailbox;
    }
    sql += " ORDER BY skipped_at, mailbox, uidvalidity, uid";
    return m_db->run(sql, values, [&](const SqlRow &r) { out->append(skippedOf(r)); }) ||
           fail(QStringLiteral("cannot read the messages without a report"));
}

bool Store::markHandled(const QString &mailbox, std::int64_t uid, QList<SkippedMessage> *found)
{
    found->clear();
    if (!skippedMessages(mailbox, false, found))
        return false;
    found->removeIf([&](const SkippedMessage &s) { return s.uid != uid; });
    if (found->size() != 1)
        return true;
    const SkippedMessage &s = found->first();
    const QString at = now();
    if (!m_db->run("UPDATE skipped_message SET handled_at = ? WHERE mailbox = ? AND "
                   "uidvalidity = ? AND uid = ? AND handled_at IS NULL",
                   {at, s.mailbox, s.uidvalidity, s.uid}))
        return fail(QStringLiteral("cannot mark the message handled"));
    (*found)[0].handledAt = at;
    return true;
}

} // namespace nt::reader
