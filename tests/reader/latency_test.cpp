// Latency under load as the reader takes it from a report: per direction the idle and
// loaded medians, the loaded 90th percentile, the added latency with its grade and the
// loss under load; series that failed, and reports without them.

#include "compose.h"

#include "judged.h"
#include "reader/judge/verdicts.h"
#include "reader/model/latency.h"
#include "reader/parse/report_reader.h"

#include <gtest/gtest.h>

using namespace nt;
using namespace nt::reader;
using test::LatencyPlan;
using test::RunPlan;
using ReaderRun = nt::reader::Run;

namespace {

QList<Verdict> latencyVerdictsOf(const ReaderRun &run)
{
    QList<Verdict> out;
    for (const Verdict &v : run.verdicts)
        if (v.code == u"latency_under_load")
            out << v;
    return out;
}

ReaderRun readOne(const RunPlan &plan)
{
    QList<ReaderRun> runs;
    ReportReader reader(
        QStringLiteral("TEST_OUTPUT.txt"), nt::test::judged(),
        [&](ReaderRun &&run) { runs << std::move(run); }, [](const Message &) {});
    reader.feed(test::reportBytes(test::composeRun(plan)));
    reader.finish();
    EXPECT_EQ(runs.size(), 1);
    return runs.value(0);
}

// A sound route with the series.
RunPlan withSeries(bool windows)
{
    RunPlan plan;
    plan.windows = windows;
    plan.hops = {{QStringLiteral("192.168.1.1")}, {QStringLiteral("8.8.8.8")}};
    plan.latency = LatencyPlan{};
    return plan;
}

struct Direction {
    const char *label;
    double loadedMedian, p90, added;
    const char *grade;
};

class BothProfiles : public ::testing::TestWithParam<bool> {};

TEST_P(BothProfiles, EachDirectionAgainstTheIdleSeriesOfItsServer)
{
    const ReaderRun run = readOne(withSeries(GetParam()));
    EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
    ASSERT_EQ(run.latency.size(), 6);
    // 50 echoes at the plan's time, 10 at three times it.
    const Direction want[] = {{"UP", 42, 126, 31, "B"},
                              {"DOWN", 12.5, 37.5, 1.5, "A+"},
                              {"BB UP", 250, 750, 239, "D"},
                              {"BB DOWN", 11, 33, 0, "A+"}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(want[k].label);
        const LoadedLatency &l = run.loadedLatency[k];
        EXPECT_TRUE(l.present);
        EXPECT_EQ(l.label, QLatin1String(want[k].label));
        EXPECT_EQ(l.idleMedianMs, 11.0);
        EXPECT_EQ(l.loadedMedianMs, want[k].loadedMedian);
        EXPECT_EQ(l.loadedP90Ms, want[k].p90);
        ASSERT_TRUE(l.addedMs);
        EXPECT_NEAR(*l.addedMs, want[k].added, 1e-9);
        EXPECT_EQ(l.grade, QLatin1String(want[k].grade));
        EXPECT_EQ(l.lossPercent, 0.0);
        EXPECT_TRUE(l.why.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, BothProfiles, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Windows" : "Linux");
                         });

TEST(Latency, ASeriesThatFailedOrWentUnansweredLeavesItsDirectionUnmeasured)
{
    RunPlan plan = withSeries(true);
    plan.latency->loadedMs[1] = std::nullopt;
    plan.latency->loadedLost = 60;
    plan.latency->loadedMs[3] = 20.0;
    ReaderRun run = readOne(plan);
    for (const LoadedLatency &l : run.loadedLatency) {
        SCOPED_TRACE(l.label.toStdString());
        EXPECT_TRUE(l.present);
        EXPECT_FALSE(l.addedMs);
        EXPECT_TRUE(l.grade.isEmpty());
    }
    EXPECT_EQ(run.loadedLatency[1].why,
              "the series under load failed: Command 'fping' was not started: 'iperf3' had "
              "ended before its start.");
    EXPECT_FALSE(run.loadedLatency[1].lossPercent);
    EXPECT_EQ(run.loadedLatency[0].why, "the series under load got no answer");
    EXPECT_EQ(run.loadedLatency[0].lossPercent, 100.0);
}

TEST(Latency, SomeEchoesLostUnderLoadAreItsLoss)
{
    RunPlan plan = withSeries(false);
    plan.latency->loadedLost = 3;
    const ReaderRun run = readOne(plan);
    EXPECT_EQ(run.loadedLatency[0].lossPercent, 5.0);
    EXPECT_EQ(run.loadedLatency[0].grade, "B");
}

TEST(Latency, AReportWithoutTheSeriesHasNone)
{
    const ReaderRun run = readOne(RunPlan{});
    EXPECT_TRUE(run.latency.isEmpty());
    for (const LoadedLatency &l : run.loadedLatency)
        EXPECT_FALSE(l.present);
}

TEST(Latency, GradesInTheirBands)
{
    const std::pair<double, const char *> cases[] = {
        {-3, "A+"}, {0, "A+"},  {4.9, "A+"}, {5, "A"},     {29.9, "A"}, {30, "B"},  {59.9, "B"},
        {60, "C"},  {199, "C"}, {200, "D"},  {399.9, "D"}, {400, "F"},  {2500, "F"}};
    for (const auto &[ms, grade] : cases)
        EXPECT_EQ(latencyGrade(ms), QLatin1String(grade)) << ms;
}

// The fault's bound: 60 ms added is a fault, 59.9 not; each direction in its words.
TEST(Latency, AFaultFrom60MsAddedInEachDirection)
{
    RunPlan plan = withSeries(true);
    plan.latency->loadedMs = {70.9, 71.0, 250.0, 11.0};
    const ReaderRun run = readOne(plan);
    const QList<Verdict> got = latencyVerdictsOf(run);
    const std::pair<const char *, const char *> want[] = {
        {"info", "the line's queue adds 59.9 ms while it is loaded upwards (UP): grade B, below "
                 "the 60 ms at which calls and games suffer"},
        {"fault", "the line's queue adds 60 ms while it is loaded downwards: calls and games "
                  "will suffer when someone downloads"},
        {"fault", "the line's queue adds 239 ms while it is loaded upwards: calls and games will "
                  "suffer when someone uploads"},
        {"info", "the line's queue adds 0 ms while it is loaded downwards (BB DOWN): grade A+, "
                 "below the 60 ms at which calls and games suffer"}};
    ASSERT_EQ(got.size(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(got[k].severity, QLatin1String(want[k].first)) << k;
        EXPECT_EQ(got[k].text, QString::fromUtf8(want[k].second)) << k;
    }
    EXPECT_EQ(got[2].evidence,
              QStringList({"BB UP: idle median 11 ms, loaded median 250 ms, loaded 90th percentile "
                           "750 ms, loss under load 0% (report line " +
                               QString::number(run.loadedLatency[2].line) + ")",
                           "BB UP: grade D; from 60 ms added, calls and games suffer"}));
}

TEST(Latency, ADirectionWithoutAFigureIsInfoThatSaysWhy)
{
    RunPlan plan = withSeries(false);
    plan.latency->loadedMs = {std::nullopt, 400.0, 11.0, 11.0};
    const QList<Verdict> got = latencyVerdictsOf(readOne(plan));
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].severity, "info");
    EXPECT_EQ(got[0].text, "latency under load upwards (UP) not measured: the series under load "
                           "failed: Command 'fping' was not started: 'iperf3' had ended before "
                           "its start.");
    EXPECT_EQ(got[1].severity, "fault");
}

// Without the series the verdicts are those of today: none on latency.
TEST(Latency, AReportWithoutTheSeriesHasNoLatencyVerdict)
{
    RunPlan plan = withSeries(true);
    const ReaderRun with = readOne(plan);
    plan.latency.reset();
    const ReaderRun without = readOne(plan);
    EXPECT_TRUE(latencyVerdictsOf(without).isEmpty());
    // The place is made of the others: the queue is the access line's.
    QList<Verdict> others = with.verdicts, before = without.verdicts;
    others.removeIf([](const Verdict &v) {
        return v.code == u"latency_under_load" || v.code == u"where_it_breaks";
    });
    before.removeIf([](const Verdict &v) { return v.code == u"where_it_breaks"; });
    ASSERT_EQ(others.size(), before.size());
    for (qsizetype k = 0; k < others.size(); ++k)
        EXPECT_EQ(others[k].text, before[k].text);
    EXPECT_EQ(with.diagnosis.place, "access");
    EXPECT_EQ(without.verdicts.last().code, "where_it_breaks");
}

} // namespace
