// Outage alerts in the store on both engines: one alert per router and cause, opened at
// the K-th subscriber, updated, closed by clean runs or by an admin with a note, never
// opened twice by two desks at once; the notifications queued with each event.

#include "alert_runs.h"
#include "store_fixture.h"
#include "store_target.h"

#include "reader/store/store.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <thread>

using namespace nt;
using namespace nt::reader;
using nt::test::ingest;
using nt::test::Target;
using nt::test::alerts::kRouter;
using nt::test::alerts::Line;
using nt::test::alerts::report;

namespace {

class AlertsTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(store.open(target->target(), true)) << store.error().toStdString();
    }
    void add(const QList<QByteArray> &reports)
    {
        int added = 0;
        ingest(store, reports, &added);
        ASSERT_EQ(added, reports.size());
    }
    QList<AlertChange> detect(const QString &now = QStringLiteral("2026-12-20T12:00:00Z"))
    {
        QList<AlertChange> changes;
        EXPECT_TRUE(store.detectOutages(now, &changes)) << store.error().toStdString();
        return changes;
    }
    Alert only()
    {
        QList<Alert> all;
        EXPECT_TRUE(store.alerts(&all));
        EXPECT_EQ(all.size(), 1);
        Alert a;
        bool found = false;
        if (!all.isEmpty()) {
            EXPECT_TRUE(store.alert(all[0].id, &a, &found));
        }
        return a;
    }
    Store store;
};

QStringList kinds(const Alert &a)
{
    QStringList out;
    for (const AlertEvent &e : a.history)
        out << e.kind;
    return out;
}

TEST_P(AlertsTest, OpensAtTheKthSubscriberOnceUpdatesAndClosesOnCleanRuns)
{
    NotifySettings settings;
    settings.webhookUrl = QStringLiteral("https://127.0.0.1:9/hook");
    ASSERT_TRUE(store.saveNotifySettings(settings, false));

    add({report(0, 0, Line::Lossy), report(1, 10, Line::Lossy)});
    EXPECT_TRUE(detect().isEmpty());
    EXPECT_EQ(store.openAlertCount(), 0);

    add({report(2, 20, Line::Lossy)});
    const QList<AlertChange> opened = detect();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].kind, u"opened");
    EXPECT_EQ(store.openAlertCount(), 1);
    Alert a = only();
    EXPECT_EQ(a.router, kRouter);
    EXPECT_EQ(a.cause, u"loss");
    EXPECT_EQ(a.state, u"open");
    EXPECT_EQ(a.subscribers, 3);
    EXPECT_EQ(a.firstRun, u"2026-12-20 08:00:00");
    EXPECT_EQ(a.lastRun, u"2026-12-20 08:20:00");
    ASSERT_EQ(a.parts.size(), 3);
    EXPECT_EQ(a.parts[0].subscriber, u"alert0@example.sk");
    EXPECT_EQ(a.parts[0].lastRunKey.size(), 64);
    EXPECT_FALSE(a.evidence.isEmpty());

    // Judged again without new runs: nothing changes, nothing is opened twice.
    EXPECT_TRUE(detect().isEmpty());
    add({report(3, 30, Line::Lossy)});
    const QList<AlertChange> updated = detect();
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].kind, u"updated");
    a = only();
    EXPECT_EQ(a.subscribers, 4);
    EXPECT_EQ(a.lastRun, u"2026-12-20 08:30:00");

    // Clean runs within the window keep it open; a whole window of them closes it.
    add({report(0, 60, Line::Clean)});
    detect();
    EXPECT_EQ(store.openAlertCount(), 1);
    add({report(1, 30 + 181, Line::Clean), report(2, 30 + 200, Line::Clean)});
    const QList<AlertChange> closed = detect(QStringLiteral("2026-12-20T12:30:00Z"));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].kind, u"closed");
    a = only();
    EXPECT_EQ(a.state, u"closed");
    EXPECT_TRUE(a.closedBy.isEmpty());
    EXPECT_EQ(a.closed, u"2026-12-20T12:30:00Z");
    EXPECT_EQ(kinds(a).first(), u"opened");
    EXPECT_EQ(kinds(a).last(), u"closed");
    EXPECT_EQ(store.openAlertCount(), 0);
    // A webhook for each event but the update that added no subscriber (the clean run of
    // one already counted), none by mail (not set).
    EXPECT_EQ(kinds(a), (QStringList{QStringLiteral("opened"), QStringLiteral("updated"),
                                     QStringLiteral("updated"), QStringLiteral("closed")}));
    EXPECT_EQ(store.pendingNotifications(), 3);

    // Loss at the router again opens a new alert; the closed one stays closed.
    add({report(4, 300, Line::Lossy), report(5, 301, Line::Lossy), report(6, 302, Line::Lossy)});
    ASSERT_EQ(detect().size(), 1);
    QList<Alert> all;
    ASSERT_TRUE(store.alerts(&all));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].state, u"open");
    EXPECT_EQ(all[1].state, u"closed");
}

TEST_P(AlertsTest, ClosesOnceThreeSubscribersCrossItCleanAndStaysClosed)
{
    add({report(0, 0, Line::Lossy), report(1, 1, Line::Lossy), report(2, 2, Line::Lossy)});
    ASSERT_EQ(detect().size(), 1);
    // The fault is mended: two clean runs keep it open, the third subscriber's closes it,
    // though the window still holds the lossy runs.
    add({report(0, 10, Line::Clean), report(1, 11, Line::Clean)});
    detect();
    EXPECT_EQ(store.openAlertCount(), 1);
    add({report(2, 12, Line::Clean)});
    const QList<AlertChange> closed = detect();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].kind, u"closed");
    EXPECT_EQ(only().lastRun, u"2026-12-20 08:12:00");
    // The same runs judged again open nothing; new loss there opens a new alert.
    EXPECT_TRUE(detect().isEmpty());
    add({report(3, 20, Line::Lossy)});
    const QList<AlertChange> again = detect();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].kind, u"opened");
    EXPECT_EQ(store.openAlertCount(), 1);
}

TEST_P(AlertsTest, ARunFromAClockDaysAheadDoesNotHideTheOthers)
{
    // A PC whose clock is a week ahead sends a clean run; the window still ends at the
    // newest true run.
    add({report(9, 7 * 1440, Line::Clean), report(0, 0, Line::Lossy), report(1, 1, Line::Lossy),
         report(2, 2, Line::Lossy)});
    ASSERT_EQ(detect().size(), 1);
    EXPECT_EQ(only().lastRun, u"2026-12-20 08:02:00");
}

TEST_P(AlertsTest, AnAdminClosesAnAlertWithANote)
{
    add({report(0, 0, Line::Lossy), report(1, 1, Line::Lossy), report(2, 2, Line::Lossy)});
    ASSERT_EQ(detect().size(), 1);
    const Alert a = only();
    bool closed = false;
    ASSERT_TRUE(store.closeAlert(a.id, QStringLiteral("admin"), QStringLiteral("card replaced"),
                                 QStringLiteral("2026-12-20T09:00:00Z"), &closed));
    EXPECT_TRUE(closed);
    ASSERT_TRUE(store.closeAlert(a.id, QStringLiteral("admin"), QStringLiteral("again"),
                                 QStringLiteral("2026-12-20T09:01:00Z"), &closed));
    EXPECT_FALSE(closed);
    const Alert b = only();
    EXPECT_EQ(b.state, u"closed");
    EXPECT_EQ(b.closedBy, u"admin");
    EXPECT_EQ(b.note, u"card replaced");
    EXPECT_EQ(kinds(b), (QStringList{QStringLiteral("opened"), QStringLiteral("closed")}));
    EXPECT_EQ(b.history.last().actor, u"admin");
    // The runs the admin saw do not open it again; a newer run with loss there does.
    EXPECT_TRUE(detect().isEmpty());
    EXPECT_EQ(store.openAlertCount(), 0);
    add({report(3, 40, Line::Lossy)});
    ASSERT_EQ(detect().size(), 1);
    EXPECT_EQ(store.openAlertCount(), 1);
}

TEST_P(AlertsTest, ARouterThatLimitsItsAnswersOpensNothing)
{
    QList<QByteArray> reports;
    for (int who = 0; who < 6; ++who)
        reports << report(who, who, Line::Policing);
    add(reports);
    EXPECT_TRUE(detect().isEmpty());
    EXPECT_EQ(store.openAlertCount(), 0);
}

TEST_P(AlertsTest, TwoDesksJudgingAtOnceOpenOneAlert)
{
    add({report(0, 0, Line::Lossy), report(1, 1, Line::Lossy), report(2, 2, Line::Lossy)});
    std::vector<std::thread> desks;
    std::atomic<int> opened = 0, failed = 0;
    for (int d = 0; d < 4; ++d) {
        desks.emplace_back([&] {
            Store own;
            if (!own.open(target->target(), false)) {
                ++failed;
                return;
            }
            for (int k = 0; k < 5; ++k) {
                QList<AlertChange> changes;
                if (!own.detectOutages(QStringLiteral("2026-12-20T12:00:00Z"), &changes))
                    ++failed;
                for (const AlertChange &c : changes)
                    opened += c.kind == u"opened";
            }
        });
    }
    for (std::thread &t : desks)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(store.openAlertCount(), 1);
}

TEST_P(AlertsTest, TheOutboxKeepsEachNotificationUntilDelivered)
{
    NotifySettings settings;
    settings.mailTo = {QStringLiteral("noc@example.sk")};
    settings.smtpsUrl = QStringLiteral("smtps://127.0.0.1:9");
    settings.webhookUrl = QStringLiteral("https://127.0.0.1:9/hook");
    settings.webhookSecret = QStringLiteral("not-shown");
    ASSERT_TRUE(store.saveNotifySettings(settings, true));
    NotifySettings shown;
    ASSERT_TRUE(store.notifySettings(&shown));
    EXPECT_TRUE(shown.secretSet);
    EXPECT_TRUE(shown.webhookSecret.isEmpty());
    // Saved again without a new secret: it stays.
    ASSERT_TRUE(store.saveNotifySettings(shown, false));
    ASSERT_TRUE(store.notifySettings(&shown, true));
    EXPECT_EQ(shown.webhookSecret, u"not-shown");

    add({report(0, 0, Line::Lossy), report(1, 1, Line::Lossy), report(2, 2, Line::Lossy)});
    ASSERT_EQ(detect().size(), 1);
    EXPECT_EQ(store.pendingNotifications(), 2);
    const QString t0 = QStringLiteral("2026-12-20T12:00:00Z");
    const QString t1 = QStringLiteral("2026-12-20T12:01:00Z");
    OutboxItem first, second, none;
    bool found = false;
    ASSERT_TRUE(store.claimNotification(t0, t1, &first, &found));
    ASSERT_TRUE(found);
    EXPECT_EQ(first.eventKind, u"opened");
    EXPECT_EQ(first.attempts, 1);
    ASSERT_TRUE(store.claimNotification(t0, t1, &second, &found));
    ASSERT_TRUE(found);
    EXPECT_NE(first.channel, second.channel);
    // Both held: a second sender finds nothing until the hold runs out.
    ASSERT_TRUE(store.claimNotification(t0, t1, &none, &found));
    EXPECT_FALSE(found);
    ASSERT_TRUE(store.notificationSent(first.id, t0));
    ASSERT_TRUE(store.notificationFailed(second.id, QStringLiteral("2026-12-20T12:05:00Z"),
                                         QStringLiteral("refused")));
    ASSERT_TRUE(store.claimNotification(t1, t1, &none, &found));
    EXPECT_FALSE(found);
    ASSERT_TRUE(store.claimNotification(QStringLiteral("2026-12-20T12:05:00Z"),
                                        QStringLiteral("2026-12-20T12:06:00Z"), &none, &found));
    ASSERT_TRUE(found);
    EXPECT_EQ(none.id, second.id);
    EXPECT_EQ(none.attempts, 2);
    EXPECT_EQ(store.pendingNotifications(), 1);
}

TEST_P(AlertsTest, AddedLatencyRisingBehindOneAccessRouterOpensALatencyAlert)
{
    // Three subscribers' runs of the weeks before queue little; today's much more.
    QList<QByteArray> reports;
    for (int who = 0; who < 3; ++who) {
        for (int week = 1; week <= 2; ++week)
            reports << report(who, -week * 7 * 1440, Line::Clean, 14.0);
        reports << report(who, who, Line::Clean, 140.0);
    }
    add(reports);
    const QList<AlertChange> opened = detect();
    ASSERT_EQ(opened.size(), 1);
    const Alert a = only();
    EXPECT_EQ(a.cause, u"latency");
    EXPECT_EQ(a.router, kRouter);
    EXPECT_EQ(a.subscribers, 3);
    ASSERT_EQ(a.parts.size(), 3);
    EXPECT_GT(*a.parts[0].windowMs - *a.parts[0].baselineMs, outage::rules::kLatencyRiseMs);
    // Back to their old figures a window later: closed.
    add({report(0, 200, Line::Clean, 14.0), report(1, 201, Line::Clean, 14.0)});
    ASSERT_EQ(detect().size(), 1);
    EXPECT_EQ(store.openAlertCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, AlertsTest, testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &i) {
                             return i.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
