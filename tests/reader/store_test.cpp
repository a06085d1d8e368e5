// The store on both engines (SQLite, and PostgreSQL when NT_TEST_POSTGRES names a
// throwaway server, as tests/reader/with_postgres.py gives it): every run once,
// whatever is ingested twice, the router view that puts the one failing router of
// many subscribers, and the place where their loss starts, on top; the same answers
// from both; a file of the first schema version, and a store of version 5, brought to
// today's; added latency in the fleet.

#include "compose.h"

#include "judged.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"
#include "reader/render/render_find.h"
#include "reader/render/render_fleet.h"
#include "reader/render/render_hops.h"
#include "reader/render/svg_charts.h"
#include "reader/store/hop_view.h"
#include "reader/store/numbering.h"
#include "reader/store/schema_sql.h"
#include "reader/store/store.h"
#include "store_fixture.h"
#include "store_target.h"

#include "support/temp_folder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <tuple>

using namespace nt;
using namespace nt::reader;
using ReaderRun = nt::reader::Run;
using nt::test::ingest;
using nt::test::Target;

namespace {

using test::Target;

// The steps of a schema: each one's version and where it starts.
QList<std::pair<int, qsizetype>> schemaSteps(const QByteArray &schema)
{
    static const QRegularExpression step(QStringLiteral(R"(\n-- version (\d+):)"));
    QList<std::pair<int, qsizetype>> out;
    for (QRegularExpressionMatchIterator it = step.globalMatch(QString::fromLatin1(schema));
         it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.captured(1).toInt(), m.capturedStart()});
    }
    return out;
}

// The version a store is brought to: the schema's last step.
int newestVersion()
{
    return schemaSteps(kSqliteSchema).last().first;
}

using nt::test::ingest;
using nt::test::StoreTest;

// Subscribers behind one provider router 198.18.1.1; for two of them loss starts
// there, one sees a router that limits its ICMP answers, one line is fine.
QByteArray labLikeReport(int subscriber)
{
    test::RunPlan s;
    s.windows = subscriber % 2 == 0;
    s.subscriber.id = QString::number(5000 + subscriber);
    s.subscriber.email = QStringLiteral("user%1@example.sk").arg(subscriber);
    s.destination = QStringLiteral("198.18.3.2");
    const double lossAtRouter[] = {24, 0, 21, 0};
    const double lossAfter[] = {25, 0, 22, 0};
    s.hops = {{QStringLiteral("198.18.0.%1").arg(subscriber + 1), 0},
              {QStringLiteral("198.18.1.1"), lossAtRouter[subscriber % 4]},
              {QStringLiteral("198.18.2.1"), subscriber == 3 ? 60.0 : lossAfter[subscriber % 4]},
              {QStringLiteral("198.18.3.2"), lossAfter[subscriber % 4]}};
    return test::reportBytes(test::composeRun(s), s.windows);
}

TEST_P(StoreTest, IngestingTwiceChangesNothing)
{
    const QString path = target->target();
    QList<QByteArray> reports;
    for (int k = 0; k < 4; ++k)
        reports << labLikeReport(k);
    // A later report of subscriber 0 repeats its run, with a mail failure after it.
    reports << reports[0] + test::reportBytes(records::mailFailure(
                                {"SmtpError", "Login denied", "report e-mail"}));
    int added = 0;
    {
        Store store;
        ASSERT_TRUE(store.open(path, true)) << store.error().toStdString();
        EXPECT_EQ(ingest(store, reports, &added), 5);
        EXPECT_EQ(added, 4);
        EXPECT_EQ(store.runCount(), 4);
    }
    const QByteArray before = target->dump();
    ASSERT_FALSE(before.isEmpty());
    {
        Store store;
        ASSERT_TRUE(store.open(path, false));
        EXPECT_EQ(ingest(store, reports, &added), 5);
        EXPECT_EQ(added, 0);
    }
    EXPECT_EQ(target->dump(), before);
}

TEST_P(StoreTest, TheRouterWhereLossStartsComesFirst)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    QList<QByteArray> reports;
    for (int k = 0; k < 8; ++k)
        reports << labLikeReport(k);
    int added = 0;
    ingest(store, reports, &added);
    QList<HopSummary> hops;
    QList<LossPlace> places;
    ASSERT_TRUE(store.hops(&hops, &places)) << store.error().toStdString();
    ASSERT_GE(hops.size(), 3);
    const HopSummary &top = hops[0];
    EXPECT_EQ(top.address, "198.18.1.1");
    EXPECT_EQ(top.runs, 8);
    EXPECT_EQ(top.subscribers, 8);
    EXPECT_EQ(top.lossStartsHere, 4);
    EXPECT_EQ(top.measuredRuns, 8);
    EXPECT_EQ(top.lossyRuns, 4);
    EXPECT_EQ(top.losses, (QList<double>{0, 0, 0, 0, 21, 21, 24, 24}));
    EXPECT_EQ(*top.lossMax, 24);
    EXPECT_DOUBLE_EQ(*top.rttAvgMedian, 12.4);
    // The router that only limits its ICMP answers is never where loss starts.
    for (const HopSummary &h : hops) {
        if (h.address == u"198.18.2.1") {
            EXPECT_EQ(h.lossStartsHere, 0);
        }
    }
    // Each subscriber reaches it from a home router of its own: a place each.
    ASSERT_EQ(places.size(), 4);
    for (const LossPlace &p : places) {
        EXPECT_EQ(p.address, "198.18.1.1");
        EXPECT_TRUE(p.cleanAddress.startsWith(u"198.18.0."));
        EXPECT_EQ(p.runs, 1);
    }
}

// A provider router 198.18.1.1 that drops what it forwards: it answers its own pings,
// the hop after it loses. Its subscribers come from home routers of their own, some
// see the ICMP limit of a later router, one line is sound; one subscriber's first hop
// loses already.
TEST_P(StoreTest, ThePlaceWhereLossStartsIsOneLine)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    QList<QByteArray> reports;
    for (int k = 0; k < 6; ++k) {
        test::RunPlan s;
        s.windows = k % 2 == 1;
        s.subscriber.email = QStringLiteral("user%1@example.sk").arg(k);
        s.destination = QStringLiteral("198.18.3.2");
        const double after = k == 5 ? 0 : 18 + k;
        s.hops = {{QStringLiteral("198.18.0.%1").arg(k + 1), k == 4 ? 30.0 : 0},
                  {QStringLiteral("198.18.1.1"), k == 4 ? 30.0 : 0},
                  {QStringLiteral("198.18.2.1"), after},
                  {QStringLiteral("198.18.3.2"), after}};
        reports << test::reportBytes(test::composeRun(s), s.windows);
    }
    int added = 0;
    ingest(store, reports, &added);
    QList<HopSummary> hops;
    QList<LossPlace> places;
    ASSERT_TRUE(store.hops(&hops, &places)) << store.error().toStdString();
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[0].cleanAddress, "198.18.1.1");
    EXPECT_EQ(places[0].address, "198.18.2.1");
    EXPECT_EQ(places[0].runs, 4);
    EXPECT_EQ(places[0].subscribers, 4);
    EXPECT_EQ(places[0].losses, (QList<double>{18, 19, 20, 21}));
    EXPECT_EQ(*places[0].lossMax, 21);
    EXPECT_TRUE(places[1].cleanAddress.isEmpty());
    EXPECT_TRUE(places[1].fromPc);
    EXPECT_EQ(places[1].address, "198.18.0.5");
    // Both sides of the place lead the router list.
    ASSERT_GE(hops.size(), 2);
    EXPECT_EQ(hops[0].address, "198.18.2.1");
    EXPECT_EQ(hops[0].lossStartsHere, 4);
    EXPECT_EQ(hops[1].address, "198.18.1.1");
    EXPECT_EQ(hops[1].lossStartsAfter, 4);
    EXPECT_EQ(hops[1].lossStartsHere, 0);
}

// The place is the one each run's loss verdict found, judged with the spread of its
// series: a router that limits its own answers (40 % of its echoes) before the hop where
// loss starts is neither side of it, and ranks after both however much of its own
// answers it drops.
TEST_P(StoreTest, ThePlaceIsTheLossVerdictsOwn)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    QList<QByteArray> reports;
    for (int k = 0; k < 3; ++k) {
        test::RunPlan s;
        s.windows = k == 1;
        s.subscriber.email = QStringLiteral("user%1@example.sk").arg(k);
        s.destination = QStringLiteral("198.18.3.2");
        s.hops = {{QStringLiteral("198.18.0.1"), 0},
                  {QStringLiteral("198.18.1.1"), 40},
                  {QStringLiteral("198.18.2.1"), 10},
                  {QStringLiteral("198.18.3.2"), 11}};
        reports << test::reportBytes(test::composeRun(s), s.windows);
    }
    int added = 0;
    ingest(store, reports, &added);
    QList<HopSummary> hops;
    QList<LossPlace> places;
    ASSERT_TRUE(store.hops(&hops, &places, {}, nullptr, true)) << store.error().toStdString();
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].cleanAddress, "198.18.0.1");
    EXPECT_EQ(places[0].address, "198.18.2.1");
    EXPECT_EQ(places[0].runs, 3);
    QStringList order;
    for (const HopSummary &h : hops)
        order << h.address;
    EXPECT_EQ(order.mid(0, 2), (QStringList{"198.18.2.1", "198.18.0.1"}));
    EXPECT_GT(order.indexOf(QStringLiteral("198.18.1.1")), 1);
    // The router limiting its answers is no place with loss: its loss is counted apart.
    const HopSummary &limiting = hops[order.indexOf(QStringLiteral("198.18.1.1"))];
    EXPECT_EQ(std::tuple(limiting.measuredRuns, limiting.lossyRuns, limiting.limitingRuns),
              std::tuple(3, 0, 3));
    EXPECT_EQ(hops[0].lossyRuns, 3);
    EXPECT_TRUE(hopsText(hops, places, 3).contains(u"limits its answers in 3 run(s)"));

    // Without asking, hop 1 (the home router) is left out of the routers; the place
    // still names it.
    ASSERT_TRUE(store.hops(&hops, &places)) << store.error().toStdString();
    order.clear();
    for (const HopSummary &h : hops)
        order << h.address;
    EXPECT_EQ(order, (QStringList{"198.18.2.1", "198.18.1.1", "198.18.3.2"}));
    EXPECT_EQ(places.value(0).cleanAddress, "198.18.0.1");
}

TEST(Store, AMissingFileIsNotMadeByAQuery)
{
    test::TempFolder dir;
    Store missing;
    EXPECT_FALSE(missing.open(dir.file(QStringLiteral("none.sqlite")), false));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none.sqlite"))));
}

// Runs of the lab fixtures, as their reports hold them.
QList<QByteArray> fixtureReports()
{
    QList<QByteArray> out;
    for (const char *name : {"lab/bad-line", "lab/clean-line", "lab/servers-down", "sandbox"}) {
        QFile f(QStringLiteral(NT_TEST_SOURCE_DIR "/tests/reader/fixtures/%1/TEST_OUTPUT.txt")
                    .arg(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        out << f.readAll();
    }
    return out;
}

// A router that answers no ping is shown as such across runs, never as 100 % loss,
// and the hop after it is where loss starts when it does.
TEST_P(StoreTest, ARouterThatAnswersNoPingHasNoLossFigure)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    QList<QByteArray> reports;
    for (int k = 0; k < 3; ++k) {
        test::RunPlan s;
        s.windows = k == 1;
        s.subscriber.email = QStringLiteral("user%1@example.sk").arg(k);
        s.destination = QStringLiteral("198.18.3.2");
        const double loss = k == 2 ? 20 : 0;
        s.hops = {{QStringLiteral("198.18.0.%1").arg(k + 1), 0},
                  {QStringLiteral("198.18.1.1"), 100, true},
                  {QStringLiteral("198.18.2.1"), loss},
                  {QStringLiteral("198.18.3.2"), loss}};
        reports << test::reportBytes(test::composeRun(s), s.windows);
    }
    int added = 0;
    ingest(store, reports, &added);
    QList<HopSummary> hops;
    QList<LossPlace> places;
    ASSERT_TRUE(store.hops(&hops, &places)) << store.error().toStdString();
    ASSERT_EQ(places.size(), 1);
    // The router that answers no ping is not measured: the place reaches back past it.
    EXPECT_EQ(places[0].cleanAddress, "198.18.0.3");
    EXPECT_EQ(places[0].address, "198.18.2.1");
    const auto deaf = std::find_if(hops.begin(), hops.end(),
                                   [](const HopSummary &h) { return h.address == u"198.18.1.1"; });
    ASSERT_NE(deaf, hops.end());
    EXPECT_EQ(deaf->runs, 3);
    EXPECT_EQ(deaf->noReplyRuns, 3);
    EXPECT_EQ(deaf->measuredRuns, 0);
    EXPECT_TRUE(deaf->losses.isEmpty());
    EXPECT_FALSE(deaf->lossMax.has_value());
    const QString text = hopsText(hops, places, 3);
    const QStringList lines = text.split(u'\n');
    const QString row = lines.value(lines.indexOf(QRegularExpression(R"(^198\.18\.1\.1 .*)")));
    EXPECT_TRUE(row.endsWith(QStringLiteral("does not answer pings"))) << text.toStdString();
    EXPECT_FALSE(row.contains(QStringLiteral("100%"))) << row.toStdString();
    EXPECT_TRUE(hopsJson(hops).contains(
        R"({"address":"198.18.1.1","runs":3,"subscribers":3,"loss_starts_here":0,)"
        R"("measured_runs":0,"lossy_runs":0,"loss_median":null,"loss_p90":null,"loss_max":null,)"
        R"("losses":[],)"));
}

// Loads a store of an earlier program, from the text of its tables.
void load(const Target &t, Engine engine, const char *fixture)
{
    QFile dump(
        QStringLiteral(NT_TEST_SOURCE_DIR "/tests/reader/fixtures/%1").arg(QLatin1String(fixture)));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly)) << fixture;
    QByteArray sql = dump.readAll();
    sql.replace("PRAGMA foreign_keys=OFF;", ""); // SQLite's own; PostgreSQL takes the rest
    QString error;
    const std::unique_ptr<Database> db = engine == Engine::Sqlite
                                             ? openSqlite(t.target(), true, &error)
                                             : openPostgres(t.target(), &error);
    ASSERT_TRUE(db && db->script(sql)) << (db ? db->error() : error).toStdString();
}

// A store written before the place where loss starts was kept per run: it is read,
// and gets the new columns filled from what it holds.
TEST_P(StoreTest, AStoreOfTheEarlierShapeIsCarriedOver)
{
    load(*target, GetParam(), "store_without_pairs.sql");
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "first opening" : "again");
        Store store;
        ASSERT_TRUE(store.open(target->target(), false)) << store.error().toStdString();
        QList<HopSummary> hops;
        QList<LossPlace> places;
        ASSERT_TRUE(store.hops(&hops, &places, {}, nullptr, true)) << store.error().toStdString();
        ASSERT_EQ(places.size(), 1);
        EXPECT_EQ(places[0].cleanAddress, "198.18.1.1");
        EXPECT_EQ(places[0].address, "198.18.2.1");
        EXPECT_EQ(places[0].losses, QList<double>{22});
        ASSERT_EQ(hops.size(), 4);
        EXPECT_EQ(hops[0].address, "198.18.2.1");
        EXPECT_EQ(hops[1].address, "198.18.1.1");
        EXPECT_EQ(hops[3].address, "198.18.3.2");
        EXPECT_EQ(hops[3].noReplyRuns, 1);
        EXPECT_TRUE(hops[3].losses.isEmpty());
    }
    // New runs go in beside the old one.
    Store store;
    ASSERT_TRUE(store.open(target->target(), false));
    int added = 0;
    EXPECT_EQ(ingest(store, {labLikeReport(0)}, &added), 1);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(store.runCount(), 2);
}

// A store made with the loss-start columns but before versions were kept (by the
// program between the two) is taken as version 2: nothing is added twice.
TEST_P(StoreTest, AnUnversionedStoreWithTheLossStartColumnsIsAtVersionTwo)
{
    load(*target, GetParam(), "store_without_pairs.sql");
    {
        QString error;
        const std::unique_ptr<Database> db = GetParam() == Engine::Sqlite
                                                 ? openSqlite(target->target(), false, &error)
                                                 : openPostgres(target->target(), &error);
        ASSERT_TRUE(db && db->script("ALTER TABLE verdict ADD COLUMN clean_hop_number INTEGER;"
                                     "ALTER TABLE verdict ADD COLUMN clean_address TEXT;"
                                     "ALTER TABLE hop ADD COLUMN no_reply SMALLINT NOT NULL "
                                     "DEFAULT 0;"));
    }
    Store store;
    ASSERT_TRUE(store.open(target->target(), false)) << store.error().toStdString();
    EXPECT_EQ(store.schemaVersion(), newestVersion());
    EXPECT_EQ(store.runCount(), 1);
}

// A store written by the program before the schema had versions (a dump of the file
// it made from the fixtures) is brought to today's version, keeps every run, and
// knows them as stored.
TEST_P(StoreTest, AStoreOfTheFirstVersionIsBroughtToToday)
{
    load(*target, GetParam(), "store/runs-v1.sql");
    Store store;
    ASSERT_TRUE(store.open(target->target(), false)) << store.error().toStdString();
    EXPECT_EQ(store.schemaVersion(), newestVersion());
    EXPECT_EQ(store.runCount(), 4);
    const QByteArray before = target->dump();
    int added = 0;
    EXPECT_EQ(ingest(store, fixtureReports(), &added), 4);
    EXPECT_EQ(added, 0);
    QList<HopSummary> hops;
    QList<LossPlace> places;
    ASSERT_TRUE(store.hops(&hops, &places)) << store.error().toStdString();
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].address, "198.18.4.10");
    EXPECT_EQ(places[0].cleanAddress, "198.18.3.2");
    // Each run's access router, found from its hops for the runs stored before, as a
    // fresh store finds it.
    Fleet migrated, fresh;
    ASSERT_TRUE(store.fleet(QString(), &migrated));
    {
        Target t(GetParam());
        Store other;
        ASSERT_TRUE(other.open(t.target(), true));
        ingest(other, fixtureReports(), &added);
        ASSERT_TRUE(other.fleet(QString(), &fresh));
    }
    ASSERT_EQ(migrated.access.size(), fresh.access.size());
    ASSERT_FALSE(migrated.access.isEmpty());
    for (qsizetype k = 0; k < fresh.access.size(); ++k)
        EXPECT_EQ(std::tie(migrated.access[k].address, migrated.access[k].runs),
                  std::tie(fresh.access[k].address, fresh.access[k].runs));
    // Opened again: nothing more to do.
    Store again;
    ASSERT_TRUE(again.open(target->target(), false));
    EXPECT_EQ(target->dump(), before);
}

TEST_P(StoreTest, AStoreOfANewerProgramIsLeftAlone)
{
    {
        Store store;
        ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    }
    {
        QString error;
        const std::unique_ptr<Database> db = GetParam() == Engine::Sqlite
                                                 ? openSqlite(target->target(), false, &error)
                                                 : openPostgres(target->target(), &error);
        ASSERT_TRUE(db && db->run("UPDATE schema_version SET version = 99", {}));
    }
    Store store;
    EXPECT_FALSE(store.open(target->target(), false));
    EXPECT_TRUE(store.error().contains(u"schema version 99")) << store.error().toStdString();
}

// The mark of a mailbox moves with the runs it stores, only forward while the
// mailbox keeps its UIDVALIDITY, and starts again under a new one.
TEST_P(StoreTest, TheMailboxMarkMovesWithItsRuns)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    const QString box = QStringLiteral("imaps://localhost:993/INBOX");
    MailboxMark mark;
    ASSERT_TRUE(store.mailboxMark(box, &mark));
    EXPECT_EQ(mark.uidvalidity, 0);
    QList<ReaderRun> runs;
    readReport(
        QStringLiteral("TEST_OUTPUT.txt"), labLikeReport(0), nt::test::judged(),
        [&](ReaderRun &&r) { runs << std::move(r); }, [](const Message &) {});
    struct Case {
        std::int64_t uidvalidity, uid, wantUidvalidity, wantUid;
    };
    for (const Case &c :
         {Case{7, 12, 7, 12}, Case{7, 9, 7, 12}, Case{7, 30, 7, 30}, Case{8, 3, 8, 3}}) {
        const MailboxMark next{box, c.uidvalidity, c.uid};
        int added = -1;
        ASSERT_TRUE(store.add(runs, &added, &next)) << store.error().toStdString();
        EXPECT_EQ(added, c.uidvalidity == 7 && c.uid == 12 ? 1 : 0);
        ASSERT_TRUE(store.mailboxMark(box, &mark));
        EXPECT_EQ(mark.uidvalidity, c.wantUidvalidity);
        EXPECT_EQ(mark.lastUid, c.wantUid);
    }
    EXPECT_EQ(store.runCount(), 1);
}

// The messages that gave no run: kept once with the mark, listed until handled, a UID
// that stands for several marked only with its mailbox named, and a message read
// again under a new UIDVALIDITY known by its Message-ID.
TEST_P(StoreTest, SkippedMessagesWaitUntilHandled)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    const QString inbox = QStringLiteral("imaps://localhost:993/INBOX");
    const QString other = QStringLiteral("imaps://localhost:993/Support");
    const auto skipped = [](const QString &box, std::int64_t uidvalidity, std::int64_t uid,
                            const char *id) {
        SkippedMessage s;
        s.mailbox = box;
        s.uidvalidity = uidvalidity;
        s.uid = uid;
        s.from = QStringLiteral("Ján <jan@example.sk>");
        s.subject = QStringLiteral("Otázka");
        s.why = QStringLiteral("no report");
        s.messageId = QString::fromLatin1(id);
        return s;
    };
    int added = -1;
    const MailboxMark mark{inbox, 7, 12};
    const QList<SkippedMessage> first = {skipped(inbox, 7, 5, "<a@x>"),
                                         skipped(inbox, 7, 9, "<b@x>")};
    ASSERT_TRUE(store.add({}, &added, &mark, first)) << store.error().toStdString();
    ASSERT_TRUE(store.add({}, &added, &mark, first)); // a second desk: kept once
    ASSERT_TRUE(store.add({}, &added, nullptr, {skipped(other, 3, 5, "")}));
    QList<SkippedMessage> waiting;
    ASSERT_TRUE(store.skippedMessages({}, false, &waiting));
    EXPECT_EQ(waiting.size(), 3);
    ASSERT_TRUE(store.skippedMessages(inbox, false, &waiting));
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_EQ(waiting[0].subject, QStringLiteral("Otázka"));
    EXPECT_FALSE(waiting[0].skippedAt.isEmpty());

    QList<SkippedMessage> found;
    ASSERT_TRUE(store.markHandled({}, 5, &found)); // two mailboxes: nothing marked
    EXPECT_EQ(found.size(), 2);
    ASSERT_TRUE(store.skippedMessages({}, false, &waiting));
    EXPECT_EQ(waiting.size(), 3);
    ASSERT_TRUE(store.markHandled(inbox, 5, &found));
    ASSERT_EQ(found.size(), 1);
    EXPECT_FALSE(found[0].handledAt.isEmpty());
    ASSERT_TRUE(store.markHandled(inbox, 5, &found));
    EXPECT_TRUE(found.isEmpty()); // handled already
    ASSERT_TRUE(store.skippedMessages({}, false, &waiting));
    EXPECT_EQ(waiting.size(), 2);

    // The mailbox restored: the handled message stays handled, each keeps one row.
    const MailboxMark restored{inbox, 8, 2};
    ASSERT_TRUE(store.add({}, &added, &restored,
                          {skipped(inbox, 8, 1, "<a@x>"), skipped(inbox, 8, 2, "<b@x>")}));
    QList<SkippedMessage> all;
    ASSERT_TRUE(store.skippedMessages(inbox, true, &all));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].uidvalidity, 8);
    EXPECT_EQ(all[0].uid, 1);
    EXPECT_FALSE(all[0].handledAt.isEmpty());
    EXPECT_TRUE(all[1].handledAt.isEmpty());
}

// Runs for the fleet's tables: subscribers 0-9, the first five on 1 December, the
// rest (and a second run of subscriber 0) on 2 December. Home router, access router
// (198.18.10.1 for even runs, .2 for odd ones; silent in run 9, so its access router
// is not known), core 198.18.20.1, server 198.18.30.1. Loss starts at the core in
// runs 1, 3, 5 and 10, at the server in run 7. Received: UP 10 + k, DOWN 50 + 5 k.
// With `gap`, a third run of subscriber 0 on 4 December, after a day without runs.
QList<QByteArray> fleetReports(bool gap = false)
{
    QList<QByteArray> out;
    for (int k = 0; k <= (gap ? 11 : 10); ++k) {
        test::RunPlan s;
        s.windows = k % 2 == 0;
        s.subscriber.id = QString::number(6000 + k % 10);
        s.subscriber.email = QStringLiteral("user%1@example.sk").arg(k % 10);
        s.start = QStringLiteral("2026-12-0%1 08:00:%2.000000")
                      .arg(k < 5    ? 1
                           : k < 11 ? 2
                                    : 4)
                      .arg(k, 2, 10, QLatin1Char('0'));
        s.destination = QStringLiteral("198.18.30.1");
        const bool core = k == 1 || k == 3 || k == 5 || k == 10 || k == 11;
        s.hops = {{QStringLiteral("192.168.1.1"), 0},
                  {k == 9 ? QString() : QStringLiteral("198.18.10.%1").arg(1 + k % 2), 0},
                  {QStringLiteral("198.18.20.1"), core ? 20.0 : 0},
                  {QStringLiteral("198.18.30.1"), core     ? 20.0
                                                  : k == 7 ? 12.0
                                                           : 0}};
        s.receiverMbps = {10.0 + k, 50.0 + 5 * k, 90.0, 90.0};
        out << test::reportBytes(test::composeRun(s), s.windows);
    }
    return out;
}

TEST_P(StoreTest, TheFleetTables)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    int added = 0;
    ingest(store, fleetReports(), &added);
    Fleet f;
    ASSERT_TRUE(store.fleet(QString(), &f)) << store.error().toStdString();
    EXPECT_EQ(f.runs, 11);
    EXPECT_EQ(f.subscribers, 10);
    EXPECT_EQ(f.first, "2026-12-01 08:00:00.000000");
    EXPECT_EQ(f.last, "2026-12-02 08:00:10.000000");

    struct Place {
        QString day, clean, address;
        int runs, subscribers, crossed;
        bool operator==(const Place &) const = default;
    };
    const auto places = [](const QList<LossStartDay> &rows) {
        QList<Place> out;
        for (const LossStartDay &d : rows)
            out.append({d.day, d.cleanAddress, d.address, d.runs, d.subscribers, d.crossed});
        return out;
    };
    EXPECT_EQ(places(f.lossStarts),
              (QList<Place>{{"2026-12-01", "198.18.10.2", "198.18.20.1", 2, 2, 5},
                            {"2026-12-02", "198.18.10.1", "198.18.20.1", 1, 1, 6},
                            {"2026-12-02", "198.18.10.2", "198.18.20.1", 1, 1, 6},
                            {"2026-12-02", "198.18.20.1", "198.18.30.1", 1, 1, 6}}));
    EXPECT_EQ(places(f.lossPlaces), (QList<Place>{{"", "198.18.10.2", "198.18.20.1", 3, 3, 10},
                                                  {"", "198.18.10.1", "198.18.20.1", 1, 1, 10},
                                                  {"", "198.18.20.1", "198.18.30.1", 1, 1, 10}}));
    EXPECT_EQ(f.lossPlaces[0].days, 2);

    // Percentiles by nearest rank: the value at rank ceil(q n).
    ASSERT_EQ(f.access.size(), 2);
    const AccessRouter &even = f.access[0], &odd = f.access[1];
    EXPECT_EQ(std::tie(even.address, even.runs, even.subscribers),
              std::tuple(QStringLiteral("198.18.10.1"), 6, 5));
    EXPECT_EQ(std::tuple(even.down.runs, *even.down.p10, *even.down.p50, *even.down.p90),
              std::tuple(6, 50.0, 70.0, 100.0));
    EXPECT_EQ(std::tuple(even.up.runs, *even.up.p10, *even.up.p50, *even.up.p90),
              std::tuple(6, 10.0, 14.0, 20.0));
    EXPECT_EQ(std::tie(odd.address, odd.runs), std::tuple(QStringLiteral("198.18.10.2"), 4));
    EXPECT_EQ(std::tuple(*odd.down.p10, *odd.down.p50, *odd.down.p90),
              std::tuple(55.0, 65.0, 85.0));
    // A silent access router is not known: the core router after it is no access router,
    // also where the run was stored keeping that one as its access router.
    EXPECT_EQ(odd.down.runs, 4);
    {
        QString error;
        const std::unique_ptr<Database> db = GetParam() == Engine::Sqlite
                                                 ? openSqlite(target->target(), false, &error)
                                                 : openPostgres(target->target(), &error);
        ASSERT_TRUE(db && db->run("UPDATE run SET access_address = '198.18.20.1' WHERE "
                                  "access_address IS NULL",
                                  {}))
            << (db ? db->error() : error).toStdString();
        Fleet before;
        ASSERT_TRUE(store.fleet(QString(), &before)) << store.error().toStdString();
        ASSERT_EQ(before.access.size(), 2);
        EXPECT_EQ(before.access[1].runs, 4);
    }

    // The runs with a fault by day, of the fleet and of each access router: run 9 (behind
    // an unknown router) counts for its day alone.
    struct Day {
        QString day, address;
        int runs, faulty;
        bool operator==(const Day &) const = default;
    };
    const auto days = [](const QList<FaultDay> &rows) {
        QList<Day> out;
        for (const FaultDay &d : rows)
            out.append({d.day, d.address, d.runs, d.faulty});
        return out;
    };
    EXPECT_EQ(days(f.days), (QList<Day>{{"2026-12-01", "", 5, 2}, {"2026-12-02", "", 6, 3}}));
    EXPECT_EQ(days(f.accessDays), (QList<Day>{{"2026-12-01", "198.18.10.1", 3, 0},
                                              {"2026-12-02", "198.18.10.1", 3, 1},
                                              {"2026-12-01", "198.18.10.2", 2, 2},
                                              {"2026-12-02", "198.18.10.2", 2, 2}}));
    EXPECT_EQ(f.faultLines, 5);

    // One line per subscriber, its gravest run; the latest first between equals.
    QStringList worst;
    for (const WorstLine &w : f.worst)
        worst << w.email + u' ' + w.startTime.left(10);
    EXPECT_EQ(worst, (QStringList{"user0@example.sk 2026-12-02", "user7@example.sk 2026-12-02",
                                  "user5@example.sk 2026-12-02", "user3@example.sk 2026-12-01",
                                  "user1@example.sk 2026-12-01"}));
    ASSERT_FALSE(f.worst.isEmpty());
    EXPECT_EQ(f.worst[0].score, 3);
    EXPECT_TRUE(f.worst[0].faults.value(0).startsWith(u"loss starts between hop 2 (198.18.10.1)"))
        << f.worst[0].faults.join(u'|').toStdString();

    // The router view counts subscriber 0's two runs as one subscriber too.
    QList<HopSummary> hops;
    QList<LossPlace> lossPlaces;
    ASSERT_TRUE(store.hops(&hops, &lossPlaces));
    const auto coreHop = std::find_if(
        hops.begin(), hops.end(), [](const HopSummary &h) { return h.address == u"198.18.20.1"; });
    ASSERT_NE(coreHop, hops.end());
    EXPECT_EQ(std::tie(coreHop->runs, coreHop->subscribers), std::tuple(11, 10));

    // Since a day: that day's runs only.
    ASSERT_TRUE(store.fleet(QStringLiteral("2026-12-02"), &f));
    EXPECT_EQ(f.runs, 6);
    EXPECT_EQ(f.lossPlaces.size(), 3);
    EXPECT_EQ(f.lossPlaces[0].runs, 1);
    EXPECT_EQ(f.worst.size(), 3);
}

// A day without runs (3 December) is a gap in the fleet's day charts, not a zero: each
// line stops before it and starts again after it.
TEST_P(StoreTest, ADayWithoutRunsIsAGapInTheCharts)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    int added = 0;
    ingest(store, fleetReports(true), &added);
    Fleet f;
    ASSERT_TRUE(store.fleet(QString(), &f)) << store.error().toStdString();
    QStringList days;
    for (const FaultDay &d : f.days)
        days << d.day;
    EXPECT_EQ(days, (QStringList{"2026-12-01", "2026-12-02", "2026-12-04"}));
    const QString page = QString::fromUtf8(fleetHtml(f, QStringLiteral("desk.db")));
    static const QRegularExpression polyline(QStringLiteral("<polyline points=\"([^\"]*)\""));
    for (const char *chart : {"loss-starts", "fault-rate"}) {
        const qsizetype from = page.indexOf(QStringLiteral("data-chart=\"%1\"").arg(chart));
        ASSERT_GE(from, 0) << chart;
        const QString svg = page.mid(from, page.indexOf(u"</svg>", from) - from);
        int lines = 0;
        for (const QRegularExpressionMatch &m : polyline.globalMatch(svg)) {
            ++lines;
            // 1 and 2 December: the line of a place ends there; 4 December is a dot.
            EXPECT_EQ(m.captured(1).split(u' ').size(), 2)
                << chart << " " << m.captured(1).toStdString();
        }
        EXPECT_GT(lines, 0) << chart;
    }
    // The tables keep the day as a column of its own, without a figure.
    EXPECT_TRUE(fleetText(f).contains(u"\nall runs           40%   50%     -  100%\n"))
        << fleetText(f).toStdString();
    EXPECT_TRUE(page.contains(u"<th title=\"2026-12-03\">03</th>"));
    // Each worst line with the command that opens its run's page.
    ASSERT_FALSE(f.worst.isEmpty());
    EXPECT_TRUE(page.contains(
        QStringLiteral("network-test-report page %1 --db desk.db").arg(f.worst[0].runKey)));
}

// The router chart of many routers has its scale at the top as well as at the bottom;
// a short one at the bottom alone.
TEST(Store, ALongRouterChartHasItsScaleAtTheTopToo)
{
    for (const int routers : {kTopAxisRows, kTopAxisRows + 1}) {
        QList<HopSummary> hops(routers);
        for (int k = 0; k < routers; ++k)
            hops[k].address = QStringLiteral("198.18.9.%1").arg(k + 1);
        EXPECT_EQ(hopDistributionChart(hops).count(u">100%</text>"), routers > kTopAxisRows ? 2 : 1)
            << routers;
    }
}

// hops over a period: the runs that started at its start or later, chosen as the
// fleet chooses them, give what a store of those runs alone gives, figure for figure.
TEST_P(StoreTest, HopsOverAPeriodAreThoseOfItsRunsAlone)
{
    const QList<QByteArray> reports = fleetReports();
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    int added = 0;
    ingest(store, reports, &added);
    struct Case {
        QString since;
        int runs;
    };
    for (const Case &c :
         {Case{QStringLiteral("2026-12-02"), 6}, Case{QStringLiteral("2026-12-02 08:00:07"), 4},
          Case{QStringLiteral("2026-12-01 08:00:04"), 7}, Case{QStringLiteral("2026-12-03"), 0}}) {
        QList<QByteArray> of; // fleetReports()'s runs that started then or later
        for (int k = 0; k < int(reports.size()); ++k) {
            const QString start = QStringLiteral("2026-12-0%1 08:00:%2.000000")
                                      .arg(k < 5 ? 1 : 2)
                                      .arg(k, 2, 10, QLatin1Char('0'));
            if (start >= c.since)
                of << reports[k];
        }
        ASSERT_EQ(of.size(), c.runs) << c.since.toStdString();
        Target alone(GetParam());
        ASSERT_TRUE(alone.error().isEmpty()) << alone.error().toStdString();
        Store only;
        ASSERT_TRUE(only.open(alone.target(), true)) << only.error().toStdString();
        ingest(only, of, &added);

        QList<HopSummary> hops, want;
        QList<LossPlace> places, wantPlaces;
        int runs = -1, wantRuns = -1;
        ASSERT_TRUE(store.hops(&hops, &places, c.since, &runs)) << store.error().toStdString();
        ASSERT_TRUE(only.hops(&want, &wantPlaces, {}, &wantRuns)) << only.error().toStdString();
        EXPECT_EQ(runs, c.runs) << c.since.toStdString();
        EXPECT_EQ(wantRuns, c.runs);
        EXPECT_EQ(hopsText(hops, places, runs), hopsText(want, wantPlaces, wantRuns))
            << c.since.toStdString();
        EXPECT_EQ(hopsJson(hops), hopsJson(want)) << c.since.toStdString();
    }
    // Without a period, every stored run; the page and the text say which were read.
    QList<HopSummary> hops;
    QList<LossPlace> places;
    int runs = -1;
    ASSERT_TRUE(store.hops(&hops, &places, {}, &runs));
    EXPECT_EQ(runs, 11);
    EXPECT_TRUE(
        hopsText(hops, places, runs).startsWith(u"Where loss starts, across 11 stored run(s): "));
    ASSERT_TRUE(store.hops(&hops, &places, QStringLiteral("2026-12-02"), &runs));
    EXPECT_TRUE(hopsText(hops, places, runs, QStringLiteral("2026-12-02"))
                    .startsWith(u"Where loss starts, across 6 stored run(s) started since "
                                u"2026-12-02: 3 place(s)"));
    EXPECT_TRUE(hopsHtml(hops, places, runs, QStringLiteral("2026-12-02"))
                    .contains("<p>6 stored run(s) started since 2026-12-02.</p>"));
}

// Runs with the latency series: k = 0-5 behind the access router 198.18.10.1 (even k)
// or .2 (odd k), UP adding 10 (k + 1) ms and DOWN k ms; run 6 (behind .1) without the
// series.
QList<QByteArray> latencyReports()
{
    QList<QByteArray> out;
    for (int k = 0; k <= 6; ++k) {
        test::RunPlan s;
        s.windows = k % 2 == 1;
        s.subscriber.email = QStringLiteral("late%1@example.sk").arg(k);
        s.start = QStringLiteral("2026-12-03 09:00:%1.000000").arg(k, 2, 10, QLatin1Char('0'));
        s.hops = {{QStringLiteral("192.168.1.1")},
                  {QStringLiteral("198.18.10.%1").arg(1 + k % 2)},
                  {QStringLiteral("8.8.8.8")}};
        if (k < 6) {
            s.latency = test::LatencyPlan{};
            s.latency->loadedMs = {11.0 + 10 * (k + 1), 11.0 + k, 11.0, std::nullopt};
        }
        out << test::reportBytes(test::composeRun(s), s.windows);
    }
    return out;
}

// The added latency of each direction, stored with its run, in percentiles per access
// router; the fleet of a store without it shows none of it.
TEST_P(StoreTest, TheFleetsAddedLatencyPerAccessRouter)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    int added = 0;
    ingest(store, fleetReports(), &added);
    Fleet f;
    ASSERT_TRUE(store.fleet(QString(), &f));
    EXPECT_FALSE(f.latency);
    EXPECT_FALSE(fleetText(f).contains(u"latency"));
    EXPECT_FALSE(fleetJson(f).contains("latency"));
    EXPECT_FALSE(fleetCsv(f).contains("added_"));
    EXPECT_FALSE(fleetHtml(f).contains("atency"));

    ingest(store, latencyReports(), &added);
    ASSERT_TRUE(store.fleet(QStringLiteral("2026-12-03"), &f)) << store.error().toStdString();
    EXPECT_TRUE(f.latency);
    ASSERT_EQ(f.access.size(), 2);
    const auto figures = [](const RatePercentiles &p) {
        return std::tuple(p.runs, p.p10.value_or(-1), p.p50.value_or(-1), p.p90.value_or(-1));
    };
    const AccessRouter &even = f.access[0], &odd = f.access[1];
    EXPECT_EQ(even.address, "198.18.10.1");
    EXPECT_EQ(figures(even.addedLatency[0]), std::tuple(3, 10.0, 30.0, 50.0));
    EXPECT_EQ(figures(even.addedLatency[1]), std::tuple(3, 0.0, 2.0, 4.0));
    EXPECT_EQ(figures(even.addedLatency[2]), std::tuple(3, 0.0, 0.0, 0.0));
    EXPECT_EQ(figures(even.addedLatency[3]), std::tuple(0, -1.0, -1.0, -1.0)); // failed
    EXPECT_EQ(figures(odd.addedLatency[0]), std::tuple(3, 20.0, 40.0, 60.0));
    EXPECT_TRUE(
        fleetText(f).contains(u"198.18.10.2      20/40/60 (3)           1/3/5 (3)           "
                              u"   0/0/0 (3)              -\n"))
        << fleetText(f).toStdString();
    EXPECT_TRUE(fleetJson(f).contains(
        R"("added_latency_ms":{"UP":{"runs":3,"p10":20.0,"p50":40.0,"p90":60.0},)"))
        << fleetJson(f).toStdString();
    EXPECT_TRUE(fleetCsv(f).contains(",added_bb_down_p90\r\n"));
    EXPECT_TRUE(fleetCsv(f).contains(",10,30,50,0,2,4,0,0,0,,,\r\n")) << fleetCsv(f).toStdString();
    EXPECT_TRUE(fleetHtml(f).contains("<h2>Added latency under load per access router</h2>"));
}

// The schema's steps up to `version`, as the program of that version ran them, and the
// version it wrote down.
QByteArray schemaUpTo(Engine engine, int version)
{
    const QByteArray all(engine == Engine::Sqlite ? kSqliteSchema : kPostgresSchema);
    // The first step after it, whatever its number.
    qsizetype next = -1;
    for (const auto &[v, at] : schemaSteps(all)) {
        if (v > version) {
            next = at;
            break;
        }
    }
    return (next < 0 ? all : all.left(next)) +
           ";\nCREATE TABLE schema_version (version INTEGER NOT NULL);\n"
           "INSERT INTO schema_version (version) VALUES (" +
           QByteArray::number(version) + ")";
}

// A store of version 5 holding the rows of a store of today's: its child tables name
// each run by its key, where today's name it by its number. Each column after the key
// as i (an integer), r (a real) or t (a text).
void writeVersionFive(const Target &today, const Target &old, Engine engine)
{
    const QList<std::pair<QByteArray, QByteArray>> tables = {
        {"run", "source_path:t first_line:i last_line:i subscriber_id:t email:t name:t phone:t "
                "start_time:t total_time:t complete:i public_address:t trace_destination:t "
                "trace_reached:i bytes_in:i bytes_out:i discards_in:i discards_out:i "
                "errors_in:i errors_out:i access_address:t"},
        {"hop", "hop_number:i address:t silent:i sent:i received:i loss_percent:r rtt_min_ms:r "
                "rtt_avg_ms:r rtt_max_ms:r no_reply:i"},
        {"throughput", "label:t present:i failed:i sender_mbps:r receiver_mbps:r "
                       "retransmissions:i failure:t added_latency_ms:r"},
        {"stage_failure", "seq:i stage:t description:t report_line:i"},
        {"verdict", "seq:i code:t severity:t text:t hop_number:i address:t clean_hop_number:i "
                    "clean_address:t"}};
    QString error;
    const auto open = [&](const Target &t) {
        return engine == Engine::Sqlite ? openSqlite(t.target(), true, &error)
                                        : openPostgres(t.target(), &error);
    };
    const std::unique_ptr<Database> from = open(today), to = open(old);
    ASSERT_TRUE(from && to) << error.toStdString();
    ASSERT_TRUE(to->script(schemaUpTo(engine, 5))) << to->error().toStdString();
    ASSERT_TRUE(to->begin());
    for (const auto &[table, columns] : tables) {
        QList<QByteArray> names;
        QByteArray kinds, marks = "?";
        for (const QByteArray &c : columns.split(' ')) {
            names << c.left(c.size() - 2);
            kinds += c.back();
            marks += ", ?";
        }
        const QByteArray select = "SELECT r.run_key, t." + names.join(", t.") + " FROM " + table +
                                  " t JOIN run r ON r.run_id = t.run_id";
        QList<QList<SqlValue>> rows;
        ASSERT_TRUE(from->run(select, {}, [&](const SqlRow &r) {
            QList<SqlValue> row = {r.text(0)};
            for (int c = 1; c <= kinds.size(); ++c) {
                const char kind = kinds[c - 1];
                row << (r.isNull(c)   ? SqlValue()
                        : kind == 'i' ? SqlValue(r.integer(c))
                        : kind == 'r' ? SqlValue(r.real(c))
                                      : SqlValue(r.text(c)));
            }
            rows << row;
        })) << from->error().toStdString();
        const QByteArray insert =
            "INSERT INTO " + table + " (run_key, " + names.join(", ") + ") VALUES (" + marks + ")";
        for (const QList<SqlValue> &row : std::as_const(rows))
            ASSERT_TRUE(to->run(insert, row)) << to->error().toStdString();
    }
    ASSERT_TRUE(to->commit());
}

// Everything hops and fleet show of a store, in every form.
QByteArray answers(Store &store)
{
    QList<HopSummary> hops;
    QList<LossPlace> places;
    Fleet all, since;
    EXPECT_TRUE(store.hops(&hops, &places)) << store.error().toStdString();
    EXPECT_TRUE(store.fleet(QString(), &all)) << store.error().toStdString();
    EXPECT_TRUE(store.fleet(QStringLiteral("2026-12-02"), &since)) << store.error().toStdString();
    const int runs = store.runCount();
    return hopsText(hops, places, runs).toUtf8() + hopsJson(hops) + hopsHtml(hops, places, runs) +
           fleetText(all).toUtf8() + fleetJson(all) + fleetCsv(all) + fleetHtml(all) +
           fleetText(since).toUtf8() + fleetJson(since);
}

// A store of version 5 brought to today's (each run numbered, its rows keyed by the
// number) answers hops and fleet as a store of today's with the same runs, and knows
// its runs as stored.
TEST_P(StoreTest, AStoreOfVersionFiveIsBroughtToToday)
{
    QList<QByteArray> reports = fixtureReports();
    for (int k = 0; k < 12; ++k)
        reports << labLikeReport(k);
    reports << fleetReports() << latencyReports();
    Target today(GetParam());
    ASSERT_TRUE(today.error().isEmpty()) << today.error().toStdString();
    QByteArray expected;
    {
        Store store;
        ASSERT_TRUE(store.open(today.target(), true)) << store.error().toStdString();
        int added = 0;
        ingest(store, reports, &added);
        expected = answers(store);
    }
    writeVersionFive(today, *target, GetParam());
    {
        Store store;
        ASSERT_TRUE(store.open(target->target(), false)) << store.error().toStdString();
        EXPECT_EQ(store.schemaVersion(), newestVersion());
        const QByteArray got = answers(store);
        EXPECT_TRUE(expected.contains("198.18.20.1"));
        EXPECT_TRUE(got == expected) << got.left(4000).toStdString();
        int added = -1;
        EXPECT_EQ(ingest(store, reports, &added), reports.size());
        EXPECT_EQ(added, 0);
    }
    const QByteArray before = target->dump();
    Store again;
    ASSERT_TRUE(again.open(target->target(), false));
    EXPECT_EQ(target->dump(), before);
    // A new run gets a number of its own beside the old ones.
    int added = 0;
    EXPECT_EQ(ingest(again, {labLikeReport(40)}, &added), 1);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(again.runCount(), 1 + int(reports.size()));
    Fleet f;
    ASSERT_TRUE(again.fleet(QString(), &f)) << again.error().toStdString();
    EXPECT_EQ(f.runs, 1 + int(reports.size()));
}

// Runs found by their numbers, whether the numbers come close together or with wide
// gaps between them.
TEST(Store, RunsAreFoundByTheirNumbers)
{
    for (const std::int64_t step : {1, 3, 1000000}) {
        SCOPED_TRACE(step);
        RunIndex runs;
        for (int k = 0; k < 500; ++k)
            runs.add(7 + (499 - k) * step);
        runs.index();
        EXPECT_EQ(runs.size(), 500);
        for (int k = 0; k < 500; ++k)
            EXPECT_EQ(runs.find(7 + (499 - k) * step), k);
        EXPECT_EQ(runs.find(6), -1);
        EXPECT_EQ(runs.find(7 + 500 * step), -1);
        if (step > 1) {
            EXPECT_EQ(runs.find(8), -1);
        }
    }
    RunIndex none;
    none.index();
    EXPECT_EQ(none.find(1), -1);
}

// The same runs in SQLite and in PostgreSQL give the same router view, figure for
// figure.
TEST(Store, BothEnginesGiveTheSameAnswers)
{
    if (Target::server().isEmpty())
        GTEST_SKIP() << "no PostgreSQL server (tests/reader/with_postgres.py starts one)";
    QList<QByteArray> reports = fixtureReports();
    for (int k = 0; k < 12; ++k)
        reports << labLikeReport(k);
    reports << fleetReports() << latencyReports();
    QList<QList<HopSummary>> hops(2);
    QList<QList<LossPlace>> places(2);
    QList<Fleet> fleets(2);
    for (const Engine engine : {Engine::Sqlite, Engine::Postgres}) {
        Target t(engine);
        Store store;
        ASSERT_TRUE(store.open(t.target(), true)) << store.error().toStdString();
        int added = 0;
        ingest(store, reports, &added);
        const int k = engine == Engine::Sqlite ? 0 : 1;
        ASSERT_TRUE(store.hops(&hops[k], &places[k])) << store.error().toStdString();
        ASSERT_TRUE(store.fleet(QString(), &fleets[k])) << store.error().toStdString();
    }
    // The fleet's tables, row for row (their text holds every figure).
    EXPECT_EQ(fleetText(fleets[0]), fleetText(fleets[1]));
    EXPECT_EQ(fleetJson(fleets[0]), fleetJson(fleets[1]));
    ASSERT_EQ(hops[0].size(), hops[1].size());
    for (qsizetype k = 0; k < hops[0].size(); ++k) {
        const HopSummary &a = hops[0][k], &b = hops[1][k];
        EXPECT_EQ(std::tie(a.address, a.runs, a.subscribers, a.measuredRuns, a.lossyRuns,
                           a.noReplyRuns, a.lossStartsHere, a.lossStartsAfter, a.losses,
                           a.lossMedian, a.lossP90, a.lossMax, a.rttMin, a.rttAvgMedian, a.rttMax),
                  std::tie(b.address, b.runs, b.subscribers, b.measuredRuns, b.lossyRuns,
                           b.noReplyRuns, b.lossStartsHere, b.lossStartsAfter, b.losses,
                           b.lossMedian, b.lossP90, b.lossMax, b.rttMin, b.rttAvgMedian, b.rttMax))
            << a.address.toStdString();
    }
    ASSERT_EQ(places[0].size(), places[1].size());
    for (qsizetype k = 0; k < places[0].size(); ++k) {
        const LossPlace &a = places[0][k], &b = places[1][k];
        EXPECT_EQ(std::tie(a.cleanAddress, a.fromPc, a.address, a.runs, a.subscribers, a.losses),
                  std::tie(b.cleanAddress, b.fromPc, b.address, b.runs, b.subscribers, b.losses));
    }
}

// The subscribers of the search's tests, with what a desk is told of them: one person
// under two subscriber IDs and two spellings of one e-mail, and one without e-mail.
struct Person {
    QString id, email, name, phone, start;
    double downMbps;
};

const Person kPeople[] = {
    {"700", "Jan.Slovak@Example.sk", "Ján Slovák", "0905 123 456", "2026-12-01 09:00:00.1", 95.7},
    {"700", "jan.slovak@example.sk", "Ján Slovák", "0905123456", "2026-12-02 09:00:00.1", 96.0},
    {"701", "jan.slovak@example.sk", "Ján Slovák", "+421 905 123 456", "2026-12-03 09:00:00.1",
     18.9},
    {"800", "", "Eva Nová", "0911 000 111", "2026-12-02 10:00:00.1", 50.0},
};

QList<ReaderRun> peopleRuns()
{
    QList<ReaderRun> runs;
    ReadOptions options = nt::test::judged();
    options.keepRaw = true;
    for (const Person &p : kPeople) {
        test::RunPlan plan;
        plan.subscriber = {p.id, p.email, p.name, p.phone};
        plan.start = p.start;
        plan.receiverMbps[0] = 19.1; // UP
        plan.receiverMbps[1] = p.downMbps;
        readReport(
            QStringLiteral("TEST_OUTPUT.txt"), test::reportBytes(test::composeRun(plan)), options,
            [&](ReaderRun &&run) { runs << std::move(run); }, [](const Message &) {});
    }
    return runs;
}

// Whatever the desk was told finds the subscriber, each with every run in time order;
// one person is one subscriber whatever the case of the e-mail, and one without
// e-mail is one by subscriber ID.
TEST_P(StoreTest, ASubscriberIsFoundByWhatTheDeskWasTold)
{
    QList<ReaderRun> runs = peopleRuns();
    ASSERT_EQ(runs.size(), 4);
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    int added = 0;
    ASSERT_TRUE(store.add(runs, &added)) << store.error().toStdString();
    ASSERT_EQ(added, 4);
    const QString jan = QStringLiteral("jan.slovak@example.sk"), eva = QStringLiteral("#800");
    const struct {
        QString text;
        QStringList subscribers;
    } cases[] = {
        {"JAN.SLOVAK@example.SK", {jan}},
        {"701", {jan}},
        {"700", {jan}},
        {"0905 123 456", {jan}},
        {"+421905123456", {jan}},
        {"00421 905 123 456", {jan}},
        {"slovak", {jan}},
        {"SLOVÁK  ján", {jan}},
        {"jan nova", {}},
        {"nova", {eva}},
        {"800", {eva}},
        {"+421 911 000 111", {eva}},
        {runs[1].key.left(10), {jan}},
        {runs[3].key.left(12).toUpper(), {eva}},
        {"nobody@example.sk", {}},
        {"203.0.113.7", {eva, jan}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QList<SubscriberHistory> found;
        ASSERT_TRUE(store.find(c.text, &found)) << store.error().toStdString();
        QStringList keys;
        for (const SubscriberHistory &h : found)
            keys << h.key;
        keys.sort();
        EXPECT_EQ(keys, c.subscribers);
    }
    // Past the limit: the first subscribers, and word that there are more.
    QList<SubscriberHistory> found;
    bool more = false;
    ASSERT_TRUE(store.find(QStringLiteral("203.0.113.7"), &found, 1, &more));
    EXPECT_EQ(found.size(), 1);
    EXPECT_TRUE(more);
    ASSERT_TRUE(store.find(QStringLiteral("203.0.113.7"), &found, 2, &more));
    EXPECT_EQ(found.size(), 2);
    EXPECT_FALSE(more);
    ASSERT_TRUE(store.find(QStringLiteral("slovak"), &found));
    ASSERT_EQ(found.size(), 1);
    const SubscriberHistory &h = found[0];
    ASSERT_EQ(h.runs.size(), 3);
    QStringList starts, ids;
    for (const HistoryRun &r : h.runs) {
        starts << r.startTime.left(10);
        ids << r.subscriberId;
    }
    EXPECT_EQ(starts.join(u' '), "2026-12-01 2026-12-02 2026-12-03");
    EXPECT_EQ(ids.join(u' '), "700 700 701");
    EXPECT_EQ(h.runs[2].downMbps, 18.9);
    EXPECT_EQ(h.runs[2].downServer, "speed.example.net");
    // The third run's download fell below half of the first two's median; their own
    // had no two earlier runs to stand against.
    const QList<FoundRun> shown = foundRuns(h);
    EXPECT_TRUE(shown[0].drops.isEmpty());
    EXPECT_TRUE(shown[1].drops.isEmpty());
    ASSERT_EQ(shown[2].drops.size(), 1);
    EXPECT_EQ(shown[2].drops[0].code, "throughput_drop");
    EXPECT_EQ(shown[2].drops[0].text,
              "download fell to 18.9 Mbit/s, below half of the median 95.85 Mbit/s of this "
              "subscriber's 2 earlier runs against server speed.example.net");
    ASSERT_TRUE(shown[2].gravest);
    EXPECT_EQ(shown[2].gravest->code, "throughput_drop");
    EXPECT_TRUE(shown[2].changes.contains("download fell from 96 to 18.9 Mbit/s"))
        << shown[2].changes.join(u'\n').toStdString();
    const QString text = findText(found);
    EXPECT_TRUE(text.contains("    fault throughput_drop: download fell to 18.9 Mbit/s") &&
                text.contains("    changed: download fell from 96 to 18.9 Mbit/s"))
        << text.toStdString();
    EXPECT_TRUE(findJson(found).contains("\"throughput_drop\":[\"download fell to 18.9"));
    EXPECT_TRUE(findCsv(found).contains(",throughput_drop,fault,"));
}

// A run is found by its key or any unique beginning of it; its text comes back whole,
// reading as the same run, with the mail it came in.
TEST_P(StoreTest, ARunIsFoundByItsKeyWithItsText)
{
    QList<ReaderRun> runs = peopleRuns();
    runs[0].mail = {QStringLiteral("imaps://mail.example.sk:993/INBOX"), 77, 12,
                    QStringLiteral("saved/77-12.eml")};
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    int added = 0;
    ASSERT_TRUE(store.add(runs, &added)) << store.error().toStdString();
    // The longest beginning two keys share names both.
    QString shared;
    for (qsizetype a = 0; a < runs.size(); ++a)
        for (qsizetype b = a + 1; b < runs.size(); ++b) {
            qsizetype n = 0;
            while (runs[a].key[n] == runs[b].key[n])
                ++n;
            if (n > shared.size())
                shared = runs[a].key.left(n);
        }
    const struct {
        QString prefix;
        int matches;
    } cases[] = {{runs[0].key, 1}, {runs[0].key.left(20), 1},  {runs[0].key.left(20).toUpper(), 1},
                 {QString(), 0},   {QStringLiteral("xyz"), 0}, {runs[0].key + u'0', 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        StoredRun got;
        int matches = -1;
        ASSERT_TRUE(store.runByKey(c.prefix, &got, &matches)) << store.error().toStdString();
        EXPECT_EQ(matches, c.matches);
        if (matches == 1) {
            EXPECT_EQ(got.key, runs[0].key);
        }
    }
    if (!shared.isEmpty()) {
        StoredRun got;
        int matches = 0;
        ASSERT_TRUE(store.runByKey(shared, &got, &matches));
        EXPECT_EQ(matches, 2) << shared.toStdString();
    }
    StoredRun got;
    int matches = 0;
    ASSERT_TRUE(store.runByKey(runs[0].key, &got, &matches));
    ASSERT_TRUE(got.hasText);
    EXPECT_EQ(got.text, runs[0].text);
    EXPECT_EQ(got.mail.mailbox, "imaps://mail.example.sk:993/INBOX");
    EXPECT_EQ(got.mail.uidvalidity, 77);
    EXPECT_EQ(got.mail.uid, 12);
    EXPECT_EQ(got.mail.savedFile, "saved/77-12.eml");
    QList<ReaderRun> again;
    readReport(
        QStringLiteral("again"), got.text.toUtf8(), nt::test::judged(),
        [&](ReaderRun &&run) { again << std::move(run); }, [](const Message &) {});
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].key, runs[0].key);
    ASSERT_TRUE(store.runByKey(runs[1].key, &got, &matches));
    EXPECT_EQ(got.mail.uid, 0);
}

// A store of version 6 brought to today's: its runs are found by the forms filled in
// for them, and have no text.
TEST_P(StoreTest, RunsStoredBeforeTheSearchAreFound)
{
    {
        QString error;
        const std::unique_ptr<Database> db = GetParam() == Engine::Sqlite
                                                 ? openSqlite(target->target(), true, &error)
                                                 : openPostgres(target->target(), &error);
        ASSERT_TRUE(db && db->script(schemaUpTo(GetParam(), 6))) << error.toStdString();
        const QList<ReaderRun> runs = peopleRuns();
        for (qsizetype k = 0; k < runs.size(); ++k)
            ASSERT_TRUE(db->run(
                "INSERT INTO run (run_key, source_path, first_line, last_line, "
                "subscriber_id, email, name, phone, complete) VALUES (?, 'old', "
                "1, 9, ?, ?, ?, ?, 1)",
                {runs[k].key, runs[k].subscriberId, runs[k].email, runs[k].name, runs[k].phone}))
                << db->error().toStdString();
    }
    Store store;
    ASSERT_TRUE(store.open(target->target(), false)) << store.error().toStdString();
    EXPECT_EQ(store.schemaVersion(), newestVersion());
    for (const QString &text : {QStringLiteral("slovák"), QStringLiteral("+421905123456"),
                                QStringLiteral("JAN.slovak@example.sk")}) {
        QList<SubscriberHistory> found;
        ASSERT_TRUE(store.find(text, &found)) << store.error().toStdString();
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        EXPECT_EQ(found[0].runs.size(), 3);
    }
    QList<SubscriberHistory> found;
    ASSERT_TRUE(store.find(QStringLiteral("800"), &found));
    ASSERT_EQ(found.size(), 1);
    StoredRun got;
    int matches = 0;
    ASSERT_TRUE(store.runByKey(found[0].runs[0].key, &got, &matches));
    EXPECT_EQ(matches, 1);
    EXPECT_FALSE(got.hasText);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &i) {
                             return i.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
