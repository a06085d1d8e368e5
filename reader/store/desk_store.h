#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace nt::reader {

class Store;

// The served desk's accounts, sessions, API tokens, failed logins and audit, in the
// store so that every serve process on one database is the same desk. Nothing secret
// is kept: passwords as their Argon2id string, a session's cookie and a token as the
// SHA-256 of their value. Times are passed in (UTC) so that the rules can be tested.
namespace desk {

constexpr int kSessionHours = 8;    // a session ends this long after its login
constexpr int kIdleMinutes = 30;    // ... or this long after its last request
constexpr int kLockoutFailures = 5; // this many failed logins of one name
constexpr int kLockoutMinutes = 15; // ... within this long lock it for this long
constexpr int kMinPasswordChars = 10;

struct Account {
    std::int64_t id = 0;
    QString name;
    bool admin = false;
    bool disabled = false;
    QString created; // UTC YYYY-MM-DDTHH:MM:SSZ
};

// Who a request comes from: a session's account or a token's.
struct Identity {
    Account account;
    QString csrf; // the session's CSRF token; empty for a token
    bool viaToken = false;
};

struct AuditEntry {
    QString at; // UTC YYYY-MM-DDTHH:MM:SSZ
    QString account, action, object, client;
};

// A time as the desk's tables keep it.
QString tableTime(const QDateTime &utc);

// A name as the desk keeps and compares it: in Unicode's composed form (NFC), so that
// "ú" typed as one character or as "u" and its accent is one name.
QString accountName(const QString &typed);
// A name an account may have (after accountName): 1 to kMaxNameChars letters of any
// alphabet, decimal digits, ".", "_", "-" or "@"; no space, control or other mark.
constexpr qsizetype kMaxNameChars = 64;
bool validName(const QString &name);
// Why a password is refused; empty when it will do.
QString passwordFault(const QString &password);

// The accounts, by name. *why: said when the account is not added (a name taken).
bool addAccount(Store &store, const QString &name, bool admin, const QString &password,
                const QDateTime &now, QString *why);
bool accounts(Store &store, QList<Account> *out);
bool accountByName(Store &store, const QString &name, Account *out, bool *found);
// A disabled account's sessions and tokens stop working at once; its sessions end.
bool disableAccount(Store &store, const QString &name, bool *found);
// A new password ends the account's sessions.
bool setPassword(Store &store, const QString &name, const QString &password, bool *found);

// A new API token of the account, given once in *token; the store keeps its hash.
bool addToken(Store &store, const QString &name, const QDateTime &now, QString *token, bool *found);
// The token's account when it is known and not disabled (*valid).
bool tokenIdentity(Store &store, const QString &token, const QDateTime &now, Identity *out,
                   bool *valid);

// A login: the name is locked (after kLockoutFailures failures within kLockoutMinutes,
// for kLockoutMinutes), the name or password is wrong (a failure, kept under the name as
// typed), or a new session whose cookie value is in *cookie. An unknown name costs as
// long as a wrong password.
enum class Login { Ok, Wrong, Locked, Failed };
Login logIn(Store &store, const QString &name, const QString &password, const QDateTime &now,
            QString *cookie, Identity *out);
// Whether the name is locked now.
bool locked(Store &store, const QString &name, const QDateTime &now, bool *out);

// The session of a cookie's value when it stands (*valid): not ended, not expired, its
// account not disabled. Its last request is moved to now.
bool sessionIdentity(Store &store, const QString &cookie, const QDateTime &now, Identity *out,
                     bool *valid);
// Ends the session whose CSRF token this is (each session has its own).
bool endSession(Store &store, const QString &csrf);

// The audit: kept for good, read newest first.
bool addAudit(Store &store, const AuditEntry &entry);
bool auditEntries(Store &store, int limit, QList<AuditEntry> *out);

} // namespace desk

} // namespace nt::reader
