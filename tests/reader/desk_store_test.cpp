// The served desk's accounts, sessions, lockout, API tokens and audit in the store, on
// SQLite and on PostgreSQL (when with_postgres.py gives a server): nothing secret kept,
// the session's ends and the lockout's window at given times.

#include "reader/store/desk_secrets.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"
#include "store_target.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace nt;
using namespace nt::reader;
using namespace nt::reader::desk;
using namespace Qt::StringLiterals;

namespace {

// Runs the desk's account, session, token and audit functions against a freshly opened store, once
// for each engine. The fixture adds an administrator and an ordinary account, and the tests then
// call the functions with times counted from one fixed instant, so that expiry and lockout are
// checked without waiting. Most calls report in two ways: the return value says whether the store
// did its work, and an output argument such as valid or found gives the answer. The last test
// needs no store and checks the rules for names, passwords and hashes.
const QString kPassword = QStringLiteral("correct horse 1");
// In UTC, because the stored form compared below ends in Z: this instant reads
// 2027-01-04T08:00:00Z.
const QDateTime kT0(QDate(2027, 1, 4), QTime(8, 0), Qt::UTC);

// The parameter chooses the engine. Each test starts with two accounts that share kPassword:
// alice, who is an administrator, and bob, who is not.
class DeskStoreTest : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // Comes before the target is made. A skip in SetUp also keeps the test body from running,
        // so without a server the PostgreSQL half is reported as skipped and not as failed.
        if (GetParam() == Engine::Postgres && test::Target::server().isEmpty())
            GTEST_SKIP() << "no PostgreSQL server (tests/reader/with_postgres.py starts one)";
        target = std::make_unique<test::Target>(GetParam());
        // A failed ASSERT in SetUp stops the test before its body, so the tests can rely on an
        // open store with both accounts.
        ASSERT_TRUE(target->error().isEmpty()) << target->error().toStdString();
        ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
        QString why;
        ASSERT_TRUE(addAccount(store, QStringLiteral("alice"), true, kPassword, kT0, &why))
            << why.toStdString();
        ASSERT_TRUE(addAccount(store, QStringLiteral("bob"), false, kPassword, kT0, &why))
            << why.toStdString();
    }

    // Every text of a table's rows, joined.
    QString tableText(const char *table)
    {
        // SELECT * takes in a column added later without a change here. The table name is spliced
        // into the statement, so pass constant names, as the callers do. The bar keeps
        // neighbouring values from running together into a false match.
        QString all;
        store.database().run(QByteArray("SELECT * FROM ") + table, {}, [&](const SqlRow &r) {
            for (int c = 0; c < r.columns(); ++c)
                all += r.text(c) + u'|';
        });
        return all;
    }

    // Cookie and identity are optional; locals stand in for those not asked for. A Failed outcome
    // is reported here with the database error, so the tests need to tell apart just Ok, Wrong and
    // Locked. It is an EXPECT because the function returns a value.
    Login login(const QString &name, const QString &password, const QDateTime &at,
                QString *cookie = nullptr, Identity *who = nullptr)
    {
        QString c;
        Identity w;
        const Login l = logIn(store, name, password, at, cookie ? cookie : &c, who ? who : &w);
        EXPECT_NE(l, Login::Failed) << store.database().error().toStdString();
        return l;
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the store
    // goes while its target still exists.
    std::unique_ptr<test::Target> target;
    Store store;
};

TEST_P(DeskStoreTest, AccountsAreAddedOnceListedAndDisabled)
{
    QString why;
    // Asks for an administrator this time. The listing below shows that the refused call left bob
    // as he was, without admin.
    EXPECT_FALSE(addAccount(store, QStringLiteral("bob"), true, kPassword, kT0, &why));
    EXPECT_EQ(why.toStdString(), "an account named bob exists");
    QList<Account> all;
    ASSERT_TRUE(accounts(store, &all));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].name.toStdString(), "alice");
    EXPECT_TRUE(all[0].admin);
    EXPECT_EQ(all[1].name.toStdString(), "bob");
    EXPECT_FALSE(all[1].admin);
    EXPECT_EQ(all[1].created.toStdString(), "2027-01-04T08:00:00Z");

    QString cookie;
    ASSERT_EQ(login(QStringLiteral("bob"), kPassword, kT0, &cookie), Login::Ok);
    bool found = false;
    ASSERT_TRUE(disableAccount(store, QStringLiteral("bob"), &found));
    EXPECT_TRUE(found);
    Identity who;
    // Starts as true, so the call has to write false for the check to pass.
    bool valid = true;
    // Uses the very instant of the login, so neither time limit can be what ends the session; the
    // disabled account is.
    ASSERT_TRUE(sessionIdentity(store, cookie, kT0, &who, &valid));
    EXPECT_FALSE(valid) << "a disabled account's session stops at once";
    // The password is right, yet the outcome is the one for a wrong password, so the answer does
    // not reveal that the account is disabled.
    EXPECT_EQ(login(QStringLiteral("bob"), kPassword, kT0), Login::Wrong);
    // An unknown name is not an error of the store: the call succeeds and found turns false.
    ASSERT_TRUE(disableAccount(store, QStringLiteral("carol"), &found));
    EXPECT_FALSE(found);
}

TEST_P(DeskStoreTest, NoSecretIsKept)
{
    QString cookie, token;
    Identity who;
    ASSERT_EQ(login(QStringLiteral("alice"), kPassword, kT0, &cookie, &who), Login::Ok);
    bool found = false;
    ASSERT_TRUE(addToken(store, QStringLiteral("alice"), kT0, &token, &found));
    ASSERT_TRUE(found);
    // 64 lowercase hex digits, which write out 32 bytes.
    for (const QString &value : {cookie, token, who.csrf})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(value).hasMatch())
            << value.toStdString();
    EXPECT_NE(cookie, who.csrf);
    const QString accountRows = tableText("account");
    EXPECT_FALSE(accountRows.contains(kPassword));
    // Beyond naming the hash format, this shows that rows were read at all; an empty text would
    // pass the check above on its own. The positive checks of the session and token tables do the
    // same for theirs.
    EXPECT_TRUE(accountRows.contains(QStringLiteral("$argon2id$"))) << accountRows.toStdString();
    EXPECT_FALSE(tableText("desk_session").contains(cookie));
    // storedHash must give the same output for the same input, because a session is found again by
    // it. That sets it apart from passwordHash, which is salted.
    EXPECT_TRUE(tableText("desk_session").contains(secrets::storedHash(cookie)));
    EXPECT_FALSE(tableText("api_token").contains(token));
    EXPECT_TRUE(tableText("api_token").contains(secrets::storedHash(token)));
}

// Sessions end 8 hours after their login, or 30 minutes after their last request.
TEST_P(DeskStoreTest, SessionsEndWhenOldOrIdle)
{
    // A case is one login followed by requests in rising order. The verdict concerns the last of
    // them.
    struct Case {
        std::initializer_list<int> requests; // minutes after the login
        bool standsAtLast;
    };
    // Both limits are exclusive. A request at minute 29 stands and one at 30 does not. In {29, 61}
    // the gap is 32 minutes, so it ends, while gaps of 25 carry a session to minute 125. In the
    // long rows 479 stands, but 480, which is 8 times 60, fails although the request before it was
    // just 20 minutes earlier.
    const Case cases[] = {
        {{1}, true},
        {{29}, true},
        {{30}, false},
        {{31}, false},
        {{20, 40, 60, 80}, true},
        {{25, 50, 75, 100, 125}, true},
        {{29, 61}, false},
        // Kept busy all day, it still ends after 8 hours.
        {{20,  40,  60,  80,  100, 120, 140, 160, 180, 200, 220, 240,
          260, 280, 300, 320, 340, 360, 380, 400, 420, 440, 460, 479},
         true},
        {{20,  40,  60,  80,  100, 120, 140, 160, 180, 200, 220, 240,
          260, 280, 300, 320, 340, 360, 380, 400, 420, 440, 460, 480},
         false},
    };
    for (const Case &c : cases) {
        QString cookie;
        ASSERT_EQ(login(QStringLiteral("alice"), kPassword, kT0, &cookie), Login::Ok);
        bool valid = false;
        std::string shown;
        for (const int minute : c.requests) {
            Identity who;
            // A valid request also renews the idle time, so the order matters: minute 40 stands
            // because it is measured from the request at 20 and not from the login.
            ASSERT_TRUE(sessionIdentity(store, cookie, kT0.addSecs(60 * minute), &who, &valid));
            shown += " " + std::to_string(minute);
            if (valid) {
                EXPECT_EQ(who.account.name.toStdString(), "alice");
            }
        }
        EXPECT_EQ(valid, c.standsAtLast) << "requests at minutes" << shown;
    }
}

TEST_P(DeskStoreTest, LogoutEndsThatSessionAlone)
{
    QString first, second;
    Identity one, two;
    ASSERT_EQ(login(QStringLiteral("alice"), kPassword, kT0, &first, &one), Login::Ok);
    ASSERT_EQ(login(QStringLiteral("alice"), kPassword, kT0, &second, &two), Login::Ok);
    // The session is named by its csrf value and not by its cookie. Both logins belong to alice,
    // so ending by account would wrongly take the second one too.
    ASSERT_TRUE(endSession(store, one.csrf));
    Identity who;
    bool valid = true;
    ASSERT_TRUE(sessionIdentity(store, first, kT0, &who, &valid));
    EXPECT_FALSE(valid);
    ASSERT_TRUE(sessionIdentity(store, second, kT0, &who, &valid));
    EXPECT_TRUE(valid);
    for (const QString &forged :
         {QString(), QStringLiteral("x"), QString(64, u'0'), first.toUpper(), first + u'0'}) {
        // A cookie that matches no session is an ordinary answer: the call still returns true and
        // valid is false.
        ASSERT_TRUE(sessionIdentity(store, forged, kT0, &who, &valid));
        EXPECT_FALSE(valid) << forged.toStdString();
    }
}

// Five failures of one name within 15 minutes lock it for 15 minutes, the right password
// too; an unknown name alike, so that the lock tells nothing of which accounts exist.
TEST_P(DeskStoreTest, FiveFailuresLockTheNameForAQuarterOfAnHour)
{
    struct Case {
        const char *name;
        std::initializer_list<int> failures; // seconds after kT0
        int tryAt;                           // the right password, seconds after kT0
        Login outcome;
    };
    // The lock runs from the fifth failure: with failures up to 240, a try at 1139 is locked and
    // one at 1140 is let in. The window slides: in {0, 300, 600, 899, 900} all five lie within 900
    // seconds, but in {0, 300, 600, 900, 901} the first is 901 seconds before the last, so four
    // count and the login succeeds.
    const Case cases[] = {
        {"alice", {0, 60, 120, 180}, 200, Login::Ok},
        {"alice", {0, 60, 120, 180, 240}, 250, Login::Locked},
        {"alice", {0, 60, 120, 180, 240}, 240 + 899, Login::Locked},
        {"alice", {0, 60, 120, 180, 240}, 240 + 900, Login::Ok},
        {"alice", {0, 300, 600, 899, 900}, 1000, Login::Locked},
        {"alice", {0, 300, 600, 900, 901}, 1000, Login::Ok}, // more than 15 minutes apart
        {"bob", {0, 1, 2, 3, 4}, 5, Login::Locked},
        {"nobody", {0, 1, 2, 3}, 5, Login::Wrong},
        {"nobody", {0, 1, 2, 3, 4}, 5, Login::Locked},
        {"Alice", {0, 1, 2, 3, 4}, 5, Login::Locked},
    };
    int round = 0;
    for (const Case &c : cases) {
        // Each case a day apart, so that none sees another's failures.
        const QDateTime day = kT0.addDays(++round);
        const QString name = QString::fromLatin1(c.name);
        // The fifth failure still answers Wrong; Locked appears from the next attempt on. ASSERT
        // ends the test here, since the outcome below means nothing if the failures were not
        // counted as planned.
        for (const int s : c.failures)
            ASSERT_EQ(login(name, QStringLiteral("wrong password"), day.addSecs(s)), Login::Wrong)
                << c.name << " at " << s;
        EXPECT_EQ(login(name, kPassword, day.addSecs(c.tryAt)), c.outcome)
            << c.name << ", right password at " << c.tryAt;
        if (name == u"Alice") { // another name than alice's: alice is not locked
            EXPECT_EQ(login(QStringLiteral("alice"), kPassword, day.addSecs(c.tryAt)), Login::Ok);
        }
    }
}

TEST_P(DeskStoreTest, ALoginClearsTheFailuresBeforeIt)
{
    // Four failures, one short of the lock. With the one at second 5 there are five within six
    // seconds, so the last login succeeds only if the login at second 4 set the count back.
    for (int s : {0, 1, 2, 3})
        ASSERT_EQ(login(QStringLiteral("bob"), QStringLiteral("wrong"), kT0.addSecs(s)),
                  Login::Wrong);
    ASSERT_EQ(login(QStringLiteral("bob"), kPassword, kT0.addSecs(4)), Login::Ok);
    ASSERT_EQ(login(QStringLiteral("bob"), QStringLiteral("wrong"), kT0.addSecs(5)), Login::Wrong);
    EXPECT_EQ(login(QStringLiteral("bob"), kPassword, kT0.addSecs(6)), Login::Ok);
}

TEST_P(DeskStoreTest, ANewPasswordEndsTheSessions)
{
    QString cookie;
    ASSERT_EQ(login(QStringLiteral("bob"), kPassword, kT0, &cookie), Login::Ok);
    bool found = false;
    ASSERT_TRUE(setPassword(store, QStringLiteral("bob"), QStringLiteral("another one 2"), &found));
    ASSERT_TRUE(found);
    Identity who;
    bool valid = true;
    ASSERT_TRUE(sessionIdentity(store, cookie, kT0, &who, &valid));
    EXPECT_FALSE(valid);
    // Old and new password are tried at the same instant. The single failure is far from the lock,
    // so it does not disturb the login after it.
    EXPECT_EQ(login(QStringLiteral("bob"), kPassword, kT0), Login::Wrong);
    EXPECT_EQ(login(QStringLiteral("bob"), QStringLiteral("another one 2"), kT0), Login::Ok);
}

TEST_P(DeskStoreTest, ATokenNamesItsAccountUntilItIsDisabled)
{
    QString token;
    bool found = false;
    ASSERT_TRUE(addToken(store, QStringLiteral("bob"), kT0, &token, &found));
    ASSERT_TRUE(found);
    Identity who;
    bool valid = false;
    ASSERT_TRUE(tokenIdentity(store, token, kT0, &who, &valid));
    EXPECT_TRUE(valid);
    EXPECT_TRUE(who.viaToken);
    EXPECT_FALSE(who.account.admin);
    EXPECT_EQ(who.account.name.toStdString(), "bob");
    // A token has no session behind it, so there is no csrf value to compare; viaToken is how a
    // caller tells the two kinds of identity apart.
    EXPECT_TRUE(who.csrf.isEmpty());
    // Keeps the length of 64 but ends in x, which is no hex digit, so the altered value cannot
    // equal a real token by chance.
    ASSERT_TRUE(tokenIdentity(store, token.left(63) + u'x', kT0, &who, &valid));
    EXPECT_FALSE(valid);
    // The token itself is not touched. It stops working because its account is disabled, as
    // sessions do.
    ASSERT_TRUE(disableAccount(store, QStringLiteral("bob"), &found));
    ASSERT_TRUE(tokenIdentity(store, token, kT0, &who, &valid));
    EXPECT_FALSE(valid);
    ASSERT_TRUE(addToken(store, QStringLiteral("carol"), kT0, &token, &found));
    EXPECT_FALSE(found);
}

TEST_P(DeskStoreTest, TheAuditIsReadNewestFirst)
{
    // The entries are a second apart and carry their number as the object, so a limit of 3 must
    // give 4, 3, 2, and the first is stamped four seconds after kT0.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(addAudit(store, {tableTime(kT0.addSecs(i)), QStringLiteral("alice"),
                                     QStringLiteral("subscriber opened"), QString::number(i),
                                     QStringLiteral("127.0.0.1")}));
    QList<AuditEntry> entries;
    ASSERT_TRUE(auditEntries(store, 3, &entries));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].object.toStdString(), "4");
    EXPECT_EQ(entries[2].object.toStdString(), "2");
    EXPECT_EQ(entries[0].at.toStdString(), "2027-01-04T08:00:04Z");
}

TEST(DeskStore, NamesAndPasswords)
{
    // Letters of any alphabet (Slovak, Cyrillic, Greek, one beyond the first plane) and
    // decimal digits (Arabic-Indic too).
    for (const QString &name : {u"alice"_s, u"a.b-c_d@example.sk"_s, u"A1"_s, u"vedúca"_s,
                                u"alič"_s, u"Анна"_s, u"αβ"_s, u"𝐀"_s, u"١٢"_s})
        EXPECT_TRUE(validName(name)) << name.toStdString();
    // No space (a no-break one neither), control, bidirectional or zero-width control,
    // combining mark alone, symbol or other punctuation; nothing past 64 characters.
    for (const QString &name :
         {u""_s, u"a b"_s, u"a/b"_s, u"a\nb"_s, u"<b>"_s, u"a'b"_s, u"a\u00a0b"_s, u"a\u202eb"_s,
          u"a\u200bb"_s, u"a\u0301"_s, u"a€"_s, u"a…"_s, u"a²"_s, u"aⅫ"_s})
        EXPECT_FALSE(validName(name)) << name.toStdString();
    EXPECT_FALSE(validName(QString(65, u'a')));
    // In UTF-8 this name takes 128 bytes, so a limit counted in bytes would refuse it.
    EXPECT_TRUE(validName(QString(64, u'ú'))) << "64 characters, not bytes";
    // "vedúca" with "u" and a combining accent is the same name as with "ú".
    EXPECT_EQ(accountName(u"vedu\u0301ca"_s), u"vedúca"_s);
    // The letter with a separate accent is refused by validName as it stands, so accountName has
    // to compose a typed name before it is validated or looked up.
    EXPECT_TRUE(validName(accountName(u"vedu\u0301ca"_s)));
    EXPECT_TRUE(passwordFault(QStringLiteral("0123456789")).isEmpty());
    // Ten times the letter š, two bytes each in UTF-8: a password may hold letters outside ASCII.
    EXPECT_TRUE(passwordFault(QString::fromUtf8("\xc5\xa1\xc5\xa1\xc5\xa1\xc5\xa1\xc5\xa1"
                                                "\xc5\xa1\xc5\xa1\xc5\xa1\xc5\xa1\xc5\xa1"))
                    .isEmpty());
    EXPECT_EQ(passwordFault(QStringLiteral("012345678")).toStdString(),
              "a password needs at least 10 characters");
    // There is an upper bound as well, and 1025 characters lie beyond it.
    EXPECT_FALSE(passwordFault(QString(1025, u'a')).isEmpty());
    const QString hash = secrets::passwordHash(kPassword);
    EXPECT_TRUE(secrets::passwordMatches(hash, kPassword));
    // A trailing space counts: the password is compared as given, not trimmed.
    EXPECT_FALSE(secrets::passwordMatches(hash, kPassword + u' '));
    EXPECT_FALSE(secrets::passwordMatches(QString(), kPassword));
    EXPECT_NE(secrets::passwordHash(kPassword), hash) << "each string has its own salt";
}

// Registers the whole suite once per engine. The function supplies the name suffix, which gtest
// limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, DeskStoreTest, testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &i) {
                             return i.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
