// The SQLite store: every run once, whatever is ingested twice, and the router view
// that puts the one failing router of many subscribers, and the place where their
// loss starts, on top.

#include "compose.h"

#include "reader/render_hops.h"
#include "reader/report_reader.h"
#include "reader/store.h"

#include "support/temp_folder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

using namespace nt;
using namespace nt::reader;
using ReaderRun = nt::reader::Run;

namespace {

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

int ingest(Store &store, const QList<QByteArray> &reports, int *added)
{
    int runs = 0;
    *added = 0;
    EXPECT_TRUE(store.begin());
    for (const QByteArray &bytes : reports) {
        readReport(
            QStringLiteral("TEST_OUTPUT.txt"), bytes, ReadOptions{},
            [&](ReaderRun &&run) {
                bool isNew = false;
                EXPECT_TRUE(store.add(run, &isNew)) << store.error().toStdString();
                *added += isNew;
                ++runs;
            },
            [](const Message &) {});
    }
    EXPECT_TRUE(store.commit());
    return runs;
}

// Every row of every table, in a fixed order.
QByteArray dump(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QByteArray all;
    for (const char *table : {"run", "hop", "throughput", "stage_failure", "verdict"}) {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY 1, 2";
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                all += QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, c))) + '|';
            all += '\n';
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return all;
}

TEST(Store, IngestingTwiceChangesNothing)
{
    test::TempFolder dir;
    const QString path = dir.path() + QStringLiteral("/runs.sqlite");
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
    const QByteArray before = dump(path);
    ASSERT_FALSE(before.isEmpty());
    {
        Store store;
        ASSERT_TRUE(store.open(path, false));
        EXPECT_EQ(ingest(store, reports, &added), 5);
        EXPECT_EQ(added, 0);
    }
    EXPECT_EQ(dump(path), before);
}

TEST(Store, TheRouterWhereLossStartsComesFirst)
{
    test::TempFolder dir;
    const QString path = dir.path() + QStringLiteral("/runs.sqlite");
    Store store;
    ASSERT_TRUE(store.open(path, true));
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
    // A store that does not exist is not made by a query.
    Store missing;
    EXPECT_FALSE(missing.open(dir.path() + QStringLiteral("/none.sqlite"), false));
}

// A provider router 198.18.1.1 that drops what it forwards: it answers its own pings,
// the hop after it loses. Its subscribers come from home routers of their own, some
// see the ICMP limit of a later router, one line is sound; one subscriber's first hop
// loses already.
TEST(Store, ThePlaceWhereLossStartsIsOneLine)
{
    test::TempFolder dir;
    Store store;
    ASSERT_TRUE(store.open(dir.path() + QStringLiteral("/runs.sqlite"), true));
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

// A router that answers no ping is shown as such across runs, never as 100 % loss,
// and the hop after it is where loss starts when it does.
TEST(Store, ARouterThatAnswersNoPingHasNoLossFigure)
{
    test::TempFolder dir;
    Store store;
    ASSERT_TRUE(store.open(dir.path() + QStringLiteral("/runs.sqlite"), true));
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

// A store written before the place where loss starts was kept per run: it is read,
// and gets the new columns filled from what it holds.
TEST(Store, AStoreOfTheEarlierShapeIsCarriedOver)
{
    test::TempFolder dir;
    const QString path = dir.path() + QStringLiteral("/runs.sqlite");
    {
        QFile f(
            QStringLiteral(NT_TEST_SOURCE_DIR "/tests/reader/fixtures/store_without_pairs.sql"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, f.readAll().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "first opening" : "again");
        Store store;
        ASSERT_TRUE(store.open(path, false)) << store.error().toStdString();
        QList<HopSummary> hops;
        QList<LossPlace> places;
        ASSERT_TRUE(store.hops(&hops, &places)) << store.error().toStdString();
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
    ASSERT_TRUE(store.open(path, false));
    int added = 0;
    EXPECT_EQ(ingest(store, {labLikeReport(0)}, &added), 1);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(store.runCount(), 2);
}

} // namespace
