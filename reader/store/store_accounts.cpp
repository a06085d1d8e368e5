// The desk's accounts and API tokens.

#include "reader/store/desk_secrets.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include <algorithm>

namespace nt::reader::desk {

namespace {

// Accounts are looked up by name and changed by id, and each read of one goes through accountOf,
// which counts on the column order given here. Passwords and tokens are stored only as hashes made
// by secrets; a token's plain value is handed out once, by addToken, and tokenIdentity finds its
// row again by hashing what the caller sends. Where a call takes found, an unknown name is no
// error: it returns true with *found false, while false means that a step failed.
constexpr const char *kAccountColumns =
    "SELECT account_id, name, role, disabled, created FROM account ";

Account accountOf(const SqlRow &r)
{
    Account a;
    a.id = r.integer(0);
    a.name = r.text(1);
    // Any role other than "admin" reads as an ordinary account; addAccount writes "admin" or
    // "agent".
    a.admin = r.text(2) == u"admin";
    a.disabled = r.integer(3) != 0;
    a.created = r.text(4);
    return a;
}

} // namespace

// Fixed width and always UTC, so these texts sort in time order and tokenIdentity can cut one at
// the minute.
QString tableTime(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// An e followed by a combining accent and the single letter é become the same name. The queries
// compare names as they are given, so a typed name has to pass through here first.
QString accountName(const QString &typed)
{
    return typed.normalized(QString::NormalizationForm_C);
}

bool validName(const QString &name)
{
    // Characters, not UTF-16 units: a letter beyond the first plane is one too.
    const QList<uint> chars = name.toUcs4();
    // The length is checked in code points, and a space or a combining mark fails the test below,
    // so a decomposed accent is refused unless accountName composed it.
    return !chars.isEmpty() && chars.size() <= kMaxNameChars &&
           std::all_of(chars.begin(), chars.end(), [](char32_t c) {
               return QChar::isLetter(c) || QChar::isDigit(c) || c == u'.' || c == u'_' ||
                      c == u'-' || c == u'@';
           });
}

QString passwordFault(const QString &password)
{
    // The lower limit counts characters and the upper one UTF-8 bytes: 600 letters of two bytes
    // each make 1200 bytes and are refused.
    const qsizetype chars = password.toUcs4().size();
    if (chars < kMinPasswordChars)
        return QStringLiteral("a password needs at least %1 characters").arg(kMinPasswordChars);
    if (password.toUtf8().size() > 1024)
        return QStringLiteral("a password of more than 1024 bytes is refused");
    return {};
}

bool addAccount(Store &store, const QString &name, bool admin, const QString &password,
                const QDateTime &now, QString *why)
{
    Database &db = store.database();
    bool found = false;
    Account existing;
    if (!accountByName(store, name, &existing, &found))
        return false;
    if (found) {
        *why = QStringLiteral("an account named %1 exists").arg(name);
        return false;
    }
    const QString hash = secrets::passwordHash(password);
    if (hash.isEmpty()) {
        *why = QStringLiteral("the password could not be hashed");
        return false;
    }
    if (!db.run("INSERT INTO account (name, role, password_hash, disabled, created) VALUES (?, ?, "
                "?, 0, ?)",
                {name, admin ? QStringLiteral("admin") : QStringLiteral("agent"), hash,
                 tableTime(now)})) {
        *why = db.error();
        return false;
    }
    return true;
}

bool accounts(Store &store, QList<Account> *out)
{
    out->clear();
    return store.database().run(QByteArray(kAccountColumns) + "ORDER BY name", {},
                                [&](const SqlRow &r) { out->append(accountOf(r)); });
}

bool accountByName(Store &store, const QString &name, Account *out, bool *found)
{
    *found = false;
    return store.database().run(QByteArray(kAccountColumns) + "WHERE name = ?", {name},
                                [&](const SqlRow &r) {
                                    *out = accountOf(r);
                                    *found = true;
                                });
}

bool disableAccount(Store &store, const QString &name, bool *found)
{
    Account a;
    if (!accountByName(store, name, &a, found))
        return false;
    // Nothing to disable; the caller learns it from *found.
    if (!*found)
        return true;
    Database &db = store.database();
    // Deleting the sessions ends the logins already open. The account's tokens keep their rows,
    // but tokenIdentity refuses them while disabled is set.
    return db.run("UPDATE account SET disabled = 1 WHERE account_id = ?", {a.id}) &&
           db.run("DELETE FROM desk_session WHERE account_id = ?", {a.id});
}

bool setPassword(Store &store, const QString &name, const QString &password, bool *found)
{
    Account a;
    if (!accountByName(store, name, &a, found))
        return false;
    if (!*found)
        return true;
    const QString hash = secrets::passwordHash(password);
    Database &db = store.database();
    // An empty hash means that hashing failed; stopping here keeps the old password and the
    // sessions.
    return !hash.isEmpty() &&
           db.run("UPDATE account SET password_hash = ? WHERE account_id = ?", {hash, a.id}) &&
           db.run("DELETE FROM desk_session WHERE account_id = ?", {a.id});
}

bool addToken(Store &store, const QString &name, const QDateTime &now, QString *token, bool *found)
{
    Account a;
    if (!accountByName(store, name, &a, found))
        return false;
    if (!*found)
        return true;
    const QString value = secrets::randomValue();
    if (value.isEmpty())
        return false;
    // *token is set only after this insert, so a caller never receives a token that has no row.
    if (!store.database().run(
            "INSERT INTO api_token (token_hash, account_id, created) VALUES (?, ?, ?)",
            {secrets::storedHash(value), a.id, tableTime(now)}))
        return false;
    *token = value;
    return true;
}

bool tokenIdentity(Store &store, const QString &token, const QDateTime &now, Identity *out,
                   bool *valid)
{
    *valid = false;
    const QString hash = secrets::storedHash(token);
    QString lastUsed;
    Database &db = store.database();
    // The first five columns repeat the order of kAccountColumns so that accountOf can read them;
    // last_used follows as column 5.
    if (!db.run("SELECT a.account_id, a.name, a.role, a.disabled, a.created, t.last_used FROM "
                "api_token t JOIN account a ON a.account_id = t.account_id WHERE t.token_hash = ?",
                {hash}, [&](const SqlRow &r) {
                    out->account = accountOf(r);
                    lastUsed = r.text(5);
                    *valid = !out->account.disabled;
                }))
        return false;
    out->csrf.clear();
    out->viaToken = true;
    // When it was last used, to the minute: not a write on every call.
    const QString minute = tableTime(now).left(16);
    // The first 16 characters run to the minute: with "2024-05-01T10:07" stored, calls until
    // 10:07:59 write nothing, and one at 10:08:00 does.
    if (*valid && !lastUsed.startsWith(minute))
        return db.run("UPDATE api_token SET last_used = ? WHERE token_hash = ?",
                      {tableTime(now), hash});
    return true;
}

} // namespace nt::reader::desk
