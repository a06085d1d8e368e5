// The outage rules on plain runs: how many subscribers, how many clean crossings, one
// subscriber's many runs, a router that limits its own answers, hop 1, the window, and
// added latency against each subscriber's own earlier runs.

#include "reader/judge/outage_rule.h"

#include <gtest/gtest.h>

using namespace nt::reader::outage;

namespace {

constexpr std::int64_t kEnd = 1'800'000'000;
const QString kRouter = QStringLiteral("198.18.1.1");
const QString kAfter = QStringLiteral("198.18.2.1");

// A run of subscriber `who`, `ago` seconds before the end, crossing the router and the
// hop after it; its loss starting at `start` (hop 2 for the router, 3 after it).
RunSample run(int who, std::int64_t ago, const QString &start = {},
              std::optional<double> addedMs = std::nullopt)
{
    RunSample r;
    r.subscriber = QStringLiteral("user%1@example.sk").arg(who);
    r.start = kEnd - ago;
    r.runId = who * 1000 + ago;
    r.crossed = {kRouter, kAfter};
    r.accessRouter = kRouter;
    r.lossStart = start;
    r.lossStartHop = start == kRouter ? 2 : start == kAfter ? 3 : 0;
    r.addedLatencyMs = addedMs;
    return r;
}

QList<RunSample> lossy(int subscribers, int runsEach = 1)
{
    QList<RunSample> out;
    for (int s = 0; s < subscribers; ++s)
        for (int k = 0; k < runsEach; ++k)
            out << run(s, 60 + 120 * k, kRouter);
    return out;
}

QList<RunSample> clean(int from, int subscribers, int runsEach)
{
    QList<RunSample> out;
    for (int s = from; s < from + subscribers; ++s)
        for (int k = 0; k < runsEach; ++k)
            out << run(s, 30 + 90 * k);
    return out;
}

struct LossCase {
    const char *name;
    QList<RunSample> runs;
    bool suspect;
    int subscribers = 0, lossRuns = 0, runsCounted = 0;
};

class LossRule : public testing::TestWithParam<LossCase> {};

TEST_P(LossRule, Table)
{
    const LossCase &c = GetParam();
    const QList<Suspect> found = suspects(c.runs, kEnd);
    QList<Suspect> loss;
    for (const Suspect &s : found)
        if (s.cause == Cause::Loss && s.router == kRouter)
            loss << s;
    ASSERT_EQ(loss.size(), c.suspect ? 1 : 0);
    if (!c.suspect)
        return;
    EXPECT_EQ(loss[0].router, kRouter);
    EXPECT_EQ(loss[0].subscribers, c.subscribers);
    EXPECT_EQ(loss[0].lossRuns, c.lossRuns);
    EXPECT_EQ(loss[0].runs, c.runsCounted);
    EXPECT_LT(loss[0].chance, rules::kUnlikelyChance);
    EXPECT_EQ(loss[0].parts.size(), c.subscribers);
    EXPECT_FALSE(loss[0].evidence.isEmpty());
}

// A router whose echoes to itself are lost while later hops lose nothing: its runs'
// loss verdicts say icmp_rate_limit and put no loss start anywhere.
QList<RunSample> policing(int subscribers)
{
    QList<RunSample> out;
    for (int s = 0; s < subscribers; ++s)
        out << run(s, 60);
    return out;
}

// Loss in each subscriber's home: hop 1, the same private address in every home.
QList<RunSample> homes(int subscribers)
{
    QList<RunSample> out;
    for (int s = 0; s < subscribers; ++s) {
        RunSample r = run(s, 60);
        r.lossStart = QStringLiteral("192.168.1.1");
        r.lossStartHop = 1;
        out << r;
    }
    return out;
}

QList<RunSample> outsideWindow()
{
    QList<RunSample> out = lossy(2);
    out << run(7, rules::kWindowSeconds + 60, kRouter);
    return out;
}

QList<RunSample> cleanMany()
{
    QList<RunSample> out = lossy(3);
    // The same three subscribers crossed it 57 times more without loss: 3 of 60 is the
    // share of a sound router.
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 19; ++k)
            out << run(s, 30 + 60 * k);
    return out;
}

QList<RunSample> cleanFew()
{
    QList<RunSample> out = lossy(3);
    for (int s = 0; s < 3; ++s)
        out << run(s, 30);
    return out;
}

QList<RunSample> cleanOthers()
{
    // Clean crossings by subscribers without a loss start there do not dilute the share:
    // the others behind it may be on other paths of the router.
    QList<RunSample> out = lossy(3);
    out << clean(10, 30, 2);
    return out;
}

QList<RunSample> oneLoud()
{
    QList<RunSample> out = lossy(1, 40);
    out << run(1, 60, kRouter);
    return out;
}

QList<RunSample> afterIt()
{
    QList<RunSample> out;
    for (int s = 0; s < 3; ++s)
        out << run(s, 60, kAfter);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Outage, LossRule,
    testing::Values(LossCase{"Kminus1", lossy(rules::kMinSubscribers - 1), false},
                    LossCase{"K", lossy(rules::kMinSubscribers), true, 3, 3, 3},
                    LossCase{"ManyCleanCrossings", cleanMany(), false},
                    LossCase{"FewCleanCrossings", cleanFew(), true, 3, 3, 6},
                    LossCase{"CleanNeighbours", cleanOthers(), true, 3, 3, 3},
                    LossCase{"OneSubscriberManyRuns", oneLoud(), false},
                    LossCase{"OneSubscriberManyRunsAndTwoMore",
                             oneLoud() + QList<RunSample>{run(2, 90, kRouter)}, true, 3, 42, 42},
                    LossCase{"Policing", policing(5), false},
                    LossCase{"HomeRouters", homes(6), false},
                    LossCase{"OutsideWindow", outsideWindow(), false},
                    LossCase{"StartsAfterIt", afterIt(), false}),
    [](const testing::TestParamInfo<LossCase> &i) { return std::string(i.param.name); });

TEST(OutageRule, StartsAfterItNamesTheNextRouter)
{
    QList<RunSample> runs;
    for (int s = 0; s < 3; ++s)
        runs << run(s, 60, kAfter);
    const QList<Suspect> found = suspects(runs, kEnd);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].router, kAfter);
}

TEST(OutageRule, BinomialTail)
{
    EXPECT_DOUBLE_EQ(binomialTail(10, 0, 0.05), 1);
    EXPECT_DOUBLE_EQ(binomialTail(3, 4, 0.05), 0);
    EXPECT_NEAR(binomialTail(3, 3, 0.05), 0.05 * 0.05 * 0.05, 1e-12);
    // 3 of 60: 1 - P(0) - P(1) - P(2).
    EXPECT_NEAR(binomialTail(60, 3, 0.05), 0.5830, 1e-3);
    // Three loss starts make a suspect among up to 13 crossings, four among up to 22, as
    // --help says.
    EXPECT_LT(binomialTail(13, 3, 0.05), rules::kUnlikelyChance);
    EXPECT_GE(binomialTail(14, 3, 0.05), rules::kUnlikelyChance);
    EXPECT_LT(binomialTail(22, 4, 0.05), rules::kUnlikelyChance);
    EXPECT_GE(binomialTail(23, 4, 0.05), rules::kUnlikelyChance);
}

TEST(OutageRule, SoundAgain)
{
    QList<RunSample> runs = lossy(3);
    EXPECT_FALSE(soundAgain(runs, kEnd, kRouter, Cause::Loss));
    // A window later, only clean crossings.
    const std::int64_t later = kEnd + rules::kWindowSeconds + 600;
    EXPECT_FALSE(soundAgain(runs, later, kRouter, Cause::Loss)) << "no run crossed it";
    RunSample fine = run(4, 0);
    fine.start = later - 60;
    runs << fine;
    EXPECT_TRUE(soundAgain(runs, later, kRouter, Cause::Loss));
}

TEST(OutageRule, SoundAgainOnceKSubscribersCrossItClean)
{
    QList<RunSample> runs = lossy(3); // loss starts 60 s before the end
    for (int s = 0; s < 3; ++s) {
        runs << run(s, 30 - s);
        std::int64_t last = 0;
        EXPECT_EQ(soundAgain(runs, kEnd, kRouter, Cause::Loss, {}, &last), s == 2) << s;
        EXPECT_EQ(last, kEnd - 30 + s);
    }
    // Still suspect by the window's share: the store closes it all the same.
    EXPECT_FALSE(suspects(runs, kEnd).isEmpty());
}

struct LatencyCase {
    const char *name;
    int rising;    // subscribers whose window median rose by 80 ms
    int steady;    // subscribers at their old latency
    bool baseline; // whether the rising ones have earlier runs
    bool suspect;
};

class LatencyRule : public testing::TestWithParam<LatencyCase> {};

TEST_P(LatencyRule, Table)
{
    const LatencyCase &c = GetParam();
    QList<RunSample> runs;
    const std::int64_t week = 7 * 86400;
    for (int s = 0; s < c.rising + c.steady; ++s) {
        const bool rises = s < c.rising;
        if (!rises || c.baseline) {
            for (int k = 1; k <= 3; ++k)
                runs << run(s, k * week, {}, 10.0 + s);
        }
        // One subscriber sends many runs: its median counts once.
        const int many = s == 0 ? 5 : 1;
        for (int k = 0; k < many; ++k)
            runs << run(s, 60 + 60 * k, {}, (rises ? 90.0 : 12.0) + s);
    }
    QList<Suspect> latency;
    for (const Suspect &s : suspects(runs, kEnd))
        if (s.cause == Cause::Latency)
            latency << s;
    ASSERT_EQ(latency.size(), c.suspect ? 1 : 0);
    if (c.suspect) {
        EXPECT_EQ(latency[0].router, kRouter);
        EXPECT_EQ(latency[0].subscribers, c.rising);
        EXPECT_GT(*latency[0].riseMs, rules::kLatencyRiseMs);
        EXPECT_FALSE(soundAgain(runs, kEnd, kRouter, Cause::Latency));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outage, LatencyRule,
    testing::Values(LatencyCase{"Kminus1", rules::kMinSubscribers - 1, 0, true, false},
                    LatencyCase{"K", rules::kMinSubscribers, 0, true, true},
                    LatencyCase{"KOfFive", 3, 2, true, true},
                    LatencyCase{"MostSteady", 3, 4, true, false},
                    LatencyCase{"NoEarlierRuns", 4, 0, false, false},
                    LatencyCase{"AllSteady", 0, 5, true, false}),
    [](const testing::TestParamInfo<LatencyCase> &i) { return std::string(i.param.name); });

} // namespace
