// The verdicts on whole reports of both profiles put together with the program's
// record writer: where loss starts and how sure, routers that limit or refuse their
// answers, RTT that rises, a route that stops short, counters against traffic, and
// runs whose records are interleaved.

#include "compose.h"
#include "read_back.h"

#include "reader/judge/verdicts.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace nt;
using namespace nt::reader;
using test::codes;
using test::read;
using test::Read;
using test::ReaderRun;
using test::RunPlan;
using test::verdict;

namespace {

// Where the trace ends: at its destination, or short of it, the destination's own
// series (named by the trace's heading) getting answers or not.
enum class End { Reached, Short, ShortAnswersPings };

struct VerdictCase {
    const char *what;
    bool windows;
    std::vector<test::HopPlan> hops;
    End end;
    std::array<std::optional<double>, 4> rates;
    std::array<std::int64_t, 6> growth;
    QStringList verdicts; // "code/severity", in order
    int hop;              // of the first verdict
};

QStringList verdictList(const ReaderRun &run)
{
    QStringList out;
    for (const Verdict &v : run.verdicts)
        out << v.code + u'/' + v.severity;
    return out;
}

TEST(Report, VerdictsOfBothProfiles)
{
    const std::array<std::optional<double>, 4> even{94.1, 88.0, 90.5, 85.2};
    const std::array<std::int64_t, 6> clean{1, 1, 0, 0, 0, 0};
    const VerdictCase cases[] = {
        {"loss from hop 3 on",
         true,
         {{"192.168.1.1", 0},
          {"10.0.0.1", 1},
          {"172.16.0.1", 22},
          {"172.16.9.1", 25},
          {"8.8.8.8", 24}},
         End::Reached,
         even,
         clean,
         {"loss_from_hop/fault", "where_it_breaks/fault"},
         3},
        {"a line that loses 4 %, measured 4, 2 and 5 %: one loss from the first of them",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 4}, {"198.18.2.1", 2}, {"198.18.3.2", 5}},
         End::Reached,
         even,
         clean,
         {"loss_from_hop/fault", "where_it_breaks/fault"},
         2},
        {"loss from hop 2 on, Linux, the destination answers no ping",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 20}, {"198.18.2.1", 100, true}},
         // The destination is pinged three times (twice from the heading), each series a
         // failure record of its own: one verdict speaks for them, and no loss is read
         // from them.
         End::Reached,
         even,
         clean,
         {"loss_from_hop/fault", "no_ping_answer/info", "where_it_breaks/fault"},
         2},
        {"a router that answers no ping, Linux",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 100, true}, {"198.18.2.1", 0}},
         End::Reached,
         even,
         clean,
         {"no_ping_answer/info", "where_it_breaks/info"},
         2},
        {"a router that answers no ping, Windows Fping.exe",
         true,
         {{"192.168.1.1", 0}, {"10.0.0.1", 100, true}, {"172.16.0.1", 1}, {"8.8.8.8", 0}},
         End::Reached,
         even,
         clean,
         {"no_ping_answer/info", "where_it_breaks/info"},
         2},
        {"a router that limits its ICMP answers",
         true,
         {{"192.168.1.1", 0}, {"10.0.0.1", 40}, {"172.16.0.1", 0}, {"8.8.8.8", 1}},
         End::Reached,
         even,
         clean,
         {"icmp_rate_limit/info", "where_it_breaks/info"},
         2},
        {"a router that limits its answers before loss that starts after it",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 40}, {"198.18.2.1", 10}, {"198.18.3.2", 11}},
         End::Reached,
         even,
         clean,
         {"loss_from_hop/fault", "icmp_rate_limit/info", "where_it_breaks/fault"},
         3},
        {"a silent hop is no fault",
         false,
         {{"198.18.0.1", 0}, {"", 0}, {"198.18.2.1", 0}},
         End::Reached,
         even,
         clean,
         {"silent_hop/info", "where_it_breaks/info"},
         2},
        {"no route beyond hop 2",
         true,
         {{"192.168.1.1", 0}, {"100.64.0.1", 0}},
         End::Short,
         even,
         clean,
         {"no_route_beyond_hop/fault", "where_it_breaks/fault"},
         2},
        {"the destination does not answer the trace but answers pings",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 0}},
         End::ShortAnswersPings,
         even,
         clean,
         {"destination_answers_pings/info", "where_it_breaks/info"},
         0},
        {"download far below upload",
         true,
         {{"192.168.1.1", 0}, {"8.8.8.8", 0}},
         End::Reached,
         {94.1, 12.0, 90.5, 85.2},
         clean,
         {"download_below_upload/fault", "where_it_breaks/fault"},
         0},
        {"errors grew on a run that moved nothing",
         false,
         {{"198.18.0.1", 0}},
         End::Reached,
         even,
         {5, 5, 0, 3, 2, 0},
         {"counters_grew/fault", "where_it_breaks/fault"},
         0},
        {"a few discards against the traffic of a whole run",
         true,
         {{"192.168.1.1", 0}, {"8.8.8.8", 0}},
         End::Reached,
         even,
         {1200000000, 340000000, 14, 3, 0, 0},
         {"counters_grew/info", "where_it_breaks/info"},
         0},
        {"all well",
         false,
         {{"198.18.0.1", 2}, {"198.18.3.2", 0}},
         End::Reached,
         even,
         clean,
         {"where_it_breaks/info"},
         0},
    };
    for (const VerdictCase &c : cases) {
        SCOPED_TRACE(c.what);
        RunPlan plan;
        plan.windows = c.windows;
        plan.destination =
            c.end != End::Reached ? QStringLiteral("8.8.8.8") : c.hops.back().address;
        plan.hops = c.hops;
        plan.reachDestination = c.end == End::Reached;
        plan.destinationAnswers = c.end != End::Short;
        plan.receiverMbps = c.rates;
        plan.growth = c.growth;
        const Read r = read(test::reportBytes(test::composeRun(plan)));
        ASSERT_EQ(r.runs.size(), 1);
        const ReaderRun &run = r.runs[0];
        EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
        EXPECT_EQ(verdictList(run), c.verdicts);
        if (c.hop > 0 && !run.verdicts.isEmpty()) {
            EXPECT_EQ(run.verdicts[0].hop, c.hop);
        }
        for (const Verdict &v : run.verdicts)
            EXPECT_FALSE(v.evidence.isEmpty()) << v.code.toStdString();
    }
}

// A router answers its own pings while it drops what it forwards, so the loss lies
// between the first hop with loss and the last one before it without: both are named.
TEST(Report, LossVerdictNamesWhereTheLossStarts)
{
    RunPlan plan;
    plan.windows = false;
    plan.destination = QStringLiteral("198.18.3.2");
    plan.hops = {{"198.18.0.1", 0}, {"198.18.1.1", 24}, {"198.18.3.2", 23}};
    const ReaderRun run = read(test::reportBytes(test::composeRun(plan))).runs.value(0);
    const Verdict *v = verdict(run, "loss_from_hop");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->text, "loss starts between hop 1 (198.18.0.1) and hop 2 (198.18.1.1) and "
                       "continues to the destination");
    EXPECT_EQ(v->hop, 2);
    EXPECT_EQ(v->address, "198.18.1.1");
    EXPECT_EQ(v->cleanHop, 1);
    EXPECT_EQ(v->cleanAddress, "198.18.0.1");
    const QString rtt = QStringLiteral("RTT min/avg/max 10.1/12.4/35.7 ms");
    EXPECT_EQ(
        v->evidence,
        (QList<QString>{
            "hop 1 (198.18.0.1), the last hop without loss: 0 of 100 probes lost (0%), " + rtt,
            "hop 2 (198.18.1.1), the first hop with loss: 24 of 100 probes lost (24%), " + rtt,
            "hop 3 (198.18.3.2): 23 of 100 probes lost (23%), " + rtt,
            // traceroute's heading names the destination twice
            "hop 3 (198.18.3.2) again, named by the trace's heading: 23 of 100 probes lost "
            "(23%), " +
                rtt,
            "hop 3 (198.18.3.2) again, named by the trace's heading: 23 of 100 probes lost "
            "(23%), " +
                rtt,
            "how sure: hop 2's loss lies 5.2 spreads above hop 1's: sure",
            "carried on: the lowest later figure, hop 3's 23%, lies 0.2 spreads below it (more "
            "than 2 would part them)",
            "where to look: what 198.18.0.1 forwards towards hop 2, the link between them, "
            "or 198.18.1.1 itself (a router answers its own pings even while it drops what "
            "it forwards)"}));
}

struct LossPlaceCase {
    const char *what;
    bool windows;
    std::vector<test::HopPlan> hops;
    const char *text;
    int cleanHop;
    const char *evidence; // one of the evidence lines
};

// Where loss starts, judged with the spread of 100 probes: the first hop that shows loss
// that every later hop carries on, and the last hop before it that shows none; how sure
// the place is when the figures are close.
TEST(Report, WhereLossStartsAndHowSure)
{
    const LossPlaceCase cases[] = {
        {"a line that loses 4 %, measured 4, 2 and 5 %",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 4}, {"198.18.2.1", 2}, {"198.18.3.2", 5}},
         "loss starts between hop 1 (198.18.0.1) and hop 2 (198.18.1.1) and continues to the "
         "destination (fairly sure: the figures are close)",
         1,
         "how sure: hop 2's loss lies 2.0 spreads above hop 1's: fairly sure"},
        {"figures within each other's spread: the loss may start earlier",
         false,
         {{"198.18.0.1", 2}, {"198.18.1.1", 4}, {"198.18.3.2", 3}},
         "loss starts between hop 1 (198.18.0.1) and hop 2 (198.18.1.1) and continues to the "
         "destination (not sure: the figures are close; it may start before hop 1)",
         1,
         "how sure: hop 2's loss lies 0.8 spreads above hop 1's: not sure; the loss may start "
         "before hop 1"},
        {"a router limiting its own answers before the hop where loss starts",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 40}, {"198.18.2.1", 10}, {"198.18.3.2", 11}},
         "loss starts between hop 1 (198.18.0.1) and hop 3 (198.18.2.1) and continues to the "
         "destination",
         1,
         "in between, limiting its own answers: hop 2 (198.18.1.1): 40 of 100 probes lost (40%), "
         "RTT min/avg/max 10.1/12.4/35.7 ms"},
        {"loss at the destination only",
         false,
         {{"198.18.0.1", 0}, {"198.18.1.1", 0}, {"198.18.2.1", 0}, {"198.18.3.2", 20}},
         "loss starts between hop 3 (198.18.2.1) and hop 4 (198.18.3.2) and continues to the "
         "destination",
         3,
         "how sure: hop 4's loss lies 4.9 spreads above hop 3's: sure"},
        {"the first hop already loses",
         false,
         {{"198.18.0.1", 10}, {"198.18.3.2", 12}},
         "loss starts between this PC and hop 1 (198.18.0.1), its first hop, and continues to the "
         "destination",
         0,
         "where to look: the PC's own connection (cable, Wi-Fi) and its first router 198.18.0.1"},
        {"a silent hop between the last hop without loss and the first with",
         true,
         {{"192.168.1.1", 0}, {"", 0}, {"172.16.0.1", 15}, {"8.8.8.8", 14}},
         "loss starts between hop 1 (192.168.1.1) and hop 3 (172.16.0.1) and continues to the "
         "destination",
         1,
         "not measured in between: hop 2 does not answer the trace"},
        {"no hop before the loss was measured",
         false,
         {{"", 0}, {"198.18.2.1", 30}, {"198.18.3.2", 30}},
         "loss starts at or before hop 2 (198.18.2.1) and continues to the destination",
         0,
         "not measured before it: hop 1 does not answer the trace"},
    };
    for (const LossPlaceCase &c : cases) {
        SCOPED_TRACE(c.what);
        RunPlan plan;
        plan.windows = c.windows;
        plan.destination = c.hops.back().address;
        plan.hops = c.hops;
        const ReaderRun run = read(test::reportBytes(test::composeRun(plan))).runs.value(0);
        const Verdict *v = verdict(run, "loss_from_hop");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->text, QLatin1String(c.text));
        EXPECT_EQ(v->cleanHop, c.cleanHop);
        EXPECT_EQ(v->cleanAddress.isEmpty(), c.cleanHop == 0);
        EXPECT_TRUE(v->evidence.contains(QLatin1String(c.evidence)))
            << v->evidence.join(u'\n').toStdString();
        // A silent hop is never the fault.
        for (const Verdict &other : run.verdicts)
            EXPECT_TRUE(other.code != u"silent_hop" || other.severity == u"info");
    }
}

struct RttCase {
    const char *what;
    bool windows;
    std::vector<double> rtts; // median RTT of each hop's series, the last the destination's
    QStringList verdicts;     // "code/severity", in order
    const char *text;         // of the first
};

// A rise of RTT that starts at a hop and holds to the destination, judged on the median
// and the minimum; a single slow hop is that router's own answer.
TEST(Report, RttThatRisesAndStaysUp)
{
    const RttCase cases[] = {
        {"a rise of 40 ms between hop 2 and hop 3",
         false,
         {1, 5, 45, 46},
         {"rtt_rise/fault", "where_it_breaks/fault"},
         "RTT rises by 40 ms between hop 2 and hop 3 and stays up to the destination"},
        {"the same from Windows",
         true,
         {1, 5, 45, 46},
         {"rtt_rise/fault", "where_it_breaks/fault"},
         "RTT rises by 40 ms between hop 2 and hop 3 and stays up to the destination"},
        {"one slow router",
         false,
         {1, 80, 6, 7},
         {"slow_answer/info", "where_it_breaks/info"},
         "hop 2 (198.18.1.1) answers slowly (median 80 ms) but later hops do not (6 ms): that "
         "router's own slow answer; no fault"},
        {"a rise below the threshold", false, {1, 5, 30, 31}, {"where_it_breaks/info"}, ""},
        {"a slow router where the rise starts",
         true,
         {1, 90, 45, 46},
         {"rtt_rise/fault", "slow_answer/info", "where_it_breaks/fault"},
         "RTT rises by 44 ms between hop 1 and hop 2 and stays up to the destination"},
    };
    for (const RttCase &c : cases) {
        SCOPED_TRACE(c.what);
        RunPlan plan;
        plan.windows = c.windows;
        plan.hops.clear();
        for (size_t k = 0; k < c.rtts.size(); ++k)
            plan.hops.push_back({QStringLiteral("198.18.%1.1").arg(k), 0, false, c.rtts[k]});
        plan.destination = plan.hops.back().address;
        const QByteArray bytes = test::reportBytes(test::composeRun(plan));
        const ReaderRun run = read(bytes).runs.value(0);
        EXPECT_EQ(verdictList(run), c.verdicts);
        if (run.verdicts.size() > 1) {
            EXPECT_EQ(run.verdicts[0].text, QLatin1String(c.text));
        }
        // The destination's answers, all of its series together.
        const Destination d = destinationOf(run, routeOf(run));
        EXPECT_EQ(d.sent, c.windows ? 200 : 300);
        EXPECT_EQ(d.timed, d.sent);
        EXPECT_DOUBLE_EQ(*d.medianMs, c.rtts.back());
        EXPECT_DOUBLE_EQ(*d.minMs, c.rtts.back() - 0.5);
        EXPECT_DOUBLE_EQ(*d.jitterMs, 1.0);
    }
    // A threshold of 50 ms names no rise of 40.
    RunPlan plan;
    plan.windows = false;
    plan.hops = {
        {"198.18.0.1", 0, false, 1}, {"198.18.1.1", 0, false, 5}, {"198.18.2.1", 0, false, 45}};
    plan.destination = QStringLiteral("198.18.2.1");
    ReadOptions options;
    EXPECT_EQ(verdictList(read(test::reportBytes(test::composeRun(plan)), options).runs.value(0)),
              (QStringList{"rtt_rise/fault", "where_it_breaks/fault"}));
    reader::VerdictOptions higher;
    higher.rttRiseMs = 50;
    options.finishRun = reader::judging(higher);
    EXPECT_EQ(verdictList(read(test::reportBytes(test::composeRun(plan)), options).runs.value(0)),
              QStringList{"where_it_breaks/info"});
}

// fping (and the carried Fping.exe) ends with exit status 1 when no probe was
// answered. A router that never answers pings while later hops do forwards: one info
// verdict, no failure, no loss figure.
TEST(Report, ARouterThatAnswersNoPingIsNoFault)
{
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows" : "Linux");
        RunPlan plan;
        plan.windows = windows;
        plan.destination = QStringLiteral("198.18.3.2");
        plan.hops = {{"198.18.0.1", 0}, {"198.18.1.1", 100, true}, {"198.18.3.2", 0}};
        const ReaderRun run = read(test::reportBytes(test::composeRun(plan))).runs.value(0);
        ASSERT_EQ(run.verdicts.size(), 2) << codes(run).join(u' ').toStdString();
        EXPECT_EQ(run.verdicts[1].code, "where_it_breaks");
        const Verdict &v = run.verdicts[0];
        EXPECT_EQ(v.code, "no_ping_answer");
        EXPECT_EQ(v.severity, "info");
        EXPECT_EQ(v.text, "hop 2 does not answer pings; later hops do, so it forwards: no fault");
        EXPECT_EQ(v.address, "198.18.1.1");
        const QList<RouteRow> route = routeOf(run);
        EXPECT_TRUE(route[1].noAnswer);
        EXPECT_FALSE(route[1].loss.has_value());
        EXPECT_EQ(run.failures.size(), 1); // the record is still read
        EXPECT_TRUE(run.pings[windows ? 2 : 3].noReply);
    }
}

// Two copies of the program started in one folder write one report, their record
// groups interleaved: a's first `lead` groups, then b's and a's in turn.
QString interleave(const QStringList &a, const QStringList &b, qsizetype lead)
{
    QString out = QStringList(a.mid(0, lead)).join(QString());
    for (qsizetype k = 0; k < std::max(b.size(), a.size() - lead); ++k)
        out += b.value(k) + a.value(lead + k);
    return out;
}

TEST(Report, InterleavedRunsAreSaidAndTheirVerdictsWithheld)
{
    RunPlan lossy;
    lossy.windows = false;
    lossy.destination = QStringLiteral("198.18.3.2");
    lossy.hops = {{"198.18.0.1", 0}, {"198.18.1.1", 20}, {"198.18.3.2", 22}};
    RunPlan sound;
    sound.hops = {{"192.168.1.1", 0}, {"10.20.0.1", 0}, {"", 0}, {"172.16.5.9", 0}, {"8.8.8.8", 0}};
    sound.subscriber.id = QStringLiteral("654321");
    const QStringList a = test::composeGroups(lossy), b = test::composeGroups(sound);
    qsizetype firstPing = 0;
    while (firstPing < a.size() && !a[firstPing].contains(QStringLiteral("xmt/rcv")))
        ++firstPing;

    // Started together: the first run is cut to its header, the second holds both.
    {
        const Read r = read(test::reportBytes(interleave(a, b, 1)));
        ASSERT_EQ(r.runs.size(), 2);
        const ReaderRun &first = r.runs[0], &second = r.runs[1];
        EXPECT_FALSE(first.complete);
        EXPECT_EQ(first.interleavedWith, 2);
        EXPECT_EQ(verdictList(first),
                  (QStringList{"interleaved_runs/info", "where_it_breaks/info"}));
        EXPECT_TRUE(first.verdicts[0].text.startsWith(
            "this run's later records are interleaved with those of run 2 of the file"));
        EXPECT_TRUE(second.interleaved());
        EXPECT_EQ(second.interleavedWith, 1);
        EXPECT_EQ(verdictList(second), QStringList{"interleaved_runs/info"});
        EXPECT_EQ(second.verdicts[0].text,
                  "the records of two runs are interleaved here: two copies of the program "
                  "wrote this report at once (this run and run 1 of the file). Withheld, as "
                  "their records cannot be told apart: the verdicts on the route, loss and RTT, "
                  "throughput, counter growth and failed stages");
        EXPECT_TRUE(second.verdicts[0].evidence.contains(
            QStringLiteral("line %1: a second lookup record").arg(second.interleaving[0].line)));
        // No series is attached to a hop of the other run's trace.
        for (const RouteRow &row : routeOf(second))
            EXPECT_EQ(row.ping, nullptr);
    }
    // The second copy started while the first pinged: the first run's records up to
    // there are its own and judged; the rest is withheld.
    {
        const Read r = read(test::reportBytes(interleave(a, b, firstPing + 3)));
        ASSERT_EQ(r.runs.size(), 2);
        EXPECT_EQ(
            verdictList(r.runs[0]),
            (QStringList{"loss_from_hop/fault", "interleaved_runs/info", "where_it_breaks/fault"}));
        EXPECT_EQ(verdictList(r.runs[1]), QStringList{"interleaved_runs/info"});
    }
    // A run cut short (the program ended) and a later whole run are not interleaved.
    {
        const Read r = read(test::reportBytes(QStringList(a.mid(0, firstPing + 1)).join(QString()) +
                                              test::composeRun(sound)));
        ASSERT_EQ(r.runs.size(), 2);
        EXPECT_FALSE(r.runs[0].interleaved() || r.runs[1].interleaved());
        EXPECT_EQ(r.runs[0].interleavedWith + r.runs[1].interleavedWith, 0);
        EXPECT_EQ(verdictList(r.runs[1]), (QStringList{"silent_hop/info", "where_it_breaks/info"}));
    }
}

} // namespace
