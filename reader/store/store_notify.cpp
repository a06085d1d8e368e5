// The notification settings and the outbox of notifications: queued with the event in
// the event's transaction, claimed by one sender at a time, kept until delivered.

#include "reader/store/store.h"

namespace nt::reader {

namespace {

// Paired by position with the list of values in saveNotifySettings, so the order and length of
// both must agree: a seventh name without its value would read past the end there. A new name also
// needs its own branch in notifySettings, or it is stored and not read back.
const QStringList kSettingNames = {
    QStringLiteral("mail_to"),    QStringLiteral("mail_from"),   QStringLiteral("smtps_url"),
    QStringLiteral("login_file"), QStringLiteral("webhook_url"), QStringLiteral("ca_bundle"),
};
// Kept out of kSettingNames so that an ordinary save leaves the stored secret as it is.
const QString kSecret = QStringLiteral("webhook_secret");

} // namespace

// Clears *out first, so a setting without a row keeps its default value, and a row with an unknown
// name is passed over.
bool Store::notifySettings(NotifySettings *out, bool withSecret)
{
    *out = {};
    return m_db->run("SELECT name, value FROM notify_setting", {}, [&](const SqlRow &r) {
        const QString name = r.text(0), value = r.text(1);
        if (name == u"mail_to")
            out->mailTo = value.split(u'\n', Qt::SkipEmptyParts);
        else if (name == u"mail_from")
            out->mailFrom = value;
        else if (name == u"smtps_url")
            out->smtpsUrl = value;
        else if (name == u"login_file")
            out->loginFile = value;
        else if (name == u"webhook_url")
            out->webhookUrl = value;
        else if (name == u"ca_bundle")
            out->caBundle = value;
        else if (name == kSecret && !value.isEmpty()) {
            // Set even when the secret itself is withheld, so a caller can tell that one is stored
            // without receiving it.
            out->secretSet = true;
            if (withSecret)
                out->webhookSecret = value;
        }
    }) || fail(QStringLiteral("cannot read the notification settings"));
}

// Replaces the whole set in one transaction. The secret changes only with setSecret: an empty one
// then deletes the stored row, and without the flag s.webhookSecret is ignored.
bool Store::saveNotifySettings(const NotifySettings &s, bool setSecret)
{
    const QStringList values = {s.mailTo.join(u'\n'), s.mailFrom,   s.smtpsUrl,
                                s.loginFile,          s.webhookUrl, s.caBundle};
    bool ok = m_db->begin();
    // Deleting before inserting works whether or not the name already has a row.
    for (qsizetype k = 0; ok && k < kSettingNames.size(); ++k)
        ok = m_db->run("DELETE FROM notify_setting WHERE name = ?", {kSettingNames[k]}) &&
             m_db->run("INSERT INTO notify_setting (name, value) VALUES (?, ?)",
                       {kSettingNames[k], values[k]});
    if (ok && setSecret)
        ok = m_db->run("DELETE FROM notify_setting WHERE name = ?", {kSecret}) &&
             (s.webhookSecret.isEmpty() ||
              m_db->run("INSERT INTO notify_setting (name, value) VALUES (?, ?)",
                        {kSecret, s.webhookSecret}));
    // The commit is tried only when every statement succeeded; otherwise the rollback brings back
    // the deleted rows.
    if (!ok || !m_db->commit()) {
        m_db->rollback();
        return fail(QStringLiteral("cannot save the notification settings"));
    }
    return true;
}

// One row per channel set when the event happens: a channel set later does not tell
// of what came before it.
bool Store::queueNotifications(std::int64_t eventId, const QString &now)
{
    // Neither begins nor commits here, so the rows stand or fall with the caller's transaction.
    NotifySettings s;
    if (!notifySettings(&s))
        return false;
    bool ok = true;
    for (const auto &[on, channel] :
         {std::pair{s.mail(), "mail"}, std::pair{s.webhook(), "webhook"}}) {
        // next_attempt starts at now, which makes the row due at once. With both channels on, the
        // event gets two rows, each claimed and delivered on its own.
        if (on)
            ok = ok && m_db->run("INSERT INTO notify_outbox (event_id, channel, queued_at, "
                                 "next_attempt) VALUES (?, ?, ?, ?)",
                                 {eventId, QString::fromLatin1(channel), now, now});
    }
    return ok;
}

// Moving next_attempt to `until` is the claim itself. Claimed at 10:00 until 10:05, a row is
// passed over at 10:01 and due again at 10:05 if no result was recorded, so `until` must leave
// time for the sending. True with *found false means that nothing is due.
bool Store::claimNotification(const QString &now, const QString &until, OutboxItem *out,
                              bool *found)
{
    *found = false;
    // Of two senders that pick the same row, the second finds it moved on when its
    // update runs (PostgreSQL checks the condition again on the row it waited for).
    bool ok = m_db->run("UPDATE notify_outbox SET next_attempt = ?, attempts = attempts + 1 "
                        "WHERE outbox_id = (SELECT outbox_id FROM notify_outbox WHERE "
                        "delivered_at IS NULL AND next_attempt <= ? ORDER BY next_attempt, "
                        "outbox_id LIMIT 1) AND next_attempt <= ? AND delivered_at IS NULL "
                        "RETURNING outbox_id, event_id, channel, attempts",
                        {until, now, now}, [&](const SqlRow &r) {
                            out->id = r.integer(0);
                            out->eventId = r.integer(1);
                            out->channel = r.text(2);
                            // RETURNING gives the row as updated, so the count includes the
                            // attempt now starting.
                            out->attempts = int(r.integer(3));
                            *found = true;
                        });
    // Runs only for a claimed row. If it fails, *found is already true, so the return value must
    // be checked first.
    ok = ok && (!*found || m_db->run("SELECT alert_id, kind, at, what FROM alert_event WHERE "
                                     "event_id = ?",
                                     {out->eventId}, [&](const SqlRow &r) {
                                         out->alertId = r.integer(0);
                                         out->eventKind = r.text(1);
                                         out->eventAt = r.text(2);
                                         out->eventWhat = r.text(3);
                                     }));
    return ok || fail(QStringLiteral("cannot read the notifications"));
}

// A delivery time takes the row out of later claims and of the pending count, while the row itself
// stays.
bool Store::notificationSent(std::int64_t id, const QString &now)
{
    return m_db->run("UPDATE notify_outbox SET delivered_at = ?, last_error = NULL WHERE "
                     "outbox_id = ?",
                     {now, id}) ||
           fail(QStringLiteral("cannot mark the notification sent"));
}

// Replaces the time set by the claim, so the retry can come sooner or later than that. The attempt
// was already counted when claimed.
bool Store::notificationFailed(std::int64_t id, const QString &nextAttempt, const QString &why)
{
    return m_db->run("UPDATE notify_outbox SET next_attempt = ?, last_error = ? WHERE "
                     "outbox_id = ?",
                     {nextAttempt, why, id}) ||
           fail(QStringLiteral("cannot keep the notification for later"));
}

int Store::pendingNotifications()
{
    // Stays -1 when the query fails, which tells a failure from an empty outbox. Rows claimed or
    // waiting for a retry are counted too.
    int n = -1;
    m_db->run("SELECT COUNT(*) FROM notify_outbox WHERE delivered_at IS NULL", {},
              [&](const SqlRow &r) { n = int(r.integer(0)); });
    return n;
}

} // namespace nt::reader
