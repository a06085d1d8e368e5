// Logins, their lockout and the sessions they open.

#include "reader/store/desk_secrets.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include <algorithm>

namespace nt::reader::desk {

namespace {

// A name as typed is kept to this many characters: enough for any account's.
constexpr qsizetype kTypedName = 128;

QDateTime fromTable(const QString &at)
{
    QDateTime t = QDateTime::fromString(at, QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    // The parse takes the text as local time. Setting the spec relabels it as UTC and leaves the
    // clock reading alone, so later comparisons are not off by the zone's offset.
    t.setTimeSpec(Qt::UTC);
    return t;
}

// The shape that both the cookie and the csrf value must have; upper-case hex digits are refused.
bool isRandomValue(const QString &value)
{
    if (value.size() != 64)
        return false;
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

} // namespace

// The result says whether the query worked, *out whether the name is locked. On a failed query
// *out stays false, so look at the result first.
bool locked(Store &store, const QString &name, const QDateTime &now, bool *out)
{
    // A lock starts at the failure that is the fifth within the window, and lasts the
    // window again: failures of the last two windows tell.
    QList<QDateTime> failed;
    *out = false;
    if (!store.database().run(
            "SELECT failed FROM login_failure WHERE name = ? AND failed >= ? ORDER BY failed",
            {name.left(kTypedName), tableTime(now.addSecs(-2 * 60 * kLockoutMinutes))},
            [&](const SqlRow &r) { failed << fromTable(r.text(0)); }))
        return false;
    const qint64 window = 60 * kLockoutMinutes;
    // Slides over runs of kLockoutFailures failures in time order: with five, i starts at 4 and
    // compares failed[0] with failed[4]. Were the window 15 minutes, failures at 10:00, 10:03,
    // 10:06, 10:09 and 10:12 would lock the name until just before 10:27.
    for (qsizetype i = kLockoutFailures - 1; i < failed.size(); ++i) {
        if (failed[i - kLockoutFailures + 1].secsTo(failed[i]) <= window &&
            now < failed[i].addSecs(window))
            *out = true;
    }
    return true;
}

// *cookie and *out are written only on Login::Ok. Login::Failed stands for a database statement or
// a random value that failed, not for a wrong password.
Login logIn(Store &store, const QString &typedName, const QString &password, const QDateTime &now,
            QString *cookie, Identity *out)
{
    Database &db = store.database();
    const QString name = accountName(typedName);
    const QString typed = name.left(kTypedName);
    bool isLocked = false;
    if (!locked(store, typed, now, &isLocked))
        return Login::Failed;
    // Turned away before the password is looked at and before a failure is recorded, so attempts
    // during a lock do not prolong it.
    if (isLocked)
        return Login::Locked;
    Account account;
    QString hash;
    bool found = false;
    if (validName(name) &&
        !db.run("SELECT account_id, name, role, disabled, created, password_hash FROM account "
                "WHERE name = ?",
                {name}, [&](const SqlRow &r) {
                    account.id = r.integer(0);
                    account.name = r.text(1);
                    account.admin = r.text(2) == u"admin";
                    account.disabled = r.integer(3) != 0;
                    account.created = r.text(4);
                    hash = r.text(5);
                    found = true;
                }))
        return Login::Failed;
    // An unknown or disabled account is checked against a string of the same cost.
    const bool usable = found && !account.disabled;
    const bool match = secrets::passwordMatches(usable ? hash : QString(), password);
    if (!match || !usable) {
        // Recorded under the typed name whether or not an account has it. Rows older than two
        // windows go, as locked() reads no further back.
        const bool kept = db.run("INSERT INTO login_failure (name, failed) VALUES (?, ?)",
                                 {typed, tableTime(now)}) &&
                          db.run("DELETE FROM login_failure WHERE failed < ?",
                                 {tableTime(now.addSecs(-2 * 60 * kLockoutMinutes))});
        return kept ? Login::Wrong : Login::Failed;
    }
    const QString value = secrets::randomValue(), csrf = secrets::randomValue();
    if (value.isEmpty() || csrf.isEmpty())
        return Login::Failed;
    // The chain stops at the first statement that fails. The second one sweeps out stale sessions
    // of all accounts, not just this one. The cookie's value is stored as a hash, csrf as it is,
    // because sessionIdentity hands it back.
    const bool ok =
        db.run("DELETE FROM login_failure WHERE name = ?", {typed}) &&
        db.run("DELETE FROM desk_session WHERE created < ? OR last_seen < ?",
               {tableTime(now.addSecs(-3600 * kSessionHours)),
                tableTime(now.addSecs(-60 * kIdleMinutes))}) &&
        db.run("INSERT INTO desk_session (value_hash, account_id, created, last_seen, csrf) VALUES "
               "(?, ?, ?, ?, ?)",
               {secrets::storedHash(value), account.id, tableTime(now), tableTime(now), csrf});
    if (!ok)
        return Login::Failed;
    *cookie = value;
    out->account = account;
    out->csrf = csrf;
    out->viaToken = false;
    return Login::Ok;
}

// A false result is a database failure; an unknown, expired or malformed session is a true result
// with *valid false. *out may be filled even then, so check both before using it.
bool sessionIdentity(Store &store, const QString &cookie, const QDateTime &now, Identity *out,
                     bool *valid)
{
    *valid = false;
    if (!isRandomValue(cookie))
        return true;
    Database &db = store.database();
    const QString hash = secrets::storedHash(cookie);
    bool found = false;
    QString created, lastSeen;
    if (!db.run("SELECT a.account_id, a.name, a.role, a.disabled, a.created, s.created, "
                "s.last_seen, s.csrf FROM desk_session s JOIN account a ON a.account_id = "
                "s.account_id WHERE s.value_hash = ?",
                {hash}, [&](const SqlRow &r) {
                    out->account.id = r.integer(0);
                    out->account.name = r.text(1);
                    out->account.admin = r.text(2) == u"admin";
                    out->account.disabled = r.integer(3) != 0;
                    out->account.created = r.text(4);
                    created = r.text(5);
                    lastSeen = r.text(6);
                    out->csrf = r.text(7);
                    found = true;
                }))
        return false;
    if (!found)
        return true;
    out->viaToken = false;
    const QDateTime seen = fromTable(lastSeen);
    // Either limit ends the session, and reaching it exactly counts. last_seen may lag the latest
    // request by up to a minute, so the idle limit can strike that much early.
    const bool expired = fromTable(created).addSecs(3600 * kSessionHours) <= now ||
                         seen.addSecs(60 * kIdleMinutes) <= now;
    // Disabling an account thus ends its sessions at their next request.
    if (expired || out->account.disabled)
        return db.run("DELETE FROM desk_session WHERE value_hash = ?", {hash});
    *valid = true;
    // The last request to the minute: not a write on every one.
    if (seen.secsTo(now) >= 60)
        return db.run("UPDATE desk_session SET last_seen = ? WHERE value_hash = ?",
                      {tableTime(now), hash});
    return true;
}

// Finds the session by its csrf value, not its cookie. A malformed value deletes nothing and still
// counts as success.
bool endSession(Store &store, const QString &csrf)
{
    if (!isRandomValue(csrf))
        return true;
    return store.database().run("DELETE FROM desk_session WHERE csrf = ?", {csrf});
}

} // namespace nt::reader::desk
