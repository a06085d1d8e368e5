// The live desk's rows in the store, on both engines: the mailbox's lease between two
// connections, the fetch status, and personal data removed (old runs, one
// subscriber's) with every row made of them and nothing else.

#include "compose.h"
#include "store_fixture.h"

#include "reader/fetch/fetch_loop.h"
#include "reader/render/render_live.h"
#include "reader/store/live_store.h"
#include "reader/store/personal_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>

using namespace nt;
using namespace nt::reader;

namespace {

// Each TEST_P runs once per engine listed at the end, and the fixture's target is the database
// that the stores open.
class LiveStoreTest : public test::StoreTest {};

// Only a key in these tests, which fetch nothing from it: the lease, the fetch status, the runs'
// mails and the skipped messages are all filed under this text.
const QString kMailbox = QStringLiteral("imaps://localhost:993/INBOX");

TEST_P(LiveStoreTest, OneOfTwoConnectionsHoldsTheLeaseUntilItIsLetGoOrRunsOut)
{
    // Two stores opened on one target stand for two desks, so the lease has to be settled in the
    // database and not in the memory of either.
    Store a, b;
    ASSERT_TRUE(a.open(target->target(), true)) << a.error().toStdString();
    ASSERT_TRUE(b.open(target->target(), true)) << b.error().toStdString();
    // The time is an argument of takeLease(), so the steps play through a lease's whole life
    // without waiting. Each step builds on the state left by those before it.
    struct Step {
        Store *store;
        const char *holder;
        qint64 now, expires;
        bool held;
        const char *why;
    };
    // The renewal at 1030 moves the end from 1060 to 1090, which is why b is still refused at 1089
    // and gets the lease at 1091. From then on b holds it until 1151, and a is refused in its
    // turn.
    const QList<Step> steps = {
        {&a, "a", 1000, 1060, true, "the first asks: it is free"},
        {&b, "b", 1001, 1061, false, "the second waits while it holds"},
        {&a, "a", 1030, 1090, true, "the holder renews it"},
        {&b, "b", 1089, 1149, false, "renewed: not run out yet"},
        {&b, "b", 1091, 1151, true, "run out: the other takes it"},
        {&a, "a", 1092, 1152, false, "the one before has lost it"},
    };
    for (const Step &s : steps) {
        // Starts as the opposite of what is expected, so a call that leaves it unwritten fails the
        // check.
        bool held = !s.held;
        // The return value says whether the database did its work, and held whether the lease was
        // got. Being refused is an ordinary result and not an error.
        ASSERT_TRUE(live::takeLease(*s.store, kMailbox, QString::fromLatin1(s.holder), s.now,
                                    s.expires, &held))
            << s.store->database().error().toStdString();
        EXPECT_EQ(held, s.held) << s.why;
    }
    // Letting go of a lease held by another succeeds but changes nothing: b's runs until 1151, so
    // a is still refused at 1093.
    ASSERT_TRUE(live::releaseLease(a, kMailbox, QStringLiteral("a"))); // not a's: stays
    bool held = true;
    ASSERT_TRUE(live::takeLease(a, kMailbox, QStringLiteral("a"), 1093, 1153, &held));
    EXPECT_FALSE(held) << "a lease is let go only by its holder";
    ASSERT_TRUE(live::releaseLease(b, kMailbox, QStringLiteral("b")));
    // 1094 is long before b's lease would have run out at 1151, so only b's release can have freed
    // it.
    ASSERT_TRUE(live::takeLease(a, kMailbox, QStringLiteral("a"), 1094, 1154, &held));
    EXPECT_TRUE(held) << "let go: free at once";
}

TEST_P(LiveStoreTest, TheFetchStatusIsKeptInPlaceOfTheOneBefore)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true));
    // Filled by position: the time tried, the reason, the failures, failing since, last worked,
    // the next try and the mails added. A new member in the middle of FetchStatus would shift
    // these values.
    live::FetchStatus failed{kMailbox,
                             QStringLiteral("2027-01-03T06:00:00Z"),
                             QStringLiteral("the server refused the login"),
                             2,
                             QStringLiteral("2027-01-03T05:58:00Z"),
                             QStringLiteral("2027-01-02T23:00:00Z"),
                             QStringLiteral("2027-01-03T06:04:00Z"),
                             0};
    ASSERT_TRUE(live::setFetchStatus(store, failed));
    // A copy with the trouble emptied: saving it must also overwrite the old reason and time with
    // empty text, or a mailbox that works again would still look broken.
    live::FetchStatus worked = failed;
    worked.reason.clear();
    worked.failures = 0;
    worked.failingSince.clear();
    worked.workedAt = worked.triedAt = QStringLiteral("2027-01-03T06:04:01Z");
    worked.added = 3;
    // The failed status is saved a second time here, so the loop covers saving the same status
    // again as well as replacing it with a different one.
    for (const live::FetchStatus &s : {failed, worked}) {
        ASSERT_TRUE(live::setFetchStatus(store, s));
        live::FetchStatus back;
        bool found = false;
        ASSERT_TRUE(live::fetchStatus(store, kMailbox, &back, &found));
        ASSERT_TRUE(found);
        EXPECT_EQ(back.reason, s.reason);
        EXPECT_EQ(back.failures, s.failures);
        EXPECT_EQ(back.failingSince, s.failingSince);
        EXPECT_EQ(back.workedAt, s.workedAt);
        EXPECT_EQ(back.nextTry, s.nextTry);
        EXPECT_EQ(back.added, s.added);
    }
    QList<live::FetchStatus> all;
    ASSERT_TRUE(live::fetchStatuses(store, &all));
    // Three saves for one mailbox leave one row.
    EXPECT_EQ(all.size(), 1);
}

TEST(FetchLoop, LeaseAndBackoffFollowTheirRule)
{
    struct Case {
        int every, failures, backoff;
    };
    // The wait doubles with each failure in a row and is capped at 900 s: 120, 240, 480, then 900
    // in place of 960. An interval above the cap is kept, so 1200 stays 1200. Thirty failures
    // would double 120 s far beyond 32 bits, so the cap must hold there too.
    for (const Case &c :
         {Case{120, 1, 120}, Case{120, 2, 240}, Case{120, 3, 480}, Case{120, 4, 900},
          Case{120, 30, 900}, Case{1, 1, 1}, Case{1, 5, 16}, Case{1, 11, 900}, Case{1200, 3, 1200}})
        EXPECT_EQ(FetchLoop::backoffSeconds(c.every, c.failures), c.backoff)
            << c.every << " s, " << c.failures << " failure(s)";
    EXPECT_EQ(FetchLoop::leaseSeconds(1), 60);
    // 360 is three times the interval of 120 s, whereas an interval of 1 s gets 60 s and not 3.
    EXPECT_EQ(FetchLoop::leaseSeconds(120), 360);
}

// The Inbox's notice: nothing while fetches work; a failing one with its reason (the
// server's words escaped), since when and the next try.
TEST(FetchLoop, TheInboxShowsAFailingFetchWithItsReasonAndTime)
{
    live::FetchStatus ok{kMailbox,
                         QStringLiteral("2027-01-03T06:00:00Z"),
                         {},
                         0,
                         {},
                         QStringLiteral("2027-01-03T06:00:00Z"),
                         QStringLiteral("2027-01-03T06:02:00Z"),
                         1};
    // With no failure the notice is an empty string, not an empty box.
    EXPECT_EQ(fetchStatusHtml({ok}), QString());
    live::FetchStatus failing = ok;
    // The reason quotes the server, so markup in it has to reach the page as text and not as tags.
    failing.reason = QStringLiteral("the server refused it: <b>NO</b> \x1b[2J");
    failing.failures = 3;
    failing.failingSince = QStringLiteral("2027-01-03T05:50:00Z");
    failing.nextTry = QStringLiteral("2027-01-03T06:04:00Z");
    // The bdi tags stand around inserted values and would split the sentences searched for below,
    // so they are taken out first.
    const QString html = fetchStatusHtml({ok, failing})
                             .remove(QStringLiteral("<bdi>"))
                             .remove(QStringLiteral("</bdi>"));
    EXPECT_TRUE(html.contains(QStringLiteral("The mailbox imaps://localhost:993/INBOX cannot be "
                                             "fetched:")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;NO&lt;/b&gt;"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>NO")));
    EXPECT_TRUE(html.contains(QStringLiteral("Failing since 2027-01-03 05:50:00 UTC (3 tries in "
                                             "a row)")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("the next try: 2027-01-03 06:04:00 UTC")));
    // Two statuses went in, but only the failing one makes a notice.
    EXPECT_EQ(html.count(QStringLiteral("fetch-failing")), 1);
}

// Subscribers 0 to 3, each with runs on 2026-11-01 and 2026-12-20, and subscriber 4
// whose mail of two reports was saved as one file, one run old and one new.
struct Fill {
    QHash<QString, QString> files; // run key: its saved mail
    QString sharedFile, oldFile;
};

QByteArray report(int subscriber, const QString &start, const QString &email = {})
{
    test::RunPlan s;
    s.windows = false;
    s.subscriber.id = QString::number(7000 + subscriber);
    s.subscriber.email =
        email.isEmpty() ? QStringLiteral("line%1@example.sk").arg(subscriber) : email;
    s.subscriber.meno = QStringLiteral("Line %1").arg(subscriber);
    s.start = start + QStringLiteral(".000000");
    s.destination = QStringLiteral("198.18.3.2");
    // The first hop is the subscriber's own, while the other two are shared by all of them.
    s.hops = {{QStringLiteral("198.18.0.%1").arg(subscriber + 1), 0},
              {QStringLiteral("198.18.1.1"), 20},
              {QStringLiteral("198.18.3.2"), 20}};
    return test::reportBytes(test::composeRun(s));
}

// The content is of no matter, since the tests only look at whether the file is still there. It is
// closed, and so written out, when f goes out of scope.
QString writeMail(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).absoluteFilePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("From: someone\r\n\r\nbody\r\n");
    return path;
}

// Leaves ten runs, nine mail files, four skipped messages, a mark on each run and one alert with
// two subscribers. The counts expected by the prune and forget tests are worked out from these, so
// a change here has to be carried over there.
void fill(Store &store, const QString &folder, Fill *out)
{
    QList<Run> runs;
    int uid = 0;
    const auto read = [&](const QByteArray &bytes, const QString &file) {
        readReport(
            QStringLiteral("TEST_OUTPUT.txt"), bytes, test::judged(),
            [&](Run &&run) {
                // The mail is set after reading, because readReport() gets only the bytes. Each
                // run has a UID of its own, and both runs of subscriber 4 name the same file.
                run.mail = {kMailbox, 1, ++uid, file};
                runs << std::move(run);
            },
            [](const Message &) {});
    };
    for (int s = 0; s < 4; ++s) {
        for (const QString &day : {QStringLiteral("2026-11-01"), QStringLiteral("2026-12-20")}) {
            // uid + 1 is the number that read() is about to give to the run, so the file's name
            // matches its mail's UID. This holds because each report has exactly one run.
            const QString file = writeMail(folder, QStringLiteral("1-%1.eml").arg(uid + 1));
            read(report(s, day + QStringLiteral(" 10:00:00")), file);
            // Overwritten for each subscriber, so it ends as the November file of subscriber 3.
            if (day.startsWith(u"2026-11"))
                out->oldFile = file;
        }
    }
    out->sharedFile = writeMail(folder, QStringLiteral("1-shared.eml"));
    read(report(4, QStringLiteral("2026-11-02 10:00:00")), out->sharedFile);
    read(report(4, QStringLiteral("2026-12-21 10:00:00")), out->sharedFile);
    QList<SkippedMessage> skipped;
    // line1 wrote twice, once in capitals with a display name, and once before December. xline1
    // ends in the same text as line1's address, so a search for part of an address would wrongly
    // take it along.
    for (const auto &[from, at] :
         {std::pair{"Line One <LINE1@example.sk>", "2026-11-01T10:00:00Z"},
          std::pair{"line1@example.sk", "2026-12-20T10:00:00Z"},
          std::pair{"Other <xline1@example.sk>", "2026-12-20T10:00:00Z"},
          std::pair{"Line Two <line2@example.sk>", "2026-12-20T10:00:00Z"}}) {
        SkippedMessage m;
        m.mailbox = kMailbox;
        m.uidvalidity = 1;
        m.uid = ++uid;
        m.from = QString::fromLatin1(from);
        m.why = QStringLiteral("the message has no attachment TEST_OUTPUT.txt");
        m.skippedAt = QString::fromLatin1(at);
        skipped << m;
    }
    int added = 0;
    ASSERT_TRUE(store.add(runs, &added, nullptr, skipped)) << store.error().toStdString();
    // Four subscribers with two runs each, and two more of subscriber 4. Were two of them taken
    // for the same run, fewer would be added.
    ASSERT_EQ(added, 10);
    // A mark on every run, and an alert naming subscribers 0 and 1.
    Database &db = store.database();
    // The numbers are collected first and the marks written afterwards, so nothing is written
    // while the SELECT is still being read.
    QList<std::int64_t> ids;
    ASSERT_TRUE(
        db.run("SELECT run_id FROM run", {}, [&](const SqlRow &r) { ids << r.integer(0); }));
    for (const std::int64_t id : ids) {
        RunMark mark;
        ASSERT_TRUE(store.markRun(id, QStringLiteral("agent"), QStringLiteral("called"), &mark));
    }
    // Written straight into the table, so the tests don't depend on outage detection. The 'x'
    // values only fill columns that these tests don't look at.
    ASSERT_TRUE(db.run("INSERT INTO alert (router, cause, state, opened_at, updated_at, "
                       "first_run, last_run, subscribers, evidence) VALUES ('198.18.1.1', "
                       "'loss', 'open', 'x', 'x', 'x', 'x', 2, 'x')",
                       {}));
    // line0 was last seen in November and line1 in December, so a cutoff of 1 December has to take
    // the first row and leave the second.
    for (const auto &[key, last] : {std::pair{"line0@example.sk", "2026-11-01 10:00:00.000000"},
                                    std::pair{"line1@example.sk", "2026-12-20 10:00:00.000000"}})
        // An alert names a subscriber by the number of their newest run.
        ASSERT_TRUE(db.run(
            "INSERT INTO alert_subscriber (alert_id, last_run_id, runs, loss_runs, first_run, "
            "last_run) SELECT alert_id, (SELECT MAX(run_id) FROM run WHERE subscriber_key = ?), "
            "1, 1, ?, ? FROM alert",
            {QString::fromLatin1(key), QString::fromLatin1(last), QString::fromLatin1(last)}));
}

// Every table that holds subscribers' data, and how many rows each holds.
QHash<QString, int> counts(Store &store)
{
    QHash<QString, int> out;
    // A table's name can't be bound as a parameter, so it is put into the statement, taken from
    // this fixed list. A new table with subscribers' data belongs here, or its leftovers go
    // unseen.
    for (const char *table : {"run", "hop", "throughput", "stage_failure", "verdict", "name_word",
                              "run_mark", "alert_subscriber", "skipped_message"})
        store.database().run(QByteArray("SELECT COUNT(*) FROM ") + table, {},
                             [&](const SqlRow &r) { out[table] = int(r.integer(0)); });
    return out;
}

// What went is what the removal says went, table by table; no row names a run that
// is gone.
void expectRemoved(Store &store, const QHash<QString, int> &before, const personal::Removed &r)
{
    // before must have been counted ahead of the removal. The differences are checked against the
    // removal's own figures, so a wrong report is caught as well as a wrong deletion.
    const QHash<QString, int> after = counts(store);
    EXPECT_EQ(before["run"] - after["run"], r.runs);
    EXPECT_EQ(before["skipped_message"] - after["skipped_message"], r.skipped);
    for (const auto &[table, n] : r.rows)
        EXPECT_EQ(before[table] - after[table], n) << table.toStdString();
    for (const char *table :
         {"hop", "throughput", "stage_failure", "verdict", "name_word", "run_mark"}) {
        // Starts at -1, so a query that fails or gives no row doesn't pass for one that found no
        // orphans.
        int orphans = -1;
        store.database().run(QByteArray("SELECT COUNT(*) FROM ") + table +
                                 " WHERE run_id NOT IN (SELECT run_id FROM run)",
                             {}, [&](const SqlRow &row) { orphans = int(row.integer(0)); });
        EXPECT_EQ(orphans, 0) << table;
    }
}

// Sorted and without repeats, so the result can be compared directly with the expected list.
QStringList subscribersLeft(Store &store)
{
    QStringList out;
    store.database().run("SELECT DISTINCT subscriber_key FROM run ORDER BY subscriber_key", {},
                         [&](const SqlRow &r) { out << r.text(0); });
    return out;
}

TEST_P(LiveStoreTest, PruneRemovesTheOldRunsWithEveryRowMadeOfThemAndTheirFiles)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true));
    test::TempFolder dir;
    Fill f;
    fill(store, dir.path(), &f);
    const QHash<QString, int> before = counts(store);
    personal::Removed r;
    int batches = 0;
    // Two cutoffs for one moment, each in the form of the text it is compared with: a run's start
    // has a space and no zone, a skipped message's time has T and Z.
    ASSERT_TRUE(personal::prune(store, QStringLiteral("2026-12-01 00:00:00"),
                                QStringLiteral("2026-12-01T00:00:00Z"), &r,
                                [&](const personal::Removed &) { ++batches; }))
        << store.database().error().toStdString();
    // The November runs of subscribers 0 to 3 and the older one of subscriber 4. Of the skipped
    // messages only line1's first is from before December.
    EXPECT_EQ(r.runs, 5);
    EXPECT_EQ(r.skipped, 1);
    // The callback reports progress once per batch, and five runs fit into one.
    EXPECT_EQ(batches, 1);
    expectRemoved(store, before, r);
    const QHash<QString, int> after = counts(store);
    EXPECT_EQ(after["run"], 5);
    EXPECT_EQ(after["run_mark"], 5);
    EXPECT_EQ(after["alert_subscriber"], 1) << "the subscriber whose newest run stays";
    // Four files of old runs gone; the shared one stays while its new run names it.
    EXPECT_EQ(r.files, 4);
    EXPECT_TRUE(r.filesLeft.isEmpty()) << r.filesLeft.join(u';').toStdString();
    EXPECT_FALSE(QFile::exists(f.oldFile));
    EXPECT_TRUE(QFile::exists(f.sharedFile));
    // Nine files less the four removed: the December files of subscribers 0 to 3 and the shared
    // one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);

    // Again: nothing more; a later cutoff takes the rest, the shared file with them.
    ASSERT_TRUE(personal::prune(store, QStringLiteral("2026-12-01 00:00:00"),
                                QStringLiteral("2026-12-01T00:00:00Z"), &r));
    // r still held 5 from the first call, so prune() must start its figures anew and not add to
    // them.
    EXPECT_EQ(r.runs, 0);
    ASSERT_TRUE(personal::prune(store, QStringLiteral("2027-01-01 00:00:00"),
                                QStringLiteral("2027-01-01T00:00:00Z"), &r));
    EXPECT_EQ(r.runs, 5);
    EXPECT_FALSE(QFile::exists(f.sharedFile));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    const QHash<QString, int> none = counts(store);
    // The marks, the alert's subscribers and the remaining skipped messages have to go with the
    // last runs, not only the runs themselves.
    for (auto it = none.cbegin(); it != none.cend(); ++it)
        EXPECT_EQ(it.value(), 0) << it.key().toStdString();
}

TEST_P(LiveStoreTest, ForgetRemovesOneSubscribersRunsAndMailsAndNothingElse)
{
    struct Case {
        personal::Subscriber by;
        const char *value;
        int runs, skipped;
        QStringList left;
    };
    const QStringList all = {QStringLiteral("line0@example.sk"), QStringLiteral("line1@example.sk"),
                             QStringLiteral("line2@example.sk"), QStringLiteral("line3@example.sk"),
                             QStringLiteral("line4@example.sk")};
    const auto without = [&](int k) {
        QStringList l = all;
        l.removeAt(k);
        return l;
    };
    // By e-mail in another case: its runs, and the mails from that address (not
    // xline1's); by ID; by the desk's key; an address nobody has.
    const QList<Case> cases = {
        {personal::Subscriber::Email, "LINE1@Example.SK", 2, 2, without(1)},
        {personal::Subscriber::Id, "7002", 2, 0, without(2)},
        {personal::Subscriber::Key, "line1@example.sk", 2, 2, without(1)},
        {personal::Subscriber::Run, "line3@example.sk", 2, 0, without(3)}, // one of its runs
        {personal::Subscriber::Email, "nobody@example.sk", 0, 0, all},
    };
    for (const Case &c : cases) {
        // Each case needs the full set of rows, so it gets a database and a folder of its own.
        test::Target fresh(GetParam());
        Store store;
        ASSERT_TRUE(store.open(fresh.target(), true));
        test::TempFolder dir;
        Fill f;
        fill(store, dir.path(), &f);
        const QHash<QString, int> before = counts(store);
        QString value = QString::fromLatin1(c.value);
        // The number of a run is only known once it is stored, so the address in the case is
        // exchanged for it here. Naming one run must still remove both runs of its subscriber.
        if (c.by == personal::Subscriber::Run)
            store.database().run("SELECT MAX(run_id) FROM run WHERE email_key = ?", {value},
                                 [&](const SqlRow &row) { value = row.text(0); });
        personal::Removed r;
        ASSERT_TRUE(personal::forget(store, c.by, value, &r))
            << store.database().error().toStdString();
        EXPECT_EQ(r.runs, c.runs) << c.value;
        EXPECT_EQ(r.skipped, c.skipped) << c.value;
        // As many files as runs, because each run of the subscribers chosen here has its own file.
        // Subscriber 4, with the shared one, is not among the cases.
        EXPECT_EQ(r.files, c.runs) << c.value;
        expectRemoved(store, before, r);
        EXPECT_EQ(subscribersLeft(store), c.left) << c.value;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LiveStoreTest, testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &i) {
                             return i.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
