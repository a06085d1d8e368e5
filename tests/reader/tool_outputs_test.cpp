// The measurement programs' outputs, both profiles, read into figures. The Windows
// outputs are written by hand from the programs' documented formats: tracert (in
// English and in Slovak), the Windows Fping program's statistics block, and iperf3
// 3.1 for Windows (header "Bandwidth", no "Retr" column). The Linux ones are
// traceroute -n, fping -c and iperf3 3.12 as they print on this machine.

#include "reader/judge/verdicts.h"
#include "reader/model/sampling.h"
#include "reader/parse/iperf_output.h"
#include "reader/parse/lookup_members.h"
#include "reader/parse/ping_output.h"
#include "reader/parse/trace_output.h"
#include "reader/text/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace nt::reader;

namespace {

// One expected hop line. There is no field for silence: the trace test derives it from an empty
// address, so a row cannot contradict itself on that point.
struct HopCase {
    int number;
    const char *address; // "" for a silent hop
    const char *name;
};

// One recorded output together with everything parseTrace is expected to take from it. The hops
// are listed in the order the output prints them, and both their count and their order are
// checked.
struct TraceCase {
    const char *what;
    const char *output;
    Tool tool;
    const char *destinationAddress;
    // True only in rows whose last hop carries the destination address. The tool's closing line
    // proves nothing: the Slovak row and the "reports:" row both end with a completion message and
    // still expect false.
    bool reached;
    std::vector<HopCase> hops;
};

const TraceCase kTraces[] = {
    {"tracert, English, names and a silent hop",
     "\n"
     "Tracing route to dns.google [8.8.8.8]\n"
     "over a maximum of 30 hops:\n"
     "\n"
     "  1    <1 ms    <1 ms    <1 ms  192.168.1.1\n"
     "  2     9 ms     8 ms    11 ms  10.20.0.1\n"
     "  3     *        *        *     Request timed out.\n"
     "  4    12 ms     *       13 ms  core-1.example.net [172.16.5.9]\n"
     "  5    14 ms    13 ms    14 ms  dns.google [8.8.8.8]\n"
     "\n"
     "Trace complete.\n",
     Tool::Windows,
     "8.8.8.8",
     true,
     {{1, "192.168.1.1", ""},
      {2, "10.20.0.1", ""},
      {3, "", ""},
      {4, "172.16.5.9", "core-1.example.net"},
      {5, "8.8.8.8", "dns.google"}}},
    {"tracert, Slovak, stops after hop 2",
     "\n"
     "Trasovanie smerovania k 8.8.8.8 cez maximálne 5 smerovačov\n"
     "\n"
     "  1     1 ms     1 ms     1 ms  192.168.0.1\n"
     "  2     7 ms     6 ms     7 ms  100.64.0.1\n"
     "  3     *        *        *     Vypršal časový limit žiadosti.\n"
     "  4     *        *        *     Vypršal časový limit žiadosti.\n"
     "  5     *        *        *     Vypršal časový limit žiadosti.\n"
     "\n"
     "Trasovanie je dokončené.\n",
     Tool::Windows,
     "8.8.8.8",
     false,
     {{1, "192.168.0.1", ""}, {2, "100.64.0.1", ""}, {3, "", ""}, {4, "", ""}, {5, "", ""}}},
    {"tracert, a router reports the destination unreachable",
     "\n"
     "Tracing route to 8.8.8.8 over a maximum of 30 hops\n"
     "\n"
     "  1    <1 ms    <1 ms    <1 ms  192.168.1.1\n"
     "  2  192.168.1.1  reports: Destination net unreachable.\n"
     "\n"
     "Trace complete.\n",
     Tool::Windows,
     "8.8.8.8",
     false,
     {{1, "192.168.1.1", ""}}},
    {"traceroute -n, loopback",
     "traceroute to 127.0.0.1 (127.0.0.1), 30 hops max, 60 byte packets\n"
     " 1  127.0.0.1  0.070 ms  0.004 ms  0.003 ms\n",
     Tool::Linux,
     "127.0.0.1",
     true,
     {{1, "127.0.0.1", ""}}},
    {"traceroute -n, a silent hop, a hop answered by two routers",
     "traceroute to 198.18.3.2 (198.18.3.2), 30 hops max, 60 byte packets\n"
     " 1  198.18.0.1  0.101 ms  0.030 ms  0.027 ms\n"
     " 2  * * *\n"
     " 3  198.18.2.1  0.200 ms 198.18.2.9  0.210 ms *\n"
     " 4  198.18.3.2  0.150 ms  0.120 ms  0.119 ms\n",
     Tool::Linux,
     "198.18.3.2",
     true,
     {{1, "198.18.0.1", ""}, {2, "", ""}, {3, "198.18.2.1", ""}, {4, "198.18.3.2", ""}}},
    {"traceroute -n, unreachable annotation and the end of the hops",
     "traceroute to 198.18.9.9 (198.18.9.9), 3 hops max, 60 byte packets\n"
     " 1  198.18.0.1  0.101 ms !N  0.030 ms !N  0.027 ms !N\n"
     " 2  * * *\n"
     " 3  * * *\n",
     Tool::Linux,
     "198.18.9.9",
     false,
     {{1, "198.18.0.1", ""}, {2, "", ""}, {3, "", ""}}},
};

// Runs every row through parseTrace and compares the tool, the destination, whether it was reached
// and each hop. Silent hops must stay in the list with their numbers, otherwise a later hop would
// move up and be compared with the wrong entry.
TEST(TraceOutputs, HopsInOrderWithSilentHops)
{
    for (const TraceCase &c : kTraces) {
        SCOPED_TRACE(c.what);
        Trace t;
        t.destination = QStringLiteral("8.8.8.8");
        t.output = QString::fromUtf8(c.output);
        QString why;
        parseTrace(t, 10, &why);
        EXPECT_TRUE(t.understood) << why.toStdString();
        EXPECT_EQ(t.tool, c.tool);
        EXPECT_EQ(t.destinationAddress, QLatin1String(c.destinationAddress));
        EXPECT_EQ(t.reachedDestination, c.reached);
        // An ASSERT, because the loop below indexes t.hops by the expected count and would run
        // past the end of a shorter list. The cast gives both sides the signed type that Qt uses
        // for sizes.
        ASSERT_EQ(t.hops.size(), qsizetype(c.hops.size()));
        for (size_t k = 0; k < c.hops.size(); ++k) {
            EXPECT_EQ(t.hops[k].number, c.hops[k].number);
            EXPECT_EQ(t.hops[k].address, QLatin1String(c.hops[k].address));
            EXPECT_EQ(t.hops[k].name, QLatin1String(c.hops[k].name));
            // An empty expected address means a silent hop, so the flag and the address are tied
            // together here.
            EXPECT_EQ(t.hops[k].silent, QLatin1String(c.hops[k].address).isEmpty());
            // Three probes for every hop, silent ones included: "* * *" counts as three lost
            // probes, not as an empty list.
            EXPECT_EQ(t.hops[k].probes.size(), 3) << k;
        }
    }
}

// Probes stay text, so "<1 ms" does not turn into a number it never was, and a lost probe stays
// "*" in its own place between the others.
TEST(TraceOutputs, ProbesAndAnnotationsAreKeptAsShown)
{
    Trace t;
    t.output = QStringLiteral("  1    <1 ms     *       12 ms  192.168.1.1\n"
                              "  2  192.168.1.1  reports: Destination host unreachable.\n");
    // The reason is optional: a caller that does not want it passes a null pointer.
    parseTrace(t, 1, nullptr);
    // The second line starts with a hop number but holds a router's report instead of probes, so
    // only one hop may come out.
    ASSERT_EQ(t.hops.size(), 1);
    EXPECT_EQ(t.hops[0].probes, (QList<QString>{"<1 ms", "*", "12 ms"}));

    Trace l;
    l.output = QStringLiteral("traceroute to 198.18.9.9 (198.18.9.9), 3 hops max\n"
                              " 1  198.18.0.1  0.101 ms !H  0.030 ms !H *\n");
    parseTrace(l, 1, nullptr);
    ASSERT_EQ(l.hops.size(), 1);
    // The "!H" marks stand between the times in the output. They must not end up inside a probe or
    // be counted as one, so three probes remain.
    EXPECT_EQ(l.hops[0].probes, (QList<QString>{"0.101 ms", "0.030 ms", "*"}));
    // The marks are gathered in the order shown, joined by a space, and repeats are kept: two
    // marked probes give "!H !H".
    EXPECT_EQ(l.hops[0].annotation, "!H !H");
}

// Refusal must be explicit: understood is false and a reason is given. Having some readable text
// is not enough.
TEST(TraceOutputs, WhatIsNotATraceIsNotUnderstood)
{
    // In order: nothing at all, a shell's error message, a proper header followed by a probe whose
    // time is not a number, and well-formed hop lines with hop 2 printed before hop 1.
    for (const char *output :
         {"", "tracert: command not found\n",
          "traceroute to 1.2.3.4 (1.2.3.4), 30 hops max\n 1  1.2.3.4  x ms\n",
          "  2     1 ms     1 ms     1 ms  10.0.0.1\n  1     1 ms     1 ms     1 ms  10.0.0.2\n"}) {
        SCOPED_TRACE(output);
        Trace t;
        t.output = QString::fromUtf8(output);
        QString why;
        parseTrace(t, 1, &why);
        EXPECT_FALSE(t.understood);
        EXPECT_FALSE(why.isEmpty());
    }
}

// One recorded ping output and the figures expected from it.
struct PingCase {
    const char *what;
    const char *output;
    // False where the output must be refused as a whole. Such a row is then checked only for a
    // given reason and a missing average.
    bool understood;
    Tool tool;
    const char *address;
    int sent, received;
    double loss;
    // The order is that of fping's min/avg/max. The Windows program prints Minimum, Maximum,
    // Average, so its 0.9, 31.5, 1.7 is written here as 0.9, 1.7, 31.5.
    double min, avg, max; // -1: none
};

// Two rules show in the refused rows. The counts must agree: Sent = 100 with Received = 90 and
// Lost = 3 accounts for only 93 probes. And the statistics must be there: reply lines alone, or an
// error message, give no series. Losing every probe is a valid result of 100% loss, just without
// times.
const PingCase kPings[] = {
    {"Windows Fping, some loss",
     "Fast pinger version 3.00\n"
     "(c) Wouter Dhondt (http://www.kwakkelflap.com)\n"
     "\n"
     "Pinging 192.168.1.1 with 1000 bytes of data every 250 ms:\n"
     "\n"
     "Reply[1] from 192.168.1.1: bytes=1000 time=1.2 ms TTL=64\n"
     "192.168.1.1: request timed out\n"
     "Reply[3] from 192.168.1.1: bytes=1000 time=0.9 ms TTL=64\n"
     "\n"
     "Ping statistics for 192.168.1.1:\n"
     "        Packets: Sent = 100, Received = 97, Lost = 3 (3% loss)\n"
     "Approximate round trip times in milli-seconds:\n"
     "        Minimum = 0.9 ms, Maximum = 31.5 ms, Average = 1.7 ms\n",
     true, Tool::Windows, "192.168.1.1", 100, 97, 3, 0.9, 1.7, 31.5},
    {"Windows Fping, no answer at all",
     "Fast pinger version 3.00\n"
     "\n"
     "Pinging 10.20.0.1 with 1000 bytes of data every 250 ms:\n"
     "\n"
     "10.20.0.1: request timed out\n"
     "\n"
     "Ping statistics for 10.20.0.1:\n"
     "        Packets: Sent = 100, Received = 0, Lost = 100 (100% loss)\n",
     true, Tool::Windows, "10.20.0.1", 100, 0, 100, -1, -1, -1},
    {"Windows Fping, the block without its indentation",
     "Ping statistics for 8.8.8.8:\n"
     "Packets: Sent = 4, Received = 4, Lost = 0 (0% loss)\n"
     "Approximate round trip times in milli-seconds:\n"
     "Minimum = 0.7 ms, Maximum = 11.9 ms, Average = 3.6 ms\n",
     true, Tool::Windows, "8.8.8.8", 4, 4, 0, 0.7, 3.6, 11.9},
    {"Windows Fping, figures that do not add up",
     "Ping statistics for 8.8.8.8:\n"
     "        Packets: Sent = 100, Received = 90, Lost = 3 (3% loss)\n",
     false, Tool::Windows, "8.8.8.8", 100, 90, 3, -1, -1, -1},
    {"Windows Fping, cut before its statistics",
     "Pinging 8.8.8.8 with 1000 bytes of data every 250 ms:\n"
     "\n"
     "Reply[1] from 8.8.8.8: bytes=1000 time=14.2 ms TTL=117\n",
     false, Tool::Unknown, "", 0, 0, 0, -1, -1, -1},
    {"fping -c, no loss",
     "127.0.0.1 : [0], 1008 bytes, 0.085 ms (0.085 avg, 0% loss)\n"
     "127.0.0.1 : [1], 1008 bytes, 0.051 ms (0.068 avg, 0% loss)\n"
     "\n"
     "127.0.0.1 : xmt/rcv/%loss = 2/2/0%, min/avg/max = 0.051/0.068/0.085\n",
     true, Tool::Linux, "127.0.0.1", 2, 2, 0, 0.051, 0.068, 0.085},
    {"fping -c, loss",
     "\n198.18.1.1 : xmt/rcv/%loss = 100/76/24%, min/avg/max = 0.060/0.073/0.120\n", true,
     Tool::Linux, "198.18.1.1", 100, 76, 24, 0.06, 0.073, 0.12},
    {"fping -c, every probe lost", "\n198.18.1.1 : xmt/rcv/%loss = 3/0/100%\n", true, Tool::Linux,
     "198.18.1.1", 3, 0, 100, -1, -1, -1},
    {"fping, an error instead of statistics",
     "198.18.1.1: error while sending ping: No route to host\n", false, Tool::Unknown, "", 0, 0, 0,
     -1, -1, -1},
};

// Checks one summary per output. The loss is compared as a percentage, while sent and received are
// compared as counts, so a mix-up of the two shows even where some of the numbers happen to be
// equal.
TEST(PingOutputs, StatisticsOfBothProfiles)
{
    for (const PingCase &c : kPings) {
        SCOPED_TRACE(c.what);
        PingSeries p;
        p.output = QString::fromUtf8(c.output);
        QString why;
        parsePing(p, &why);
        EXPECT_EQ(p.understood, c.understood) << why.toStdString();
        // The reason is filled exactly when the output is refused; an understood output must leave
        // it empty.
        EXPECT_EQ(why.isEmpty(), c.understood);
        if (!c.understood) {
            EXPECT_FALSE(p.avgMs.has_value());
            continue;
        }
        EXPECT_EQ(p.tool, c.tool);
        EXPECT_EQ(p.address, QLatin1String(c.address));
        EXPECT_EQ(p.sent, c.sent);
        EXPECT_EQ(p.received, c.received);
        EXPECT_DOUBLE_EQ(p.lossPercent, c.loss);
        // A negative minimum marks a row without times. All three must then be absent, not zero,
        // because zero would read as an instant answer.
        if (c.min < 0) {
            EXPECT_FALSE(p.minMs || p.avgMs || p.maxMs);
        } else {
            // Dereferencing an empty optional is undefined, so the test stops here if one of the
            // three is missing.
            ASSERT_TRUE(p.minMs && p.avgMs && p.maxMs);
            EXPECT_DOUBLE_EQ(*p.minMs, c.min);
            EXPECT_DOUBLE_EQ(*p.avgMs, c.avg);
            EXPECT_DOUBLE_EQ(*p.maxMs, c.max);
        }
    }
}

// One output with its echo lines, the single times expected from it in the order they were
// printed, and the two figures derived from those times.
struct EchoCase {
    const char *what;
    const char *output;
    QList<double> times; // empty: not kept
    // Jitter is the mean of the absolute differences between neighbouring answers, so it depends
    // on the order; the median does not. Both are ignored when times is empty.
    double median, jitter;
};

// The RTT of every answer from the echo lines, kept only when each answer has one.
TEST(PingOutputs, EchoLinesGiveMedianAndJitter)
{
    // Worked from the first row: 1.2, 0.9, 4.1 have the median 1.2 and the steps 0.3 and 3.2, so
    // the jitter is 1.75. The duplicate's 0.95 is left out, since it is no further answer. In the
    // second row the sorted times 1, 2, 3, 5 give the median 2.5, halfway between the middle two.
    // The lost probe there is simply stepped over: the first step runs from Reply[1] to Reply[3].
    const EchoCase cases[] = {
        {"fping -c, every answer listed",
         "198.18.1.1 : [0], 1008 bytes, 1.20 ms (1.20 avg, 0% loss)\n"
         "198.18.1.1 : [1], 1008 bytes, 0.90 ms (1.05 avg, 0% loss)\n"
         "198.18.1.1 : duplicate for [1], 1008 bytes, 0.95 ms\n"
         "198.18.1.1 : [3], 1008 bytes, 4.10 ms (2.06 avg, 25% loss)\n"
         "\n"
         "198.18.1.1 : xmt/rcv/%loss = 4/3/25%, min/avg/max = 0.90/2.06/4.10\n",
         {1.2, 0.9, 4.1},
         1.2,
         (0.3 + 3.2) / 2},
        {"Windows Fping, every answer listed",
         "Reply[1] from 192.168.1.1: bytes=1000 time=2.0 ms TTL=64\n"
         "192.168.1.1: request timed out\n"
         "Reply[3] from 192.168.1.1: bytes=1000 time=1.0 ms TTL=64\n"
         "Reply[4] from 192.168.1.1: bytes=1000 time=5.0 ms TTL=64\n"
         "Reply[5] from 192.168.1.1: bytes=1000 time=3.0 ms TTL=64\n"
         "\nPing statistics for 192.168.1.1:\n"
         "        Packets: Sent = 5, Received = 4, Lost = 1 (20% loss)\n",
         {2, 1, 5, 3},
         2.5,
         (1 + 4 + 2) / 3.0},
        {"fping pads the addresses of a list to one width",
         "10.0.0.1    : [0], 1008 bytes, 1.5 ms (1.5 avg, 0% loss)\n"
         "10.0.0.1    : [1], 1008 bytes, 2.5 ms (2.0 avg, 0% loss)\n"
         "\n10.0.0.1    : xmt/rcv/%loss = 2/2/0%, min/avg/max = 1.5/2.0/2.5\n",
         {1.5, 2.5},
         2,
         1},
        {"a line out of the echo line's shape is no answer's: no median, no jitter",
         "Reply[1] from 192.168.1.1: bytes=1000 time=2.0 ms TTL=64\n"
         "Reply[2] from 192.168.1.1: bytes1000 time=2.0 ms TTL=64\n"
         "\nPing statistics for 192.168.1.1:\n"
         "        Packets: Sent = 2, Received = 2, Lost = 0 (0% loss)\n",
         {},
         0,
         0},
        {"fewer echo lines than answers: no median, no jitter",
         "198.18.1.1 : [0], 1008 bytes, 1.20 ms (1.20 avg, 0% loss)\n"
         "\n198.18.1.1 : xmt/rcv/%loss = 2/2/0%, min/avg/max = 1.2/1.3/1.4\n",
         {},
         0,
         0},
    };
    for (const EchoCase &c : cases) {
        SCOPED_TRACE(c.what);
        PingSeries p;
        p.output = QString::fromUtf8(c.output);
        parsePing(p, nullptr);
        // Holds for the rows without usable times as well: missing or misshapen echo lines cost
        // the median and the jitter, never the statistics themselves.
        ASSERT_TRUE(p.understood);
        EXPECT_EQ(p.timesMs, c.times);
        EXPECT_EQ(p.medianMs.has_value(), !c.times.isEmpty());
        EXPECT_EQ(p.jitterMs.has_value(), !c.times.isEmpty());
        if (!c.times.isEmpty()) {
            // Compared to within a few units in the last place, since the expected jitter is built
            // from differences already worked out by hand, such as 0.3, while the parsed times
            // have to be subtracted first.
            EXPECT_DOUBLE_EQ(*p.medianMs, c.median);
            EXPECT_DOUBLE_EQ(*p.jitterMs, c.jitter);
        }
    }
}

// Two series, a and b, each as probes sent and probes lost.
struct SpreadCase {
    int sentA, lostA, sentB, lostB;
    double spreads; // b above a, to 2 decimals
};

// The figures the verdicts and their help quote.
TEST(Sampling, WhenASeriesShowsLossAndWhenTwoFiguresDiffer)
{
    // Pairs of probes sent and the smallest number lost that counts as loss. The threshold grows
    // more slowly than the series, from 1 in 5 to 121 in 20000, and it stays at 1 even when
    // nothing was sent.
    const std::pair<int, int> thresholds[] = {{5, 1},   {20, 2},    {50, 3}, {100, 3},
                                              {300, 5}, {1000, 11}, {0, 1},  {20000, 121}};
    for (const auto &[sent, lost] : thresholds)
        EXPECT_EQ(sampling::lossThreshold(sent), lost) << sent;
    // With 100 probes the lost count and the loss percentage are the same number, which lets the
    // percentage constant be checked against the computed threshold. The name before :: is looked
    // up among namespaces and types only, so the local array called thresholds does not hide it.
    EXPECT_EQ(sampling::lossThreshold(100), int(thresholds::kLossPercent));
    // The threshold itself already counts: 2 of 100 is below it, 3 of 100 meets it.
    EXPECT_FALSE(sampling::showsLoss(100, 2));
    EXPECT_TRUE(sampling::showsLoss(100, 3));
    EXPECT_FALSE(sampling::showsLoss(0, 0));
    // The values agree with the difference of the two loss shares divided by their pooled standard
    // error. For 0 and 4 of 100 the pooled share is 0.02, the error is sqrt(0.02 * 0.98 * 2 / 100)
    // = 0.0198, and 0.04 / 0.0198 = 2.02. The sign is negative when b lost less than a. Where that
    // error would be zero, or a series is empty, the expected result is 0 and not a division by
    // zero.
    const SpreadCase spreads[] = {
        {100, 0, 100, 4, 2.02},   {100, 4, 100, 2, -0.83}, {100, 10, 100, 21, 2.15},
        {100, 10, 100, 20, 1.98}, {100, 0, 100, 9, 3.07},  {100, 0, 100, 0, 0},
        {100, 100, 100, 100, 0},  {0, 0, 100, 5, 0},
    };
    // The tolerance is half a unit of the second decimal, matching the rounding of the expected
    // values.
    for (const SpreadCase &c : spreads)
        EXPECT_NEAR(sampling::spreadsAbove(c.sentA, c.lostA, c.sentB, c.lostB), c.spreads, 0.005)
            << c.lostA << " of " << c.sentA << " against " << c.lostB << " of " << c.sentB;
}

// iperf3 3.1.3 for Windows (a Cygwin build): no retransmission column.
const char *const kWindowsUp =
    "iperf 3.1.3\n"
    "CYGWIN_NT-10.0 PC-JANA 2.5.1(0.297/5/3) 2016-04-21 22:14 x86_64\n"
    "Time: Tue, 15 Dec 2026 18:02:11 GMT\n"
    "Connecting to host speed.example.net, port 5201\n"
    "      Cookie: PC-JANA.1797357731.640372.4d6e1e2c\n"
    "      TCP MSS: 0 (default)\n"
    "[  4] local 192.168.1.20 port 50877 connected to 203.0.113.5 port 5201\n"
    "[  6] local 192.168.1.20 port 50878 connected to 203.0.113.5 port 5201\n"
    "Starting Test: protocol: TCP, 2 streams, 131072 byte blocks, omitting 0 seconds, 15 second "
    "test\n"
    "[ ID] Interval           Transfer     Bandwidth\n"
    "[  4]   0.00-1.00   sec  1.12 MBytes  9.43 Mbits/sec\n"
    "[  6]   0.00-1.00   sec  1.12 MBytes  9.43 Mbits/sec\n"
    "[SUM]   0.00-1.00   sec  2.25 MBytes  18.9 Mbits/sec\n"
    "- - - - - - - - - - - - - - - - - - - - - - - - -\n"
    "Test Complete. Summary Results:\n"
    "[ ID] Interval           Transfer     Bandwidth\n"
    "[  4]   0.00-15.00  sec  17.0 MBytes  9.51 Mbits/sec                  sender\n"
    "[  4]   0.00-15.00  sec  16.9 MBytes  9.45 Mbits/sec                  receiver\n"
    "[  6]   0.00-15.00  sec  17.0 MBytes  9.51 Mbits/sec                  sender\n"
    "[  6]   0.00-15.00  sec  16.9 MBytes  9.45 Mbits/sec                  receiver\n"
    "[SUM]   0.00-15.00  sec  34.0 MBytes  19.0 Mbits/sec                  sender\n"
    "[SUM]   0.00-15.00  sec  33.8 MBytes  18.9 Mbits/sec                  receiver\n"
    "CPU Utilization: local/sender 2.1% (0.5%u/1.6%s), remote/receiver 1.2% (0.2%u/1.0%s)\n"
    "\n"
    "iperf Done.\n";

// With a single stream there is no [SUM] line, so the stream's own sender and receiver lines
// supply the figures. Only the summary has a Retr column, and only its sender line fills it. The
// rates are in Kbits/sec, so 990 must come out as 0.990 Mbps.
const char *const kWindowsDownSingle =
    "iperf 3.1.3\n"
    "Connecting to host speed.example.net, port 5201\n"
    "Reverse mode, remote host speed.example.net is sending\n"
    "[  4] local 192.168.1.20 port 50880 connected to 203.0.113.5 port 5201\n"
    "[ ID] Interval           Transfer     Bandwidth\n"
    "[  4]   0.00-1.00   sec   118 KBytes   967 Kbits/sec\n"
    "- - - - - - - - - - - - - - - - - - - - - - - - -\n"
    "Test Complete. Summary Results:\n"
    "[ ID] Interval           Transfer     Bandwidth       Retr\n"
    "[  4]   0.00-15.00  sec  1.77 MBytes   990 Kbits/sec   12             sender\n"
    "[  4]   0.00-15.00  sec  1.74 MBytes   973 Kbits/sec                  receiver\n"
    "\n"
    "iperf Done.\n";

// Each stream has sender and receiver lines of its own before the [SUM] ones. Stopping at the
// first match would give 6.01 Gbits/sec for one stream instead of the total of 12.0. The header
// says Bitrate here, and a line about congestion control follows the summary.
const char *const kLinuxDown =
    "iperf 3.12\n"
    "Connecting to host 127.0.0.1, port 5201\n"
    "Reverse mode, remote host 127.0.0.1 is sending\n"
    "[ ID] Interval           Transfer     Bitrate         Retr\n"
    "[  5]   0.00-1.00   sec   719 MBytes  6.01 Gbits/sec    1             sender\n"
    "[  5]   0.00-1.00   sec   715 MBytes  5.99 Gbits/sec                  receiver\n"
    "[  7]   0.00-1.00   sec   715 MBytes  5.98 Gbits/sec    1             sender\n"
    "[  7]   0.00-1.00   sec   711 MBytes  5.96 Gbits/sec                  receiver\n"
    "[SUM]   0.00-1.00   sec  1.40 GBytes  12.0 Gbits/sec    2             sender\n"
    "[SUM]   0.00-1.00   sec  1.39 GBytes  11.9 Gbits/sec                  receiver\n"
    "snd_tcp_congestion bbr\n"
    "\n"
    "iperf Done.\n";

// With several streams the figures come from the [SUM] lines that end in sender and receiver. The
// [SUM] of a single interval carries neither word and must not be taken for the result.
TEST(IperfOutputs, SumOrSingleStreamInMbps)
{
    struct Case {
        const char *what;
        const char *output;
        bool reverse;
        double sender, receiver;
        // Empty when the output has no such column, which is a different statement from zero
        // retransmissions.
        std::optional<std::int64_t> retr;
        const char *senderRate;
    } cases[] = {
        {"Windows 3.1.3, two streams", kWindowsUp, false, 19.0, 18.9, std::nullopt,
         "19.0 Mbits/sec"},
        {"Windows 3.1.3, one stream, reverse", kWindowsDownSingle, true, 0.990, 0.973, 12,
         "990 Kbits/sec"},
        {"Linux 3.12, reverse", kLinuxDown, true, 12000, 11900, 2, "12.0 Gbits/sec"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Throughput t;
        t.output = QString::fromUtf8(c.output);
        QString why;
        parseIperf(t, &why);
        // Stops before the optionals below are dereferenced for an output that was refused.
        ASSERT_TRUE(t.understood) << why.toStdString();
        EXPECT_EQ(t.reverse, c.reverse);
        // Kbits and Gbits are rescaled to Mbps, so a tiny tolerance allows for floating-point
        // rounding.
        EXPECT_NEAR(*t.senderMbps, c.sender, 1e-9);
        EXPECT_NEAR(*t.receiverMbps, c.receiver, 1e-9);
        // Compares the optionals themselves, so a missing count matches only a missing count.
        EXPECT_EQ(t.retransmissions, c.retr);
        // The rate is also kept as text with its printed digits and unit; 12.0 Gbits/sec is not
        // rewritten as 12000 Mbits/sec.
        EXPECT_EQ(t.senderRate, QLatin1String(c.senderRate));
    }
}

// Both summary lines are needed, each with a known unit. The outputs are empty, an interval line
// only, a sender without a receiver, and a receiver whose unit is unknown.
TEST(IperfOutputs, WithoutBothSummaryLinesNothingIsTaken)
{
    for (const char *output :
         {"",
          "iperf 3.1.3\nConnecting to host x, port 5201\n[  4]   0.00-1.00   sec   118 KBytes   "
          "967 Kbits/sec\n",
          "[SUM]   0.00-15.00  sec  34.0 MBytes  19.0 Mbits/sec                  sender\n",
          "[SUM]   0.00-15.00  sec  34.0 MBytes  19.0 Mbits/sec                  sender\n"
          "[SUM]   0.00-15.00  sec  33.8 MBytes  18.9 furlongs/sec                  receiver\n"}) {
        SCOPED_TRACE(output);
        Throughput t;
        t.output = QString::fromUtf8(output);
        QString why;
        parseIperf(t, &why);
        EXPECT_FALSE(t.understood);
        // All or nothing: the last two outputs hold a readable sender line, yet its 19.0 must not
        // be left behind in a result that was refused.
        EXPECT_FALSE(t.senderMbps || t.receiverMbps || t.retransmissions);
        EXPECT_FALSE(why.isEmpty());
    }
}

// The prefixes are steps of 1000, not 1024: 512 Kbits/sec is 0.512 Mbps. A rate in bytes gives no
// value, since taking it as bits would be wrong by a factor of eight.
TEST(IperfOutputs, RateUnits)
{
    EXPECT_DOUBLE_EQ(*rateInMbps("944", "Mbits/sec"), 944);
    EXPECT_DOUBLE_EQ(*rateInMbps("1.5", "Gbits/sec"), 1500);
    EXPECT_DOUBLE_EQ(*rateInMbps("512", "Kbits/sec"), 0.512);
    EXPECT_DOUBLE_EQ(*rateInMbps("800", "bits/sec"), 0.0008);
    EXPECT_FALSE(rateInMbps("8", "Mbytes/sec"));
}

// The reader's own number reading must give what QString::toDouble gives, to the bit,
// for every form: the plain ones it reads itself and the rest it leaves to Qt.
TEST(Decimal, ReadsAsQtReads)
{
    // A number of 300 digits still fits a double, whose largest value is about 1.8e308, but it has
    // far more digits than a double can hold exactly.
    const QString digits300 = QString(300, u'9');
    const QString manyDecimals = QStringLiteral("0.") + QString(35, u'3');
    // No expected values are listed: Qt's answer is taken at run time, both for whether a text is
    // a number and for its value. 9007199254740993 is 2^53 + 1, which no double can hold, so it
    // tests the rounding of a tie; 1e400 lies beyond the range.
    for (const QString &text : {QStringLiteral("0.071"),
                                QStringLiteral("12"),
                                QStringLiteral("944"),
                                QStringLiteral("0"),
                                QStringLiteral("007.50"),
                                QStringLiteral("0.1"),
                                QStringLiteral("2.675"),
                                QStringLiteral("9007199254740993"),
                                QStringLiteral("123456789012345678901234567890.5"),
                                manyDecimals,
                                digits300,
                                QStringLiteral("1e5"),
                                QStringLiteral("-3.5"),
                                QStringLiteral("+2"),
                                QStringLiteral(" 5"),
                                QStringLiteral("5 "),
                                QStringLiteral(".5"),
                                QStringLiteral("5."),
                                QStringLiteral(""),
                                QStringLiteral("abc"),
                                QStringLiteral("1.2.3"),
                                QStringLiteral("1,5"),
                                QStringLiteral("inf"),
                                QStringLiteral("nan"),
                                QStringLiteral("1e400"),
                                QStringLiteral("١٢"),
                                QStringLiteral("0x10")}) {
        bool ok = false;
        const double qt = text.toDouble(&ok);
        const std::optional<double> ours = readDecimal(text);
        // Accepting and refusing must match as well. An ASSERT, because the comparison below
        // dereferences the result.
        ASSERT_EQ(ours.has_value(), ok) << qPrintable(text);
        // NaN is left out of the comparison of bytes because many bit patterns all mean NaN.
        if (ok && !std::isnan(qt)) {
            // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
            EXPECT_EQ(std::memcmp(&*ours, &qt, sizeof qt), 0) << qPrintable(text);
        }
        // plainDecimal may decline a form, and then nothing is compared here; what it does accept
        // must equal Qt's value exactly.
        if (plainDecimal(text)) {
            EXPECT_EQ(*plainDecimal(text), qt) << qPrintable(text);
        }
    }
    // An exponent or a sign is not a plain form, even though Qt reads both texts as numbers. These
    // two checks keep plainDecimal from quietly widening what it takes.
    EXPECT_FALSE(plainDecimal(QStringLiteral("1e5")));
    EXPECT_FALSE(plainDecimal(QStringLiteral("-1")));
}

// The recorded form resembles a printed Python dictionary in which each comma has turned into a
// line break. A break therefore either separates two members or belongs inside a value, and only
// the quotes and brackets around it tell which.
TEST(LookupRendering, MembersBackFromTheRecordedForm)
{
    bool ok = false;
    // A comma inside a value became a line break like the others.
    const auto m =
        lookupMembers(QStringLiteral("{'ip': '203.0.113.7'\n 'city': 'Nitra\n SK'\n "
                                     "'loc': [48.3\n 18.1]\n 'org': \"AS1 Jano's net\"\n "
                                     "'n': None\n 'esc': 'a\\tb\\u010d'}"),
                      &ok);
    EXPECT_TRUE(ok);
    // The text has seven line breaks, but the one inside the city and the one inside the list
    // separate nothing. The other five divide six members.
    ASSERT_EQ(m.size(), 6);
    // Members are pairs of name and value in their recorded order, which the index checks here
    // rely on.
    EXPECT_EQ(m[0], std::make_pair(QStringLiteral("ip"), QStringLiteral("203.0.113.7")));
    // Inside quotes the break goes back to a comma, and the space after it is kept.
    EXPECT_EQ(m[1].second, "Nitra, SK");
    // A list is not taken apart: it stays one text with its brackets, its comma restored.
    EXPECT_EQ(m[2].second, "[48.3, 18.1]");
    // A value in double quotes may hold an apostrophe, which must not end it.
    EXPECT_EQ(m[3].second, "AS1 Jano's net");
    // An unquoted word is kept as it is written, so None is the text "None" and not an empty
    // value.
    EXPECT_EQ(m[4].second, "None");
    EXPECT_EQ(m[5].second, QStringLiteral("a\tbč"));

    // In order: nothing, an opening brace alone, a missing colon, a missing closing brace, and a
    // name without a value.
    for (const char *bad : {"", "{", "{'ip' '1.2.3.4'}", "{'ip': '1.2.3.4'", "{'ip': }"}) {
        // ok is still true from the good text when the first bad one is read, so the call has to
        // clear it itself.
        lookupMembers(QString::fromUtf8(bad), &ok);
        EXPECT_FALSE(ok) << bad;
    }
}

} // namespace
