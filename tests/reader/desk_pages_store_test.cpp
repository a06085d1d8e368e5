// The served desk's questions to the store, on both engines: the inbox newest first,
// filtered and paged by its cursor; marks of two writers at once both kept; a
// subscriber by the number in its address; the neighbours behind one access router in
// the same days and the rule that calls it the neighbourhood; a router's view; the
// search by a router's address.

#include "compose.h"
#include "reader/render/render_desk.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>

using namespace nt;
using namespace nt::reader;

namespace {

class DeskPagesStoreTest : public test::StoreTest {};

struct Line {
    int subscriber;
    QString router;     // hop 2
    double loss;        // from hop 2 on
    QString start;      // YYYY-MM-DD HH:MM:SS
    double down = 88.0; // received, DOWN
};

QByteArray report(const Line &l)
{
    test::RunPlan s;
    s.windows = false;
    s.subscriber.id = QString::number(7000 + l.subscriber);
    s.subscriber.email = QStringLiteral("line%1@example.sk").arg(l.subscriber);
    s.subscriber.meno = QStringLiteral("Line %1").arg(l.subscriber);
    s.start = l.start + QStringLiteral(".000000");
    s.destination = QStringLiteral("198.18.3.2");
    s.hops = {{QStringLiteral("198.18.0.%1").arg(l.subscriber + 1), 0},
              {l.router, l.loss},
              {QStringLiteral("198.18.2.1"), l.loss},
              {QStringLiteral("198.18.3.2"), l.loss}};
    s.receiverMbps = {94.1, l.down, 90.5, 85.2}; // UP, DOWN, BB UP, BB DOWN
    return test::reportBytes(test::composeRun(s));
}

// Subscribers 0 to 3 behind 198.18.1.1 on 2026-12-14/15, of whom 0, 1 and 2 lose from
// it; subscriber 4 behind it a month before (not the same days); subscribers 5 and 6
// behind 198.18.1.9, where only 5 loses.
QList<Line> lines()
{
    const QString a = QStringLiteral("198.18.1.1"), b = QStringLiteral("198.18.1.9");
    return {{0, a, 20, QStringLiteral("2026-12-15 08:00:00")},
            {1, a, 25, QStringLiteral("2026-12-14 09:00:00")},
            {2, a, 22, QStringLiteral("2026-12-16 10:00:00")},
            {3, a, 0, QStringLiteral("2026-12-15 11:00:00")},
            {4, a, 30, QStringLiteral("2026-11-10 12:00:00")},
            {5, b, 24, QStringLiteral("2026-12-15 13:00:00")},
            {6, b, 0, QStringLiteral("2026-12-15 14:00:00")},
            {0, a, 21, QStringLiteral("2026-12-17 08:00:00"), 40.0}};
}

void fill(Store &store)
{
    QList<QByteArray> reports;
    for (const Line &l : lines())
        reports << report(l);
    int added = 0;
    test::ingest(store, reports, &added);
    ASSERT_EQ(added, lines().size());
}

SubscriberHistory historyOf(Store &store, int subscriber)
{
    QList<SubscriberHistory> found;
    EXPECT_TRUE(store.find(QString::number(7000 + subscriber), &found));
    EXPECT_EQ(found.size(), 1);
    return found.value(0);
}

TEST_P(DeskPagesStoreTest, TheInboxIsNewestFirstFilteredAndPaged)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    fill(store);
    Inbox all;
    ASSERT_TRUE(store.inbox({}, &all)) << store.error().toStdString();
    ASSERT_EQ(all.runs.size(), lines().size());
    EXPECT_EQ(all.next, 0);
    for (qsizetype k = 1; k < all.runs.size(); ++k)
        EXPECT_GT(all.runs[k - 1].id, all.runs[k].id); // as stored, the newest first
    EXPECT_EQ(all.runs.first().startTime.left(19), lines().last().start);
    EXPECT_EQ(all.runs.first().email, QStringLiteral("line0@example.sk"));
    // The subscriber's address is the number of its first run, whichever run is listed.
    EXPECT_EQ(all.runs.first().subscriber, all.runs.last().id);

    // Pages of three by the cursor: the same runs in the same order, none twice.
    QList<std::int64_t> paged;
    InboxFilter f;
    f.limit = 3;
    for (int page = 0; page < 5; ++page) {
        Inbox one;
        ASSERT_TRUE(store.inbox(f, &one));
        for (const InboxRun &r : one.runs)
            paged << r.id;
        if (one.next == 0)
            break;
        EXPECT_EQ(one.runs.size(), 3);
        f.before = one.next;
    }
    QList<std::int64_t> ids;
    for (const InboxRun &r : all.runs)
        ids << r.id;
    EXPECT_EQ(paged, ids);

    const struct {
        InboxFilter filter;
        int runs;
    } cases[] = {{{QStringLiteral("loss_from_hop")}, 6},
                 {{QString(), true}, 6},
                 {{QStringLiteral("no_such_code")}, 0}};
    for (const auto &c : cases) {
        Inbox some;
        ASSERT_TRUE(store.inbox(c.filter, &some));
        EXPECT_EQ(some.runs.size(), c.runs) << c.filter.verdict.toStdString();
        for (const InboxRun &r : some.runs) {
            const bool has = std::any_of(r.verdicts.cbegin(), r.verdicts.cend(), [&](auto &v) {
                return c.filter.fault ? v.severity == u"fault" : v.code == c.filter.verdict;
            });
            EXPECT_TRUE(has) << r.key.toStdString();
        }
    }
}

TEST_P(DeskPagesStoreTest, MarksOfTwoWritersAtOnceAreBothKept)
{
    std::int64_t run = 0;
    {
        Store store;
        ASSERT_TRUE(store.open(target->target(), true));
        fill(store);
        Inbox inbox;
        ASSERT_TRUE(store.inbox({}, &inbox));
        run = inbox.runs[2].id;
    }
    constexpr int kEach = 10;
    const auto agent = [&](const QString &user, bool *ok) {
        Store store;
        *ok = store.open(target->target(), false);
        for (int k = 0; *ok && k < kEach; ++k) {
            RunMark mark;
            *ok = store.markRun(run, user, QStringLiteral("called back %1").arg(k), &mark);
        }
    };
    bool okA = false, okB = false;
    std::thread a(agent, QStringLiteral("anna"), &okA), b(agent, QStringLiteral("boris"), &okB);
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    Store store;
    ASSERT_TRUE(store.open(target->target(), false));
    QList<RunMark> marks;
    ASSERT_TRUE(store.runMarks(run, &marks));
    ASSERT_EQ(marks.size(), 2 * kEach);
    QSet<QString> seen;
    for (const RunMark &m : marks) {
        seen.insert(m.user + u' ' + m.note);
        EXPECT_EQ(m.at.size(), 20) << m.at.toStdString(); // 2027-01-03T06:00:00Z
    }
    EXPECT_EQ(seen.size(), 2 * kEach);
    Inbox inbox;
    ASSERT_TRUE(store.inbox({}, &inbox));
    EXPECT_EQ(inbox.runs[2].marks.size(), 2 * kEach);
    EXPECT_TRUE(inbox.runs[1].marks.isEmpty());
}

TEST_P(DeskPagesStoreTest, ASubscriberByAnyOfItsRunsNumbers)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true));
    fill(store);
    const SubscriberHistory h = historyOf(store, 0);
    ASSERT_EQ(h.runs.size(), 2);
    for (const HistoryRun &r : h.runs) {
        SubscriberHistory again;
        ASSERT_TRUE(store.subscriber(r.id, &again));
        EXPECT_EQ(again.key, h.key);
        EXPECT_EQ(subscriberRef(again), std::min(h.runs[0].id, h.runs[1].id));
    }
    SubscriberHistory none;
    ASSERT_TRUE(store.subscriber(999999, &none));
    EXPECT_TRUE(none.runs.isEmpty());
}

TEST_P(DeskPagesStoreTest, TheNeighboursBehindTheAccessRouterInTheSameDays)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true));
    fill(store);
    const struct {
        int subscriber;
        QString router;
        QStringList others; // their subscriber IDs
        int losing;
        bool neighbourhood;
        const char *sentence;
    } cases[] = {
        // 1, 2 and 3 within two days of 0's runs, 4 a month before; 1 and 2 lose.
        {0,
         QStringLiteral("198.18.1.1"),
         {"7001", "7002", "7003"},
         2,
         true,
         "The router's whole neighbourhood"},
        // 3 does not lose; of its neighbours 0, 1 and 2 do.
        {3,
         QStringLiteral("198.18.1.1"),
         {"7000", "7001", "7002"},
         3,
         true,
         "The router's whole neighbourhood"},
        // 4 alone in its days.
        {4, QStringLiteral("198.18.1.1"), {}, 0, false, "This line alone"},
        // 5 loses, its one neighbour does not.
        {5, QStringLiteral("198.18.1.9"), {"7006"}, 0, false, "This line alone"},
        {6, QStringLiteral("198.18.1.9"), {"7005"}, 1, false, "No loss from 198.18.1.9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subscriber);
        QList<Neighbourhood> around;
        ASSERT_TRUE(store.neighbours(historyOf(store, c.subscriber), &around))
            << store.error().toStdString();
        ASSERT_EQ(around.size(), 1);
        const Neighbourhood &n = around[0];
        EXPECT_EQ(n.router, c.router);
        QStringList others;
        for (const Neighbour &o : n.others)
            others << o.subscriberId;
        others.sort();
        EXPECT_EQ(others, c.others);
        EXPECT_EQ(n.othersLosing, c.losing);
        EXPECT_EQ(isNeighbourhood(n), c.neighbourhood);
        EXPECT_TRUE(neighbourSentence(n).startsWith(QLatin1String(c.sentence)))
            << neighbourSentence(n).toStdString();
        for (const Neighbour &o : n.others)
            EXPECT_TRUE(o.downMbps.has_value());
    }
    // Subscriber 0's own line: two runs, both losing, the download's median of 88 and 40 (the
    // lower).
    QList<Neighbourhood> around;
    ASSERT_TRUE(store.neighbours(historyOf(store, 0), &around));
    EXPECT_EQ(around[0].self.runs, 2);
    EXPECT_EQ(around[0].self.losing, 2);
    EXPECT_EQ(around[0].self.downMbps, 40.0);
    EXPECT_EQ(around[0].from, QStringLiteral("2026-12-13"));
    EXPECT_EQ(around[0].to, QStringLiteral("2026-12-19"));
}

TEST_P(DeskPagesStoreTest, ARoutersSubscribersLossByDayAndWhereItBreaks)
{
    Store store;
    ASSERT_TRUE(store.open(target->target(), true));
    fill(store);
    RouterView v;
    ASSERT_TRUE(store.router(QStringLiteral("198.18.1.1"), &v)) << store.error().toStdString();
    EXPECT_EQ(v.runs, 6);
    EXPECT_FALSE(v.more);
    ASSERT_EQ(v.subscribers.size(), 5);
    EXPECT_EQ(v.subscribers[0].subscriberId, QStringLiteral("7000")); // the most runs first
    EXPECT_EQ(v.subscribers[0].runs, 2);
    EXPECT_EQ(v.subscribers[0].losing, 2);
    int losing = 0;
    for (const RouterSubscriber &s : v.subscribers)
        losing += s.losing;
    EXPECT_EQ(losing, 5);
    QStringList days;
    for (const RouterDay &d : v.days)
        days << QStringLiteral("%1:%2/%3").arg(d.day).arg(d.losing).arg(d.runs);
    EXPECT_EQ(days, (QStringList{"2026-11-10:1/1", "2026-12-14:1/1", "2026-12-15:1/2",
                                 "2026-12-16:1/1", "2026-12-17:1/1"}));
    int placed = 0;
    for (const RouterPlace &p : v.places)
        placed += p.runs;
    EXPECT_EQ(placed, 6); // every run has its where_it_breaks
    EXPECT_FALSE(v.places.isEmpty());

    RouterView none;
    ASSERT_TRUE(store.router(QStringLiteral("203.0.113.77"), &none));
    EXPECT_EQ(none.runs, 0);
    EXPECT_TRUE(none.subscribers.isEmpty());

    // The search by a router's address: the subscribers whose runs crossed it.
    QList<SubscriberHistory> found;
    bool more = false;
    ASSERT_TRUE(store.crossing(QStringLiteral("198.18.1.9"), &found, 20, &more));
    QStringList ids;
    for (const SubscriberHistory &h : found)
        ids << h.runs.last().subscriberId;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"7005", "7006"}));
    ASSERT_TRUE(store.crossing(QStringLiteral("198.18.1.1"), &found, 2, &more));
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(more);
}

INSTANTIATE_TEST_SUITE_P(Engines, DeskPagesStoreTest,
                         testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &i) {
                             return i.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
