/*
 * Checks how ping output becomes round-trip times and packet counts, and the statistics worked out
 * from them. A table of outputs goes through readEchoTimes, and each field of the EchoTimes it
 * returns is compared. The tests after it fill EchoTimes and plain lists by hand to check loss,
 * median, percentile, mean step and added latency, with an empty result wherever there is too
 * little data. The last test joins both ends: it runs the machine's own fping on loopback and
 * reads what it printed, so it needs that program installed.
 */
#include "probes/echo_times.h"
#include "probes/platform.h"
#include "probes/process_runner.h"

#include "app/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace nt {
namespace {

struct EchoCase {
    const char *name;
    const char *output;
    QList<double> rttMs;
    // False when the output holds no statistics; both counts are then expected to stay 0, which
    // must not be taken for a loss figure.
    bool counted;
    int sent, received;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in EchoCase's namespace; a
// failure then names the case.
void PrintTo(const EchoCase &c, std::ostream *os)
{
    *os << c.name;
}

class EchoTimesOf : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoTimesOf, TakesEveryAnsweredEchoAndTheCounts)
{
    const EchoCase &c = GetParam();
    const EchoTimes e = readEchoTimes(QString::fromUtf8(c.output));
    // Exact and in order: in LinuxFping the duplicate's 413 ms would show up as a third element.
    EXPECT_EQ(e.rttMs, c.rttMs);
    EXPECT_EQ(e.counted, c.counted);
    EXPECT_EQ(e.sent, c.sent);
    EXPECT_EQ(e.received, c.received);
}

// The lambda turns each name into part of a test name, so names must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Outputs, EchoTimesOf,
    ::testing::Values(
        EchoCase{"LinuxFping",
                 "198.18.4.10 : [0], 1008 bytes, 12.5 ms (12.5 avg, 0% loss)\n"
                 "198.18.4.10 : [1], 1008 bytes, 412 ms (212 avg, 0% loss)\n"
                 "198.18.4.10 : duplicate for [1], 1008 bytes, 413 ms\n"
                 "\n"
                 "198.18.4.10 : xmt/rcv/%loss = 3/2/33%, min/avg/max = 12.5/212/412\n",
                 {12.5, 412},
                 true,
                 3,
                 2},
        EchoCase{
            "LinuxFpingNoAnswer", "\n198.18.4.10 : xmt/rcv/%loss = 20/0/100%\n", {}, true, 20, 0},
        EchoCase{"WindowsFping",
                 "Fast pinger version 3.00\n\nPinging 10.0.0.10 with 1000 bytes of data every "
                 "200 ms:\n\n"
                 "Reply[1] from 10.0.0.10: bytes=1000 time=9.1 ms TTL=57\n"
                 "10.0.0.10: request timed out\n"
                 "Reply[3] from 10.0.0.10: bytes=1000 time=311.0 ms TTL=57\n"
                 "\nPing statistics for 10.0.0.10:\n"
                 "        Packets: Sent = 3, Received = 2, Lost = 1 (33% loss)\n"
                 "Approximate round trip times in milli-seconds:\n"
                 "        Minimum = 9.1 ms, Maximum = 311.0 ms, Average = 160.1 ms\n",
                 {9.1, 311},
                 true,
                 3,
                 2},
        // A series ended before its statistics: its echoes count, its loss is unknown.
        EchoCase{"CutBeforeTheStatistics",
                 "Reply[1] from 10.0.0.10: bytes=1000 time=9 ms TTL=57\n",
                 {9},
                 false,
                 0,
                 0},
        // Nothing that merely looks alike: a time in other words, an error line.
        EchoCase{"NoEchoLines",
                 "10.0.0.10 : [0], timed out (NaN avg, 100% loss)\n"
                 "Reply from 10.0.0.10: bytes=32 time<1ms TTL=128\n"
                 "fping: can't create socket\n",
                 {},
                 false,
                 0,
                 0}),
    [](const ::testing::TestParamInfo<EchoCase> &info) { return std::string(info.param.name); });

TEST(EchoTimes, LossIsKnownOnlyFromTheStatistics)
{
    EchoTimes e;
    EXPECT_FALSE(e.lossPercent());
    e.counted = true;
    e.sent = 60;
    e.received = 45;
    // 15 of 60 echoes are missing: 15 / 60 = 25 %.
    EXPECT_DOUBLE_EQ(*e.lossPercent(), 25.0);
}

TEST(EchoTimes, MedianAndNearestRankPercentile)
{
    EXPECT_FALSE(median({}));
    EXPECT_FALSE(percentile({}, 90));
    EXPECT_DOUBLE_EQ(*median({5}), 5);
    EXPECT_DOUBLE_EQ(*median({3, 1, 2}), 2);
    // An even count takes the mean of the middle two: sorted 1 2 3 4 gives (2 + 3) / 2.
    EXPECT_DOUBLE_EQ(*median({4, 1, 3, 2}), 2.5);
    QList<double> tenths;
    // Filled from 10 down to 1, so percentile has to order the values itself.
    for (int i = 10; i >= 1; --i)
        tenths << i;
    // The rank is rounded up: 90 % of 10 is rank 9, while 91 % is 9.1 and so rank 10. A share of 0
    // still gives the first element.
    EXPECT_DOUBLE_EQ(*percentile(tenths, 90), 9);
    EXPECT_DOUBLE_EQ(*percentile(tenths, 91), 10);
    EXPECT_DOUBLE_EQ(*percentile(tenths, 100), 10);
    EXPECT_DOUBLE_EQ(*percentile(tenths, 0), 1);
    EXPECT_DOUBLE_EQ(*percentile({7}, 90), 7);
}

// The shares the program and the reader ask for (the 90th percentile of a loaded
// series; the 10th, 50th and 90th of the fleet's rates) pick by nearest rank exactly
// the element whole-number arithmetic picks, in any input order.
TEST(Statistics, NearestRankOfTheSharesUsed)
{
    // An empty list gives a plain 0 here, where percentile gives no value.
    EXPECT_EQ(quantile({}, 0.5), 0);
    for (int n = 1; n <= 300; ++n) {
        QList<double> ascending;
        for (int i = 1; i <= n; ++i)
            ascending << i;
        QList<double> shuffled = ascending;
        // Seeded with n, so a failing order comes back on the next run.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(unsigned(n)));
        for (const int p : {10, 50, 90}) {
            // Adding 99 rounds the division up: p = 90, n = 15 gives 1449 / 100 = 14, from 13.5.
            // The lists hold 1 to n, so the element at a rank equals the rank.
            const int rank = (p * n + 99) / 100;
            EXPECT_EQ(quantile(ascending, p / 100.0), rank) << n << " " << p;
            EXPECT_EQ(*percentile(shuffled, p), rank) << n << " " << p;
        }
    }
}

TEST(Statistics, MedianAndMeanStep)
{
    EXPECT_DOUBLE_EQ(*median({0.3, 0.1, 0.4, 0.1, 0.2, 0.2}), 0.2);
    EXPECT_DOUBLE_EQ(*median({9, 1, 5, 3}), 4);
    EXPECT_FALSE(meanStep({}));
    EXPECT_FALSE(meanStep({4}));
    // The steps count without their sign: 2, 1 and 0, mean 1.
    EXPECT_DOUBLE_EQ(*meanStep({1, 3, 2, 2}), 1);
}

TEST(EchoTimes, AddedLatencyIsTheRiseOfTheMedian)
{
    EchoTimes idle, loaded;
    idle.rttMs = {10, 12, 11};
    EXPECT_FALSE(addedLatency(idle, loaded));
    loaded.rttMs = {250, 40, 300, 260};
    // The loaded median is (250 + 260) / 2 = 255, the idle one 11.
    EXPECT_DOUBLE_EQ(*addedLatency(idle, loaded), 244);
    EXPECT_FALSE(addedLatency(EchoTimes{}, loaded));
}

TEST(EchoTimes, ReadsThisMachinesFpingOnLoopback)
{
    LinuxTuning tuning;
    tuning.pingBytes = 56;
    tuning.latency = LatencyShape{3, 3, 20, 500, 0};
    ProcessRunner runner;
    const CommandResult r = runner.run(
        makeLinuxPlatform(tuning)->latencySeries(Settings{}, QStringLiteral("127.0.0.1")).idle);
    // Stops here if fping failed, as the checks below would only repeat that.
    ASSERT_TRUE(r.ok()) << r.description.toStdString() << r.out.toStdString();
    const EchoTimes e = readEchoTimes(r.out);
    EXPECT_EQ(e.rttMs.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(e.counted);
    EXPECT_EQ(e.sent, 3);
    EXPECT_EQ(e.received, 3);
}

} // namespace
} // namespace nt
