// Where the line breaks (where_it_breaks and the run's diagnosis) and the use-case view,
// on whole reports put together with the program's record writer; the Wi-Fi's signs on
// a run given its wireless link here, as the report's wireless record would.

#include "compose.h"
#include "read_back.h"

#include "reader/judge/diagnosis.h"
#include "reader/judge/verdicts.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <functional>

using namespace nt;
using namespace nt::reader;
using test::read;
using test::ReaderRun;
using test::RunPlan;
using test::verdict;

namespace {

// A row with this value skips the second judging in TheNearestPlaceWithASign, so its verdicts are
// those that read() made from the report alone.
std::optional<WirelessLink> noWifi()
{
    return std::nullopt;
}

// Builds a connected link with only the fields given here; the rest keep their defaults. The
// signal may come in dBm, in percent or both: wifi(-74, nullopt, 300, 300) stands for a reading in
// dBm, wifi(nullopt, 40, 300, 300) for one in percent.
WirelessLink wifi(std::optional<double> dbm, std::optional<int> percent, double receiveMbps,
                  double transmitMbps)
{
    WirelessLink l;
    l.interfaceName = QStringLiteral("wlan0");
    l.ssid = QStringLiteral("Doma");
    // Without this the link would count as not in use, as in ACabledPcIsToldToCheckTheCable, where
    // a link left unconnected brings the advice for a cabled PC.
    l.connected = true;
    l.signalDbm = dbm;
    l.signalPercent = percent;
    l.receiveMbps = receiveMbps;
    l.transmitMbps = transmitMbps;
    return l;
}

// One row of the table: what goes into the report, the link laid over the run once it is read, and
// the diagnosis expected. The place and the certainty are compared whole, the text only at its
// start, and an evidence line must equal one entry of the list in full.
struct WhereCase {
    const char *what;
    RunPlan plan;
    // With no value the run is judged just as it was read; with one, the test sets the link and
    // judges again.
    std::optional<WirelessLink> link;
    const char *place;
    const char *certainty;
    const char *text;               // the verdict's text starts so
    int hop;                        // the verdict's hop (0: none)
    const char *evidence = nullptr; // one of its evidence lines, where given
};

// Makes a plan whose trace ends at its destination. The list must hold at least one hop, since
// back() on an empty vector is undefined, and the last hop needs a real address: an empty one, as
// used for a silent hop, would become the destination.
RunPlan plan(bool windows, std::vector<test::HopPlan> hops)
{
    RunPlan p;
    p.windows = windows;
    p.hops = std::move(hops);
    // Read from p.hops, because the parameter has been moved from by now.
    p.destination = p.hops.back().address;
    return p;
}

// Takes the plan by value, so the change is made to a copy. That lets many rows start from the
// same clean plan without one row's change reaching the next.
RunPlan with(RunPlan p, const std::function<void(RunPlan &)> &change)
{
    change(p);
    return p;
}

// These three openings stop at the bracket before the certainty. Rows that use them leave the
// reason's wording unchecked; their certainty is still compared through the diagnosis.
const char *const kHome = "it breaks at home, between this PC and its router (";
const char *const kAccess =
    "it breaks on the access line, from the home router to the provider's first routers (";
const char *const kBeyond =
    "it breaks beyond the access line, in the provider's network or further out (";

TEST(Where, TheNearestPlaceWithASign)
{
    // In a hop the second value is the loss, the fourth the RTT in ms and the fifth the jitter in
    // ms; values left out keep the plan's defaults. No hop loses anything here, so this route
    // gives no sign of its own.
    const std::vector<test::HopPlan> sound = {
        {"198.18.1.1", 0}, {"198.18.2.1", 0}, {"198.18.3.2", 0}, {"198.18.4.10", 0}};
    // The base for rows whose sign comes from elsewhere than the hops: the Wi-Fi, the adapter's
    // counters, the latency series or the throughput.
    const RunPlan clean = plan(false, sound);
    // Rows are grouped by the place expected. Loss is placed by the hop where it starts and
    // carries on: 10, 11, 12 from hop 1 is home, 0, 20, 21, 22 is access, 0, 0, 20, 22 is beyond.
    // Loss of 40 at hop 2 followed by 0 and 1 does not carry on, so it is no sign. A Wi-Fi rate is
    // weighed against the download too: 88 of 144 Mbit/s is about 61%, over the 50% limit, while
    // 88 of 300 is about 29%.
    const WhereCase cases[] = {
        // home
        {"loss from hop 1",
         plan(false, {{"198.18.1.1", 10}, {"198.18.2.1", 11}, {"198.18.4.10", 12}}), noWifi(),
         "home", "sure",
         "it breaks at home, between this PC and its router (sure): loss starts between this PC "
         "and hop 1 (198.18.1.1), its first hop, and continues to the destination",
         1,
         "what to do: Connect the PC to the home router by cable and run the test again: if the "
         "faults go, the Wi-Fi is their cause."},
        {"jitter at hop 1, carried on",
         plan(true, {{"192.168.1.1", 0, false, 8, 14},
                     {"10.0.0.1", 0, false, 15, 14},
                     {"8.8.8.8", 0, false, 25, 14}}),
         noWifi(), "home", "fairly sure",
         "it breaks at home, between this PC and its router (fairly sure): the home router (hop "
         "1, 192.168.1.1) answers with jitter 14 ms, far above a cabled LAN's",
         0},
        {"a median of 30 ms at hop 1, carried on",
         plan(false, {{"198.18.1.1", 0, false, 30}, {"198.18.4.10", 0, false, 40}}), noWifi(),
         "home", "fairly sure",
         "it breaks at home, between this PC and its router (fairly sure): the home router (hop "
         "1, 198.18.1.1) answers with median RTT 30 ms",
         0},
        {"weak Wi-Fi: the signal in dBm", clean, wifi(-74, std::nullopt, 300, 300), "home",
         "fairly sure",
         "it breaks at home, between this PC and its router (fairly sure): the Wi-Fi is weak: "
         "signal -74 dBm, below -67 dBm",
         0, "wireless link wlan0 (Doma): signal -74 dBm, below -67 dBm"},
        {"weak Wi-Fi: the signal in percent (Windows)", clean, wifi(std::nullopt, 40, 300, 300),
         "home", "fairly sure",
         "it breaks at home, between this PC and its router (fairly sure): "
         "the Wi-Fi is weak: signal 40%, below 66%",
         0},
        {"weak Wi-Fi: a link rate of the basic rates", clean, wifi(-55, std::nullopt, 18, 300),
         "home", "fairly sure",
         "it breaks at home, between this PC and its router (fairly sure): "
         "the Wi-Fi is weak: receive link rate 18 Mbit/s, below 24 Mbit/s",
         0},
        {"the Wi-Fi held the download", clean, wifi(-55, std::nullopt, 144, 300), "home",
         "fairly sure",
         "it breaks at home, between this PC and its router (fairly sure): the Wi-Fi is weak: "
         "receive link rate 144 Mbit/s, and DOWN received 88 Mbit/s, 50% of it or more: the "
         "Wi-Fi held the run",
         0},
        {"errors on the PC's adapter",
         with(clean, [](RunPlan &p) { p.growth = {5, 5, 0, 3, 2, 0}; }), noWifi(), "home",
         "fairly sure",
         "it breaks at home, between this PC and its router (fairly sure): errors or discards "
         "grew on this PC's own network adapter",
         0,
         "what to do: Check the PC's network adapter, its driver and its cable, then run the test "
         "again."},
        {"weak Wi-Fi and adapter errors agree",
         with(clean, [](RunPlan &p) { p.growth = {5, 5, 0, 3, 2, 0}; }),
         wifi(-80, std::nullopt, 300, 300), "home", "sure", kHome, 0,
         "how sure: sure (2 kind(s) of sign agree)"},
        {"weak Wi-Fi before loss beyond the access line",
         plan(false,
              {{"198.18.1.1", 0}, {"198.18.2.1", 0}, {"198.18.3.2", 0}, {"198.18.4.10", 20}}),
         wifi(-80, std::nullopt, 300, 300), "home", "fairly sure", kHome, 0,
         "also, further out (beyond): loss starts between hop 3 (198.18.3.2) and hop 4 "
         "(198.18.4.10) and continues to the destination"},
        // access
        {"loss from the access router",
         plan(false,
              {{"198.18.1.1", 0}, {"198.18.2.1", 20}, {"198.18.3.2", 21}, {"198.18.4.10", 22}}),
         noWifi(), "access", "sure",
         "it breaks on the access line, from the home router to the provider's first routers "
         "(sure): loss starts between hop 1 (198.18.1.1) and hop 2 (198.18.2.1) and continues to "
         "the destination",
         2},
        {"loss from the access router, the figures close",
         plan(false, {{"198.18.1.1", 0}, {"198.18.2.1", 4}, {"198.18.4.10", 5}}), noWifi(),
         "access", "fairly sure", kAccess, 2},
        {"loss with no hop measured before it",
         plan(false, {{"", 0}, {"198.18.2.1", 30}, {"198.18.4.10", 30}}), noWifi(), "access",
         "not sure", kAccess, 2, "no hop before hop 2 was measured: the loss may start at home"},
        {"bufferbloat: the access link's queue",
         with(clean, [](RunPlan &p) { p.latency = test::LatencyPlan{}; }), noWifi(), "access",
         "fairly sure",
         "it breaks on the access line, from the home router to the provider's first routers "
         "(fairly sure): the line's queue adds 239 ms while it is loaded upwards",
         0},
        {"download far below upload",
         with(clean,
              [](RunPlan &p) {
                  // The second figure is DOWN. At 12.0 against 94.1 it is about 13% of the upload,
                  // which is the sign wanted here; the last figure, BB DOWN, stays high at 85.2.
                  p.receiverMbps = {94.1, 12.0, 90.5, 85.2};
              }),
         noWifi(), "access", "fairly sure", kAccess, 0},
        {"the queue and the download agree",
         with(clean,
              [](RunPlan &p) {
                  // Each of these two signs alone gives "fairly sure" in the rows above. Together
                  // they are two kinds that point at the same place, so the certainty must rise to
                  // "sure".
                  p.receiverMbps = {94.1, 12.0, 90.5, 85.2};
                  // The plan's default series is already a loaded line: the bufferbloat row above
                  // reads 239 ms of added delay from it.
                  p.latency = test::LatencyPlan{};
              }),
         noWifi(), "access", "sure", kAccess, 0},
        {"no route beyond the access router",
         with(plan(true, {{"192.168.1.1", 0}, {"100.64.0.1", 0}}),
              [](RunPlan &p) {
                  // plan() made the last hop the destination, so it has to be replaced by an
                  // address that the trace does not get to; otherwise the route would look
                  // complete.
                  p.destination = QStringLiteral("8.8.8.8");
                  // This and the next flag go together: neither the trace nor the echoes to the
                  // destination may get through, or the run would not show a broken route.
                  p.reachDestination = false;
                  p.destinationAnswers = false;
              }),
         noWifi(), "access", "sure",
         "it breaks on the access line, from the home router to the provider's first routers "
         "(sure): no route beyond hop 2 (100.64.0.1)",
         2},
        // beyond
        {"loss after the access router",
         plan(false,
              {{"198.18.1.1", 0}, {"198.18.2.1", 0}, {"198.18.3.2", 20}, {"198.18.4.10", 22}}),
         noWifi(), "beyond", "sure",
         "it breaks beyond the access line, in the provider's network or further out (sure): "
         "loss starts between hop 2 (198.18.2.1) and hop 3 (198.18.3.2) and continues to the "
         "destination",
         3,
         "what to do: Support: hand this report to the network team; the fault lies past the "
         "access line, and nothing at the subscriber's home will change it."},
        {"a silent access router: the next hop is the access router",
         plan(false, {{"198.18.1.1", 0}, {"", 0}, {"198.18.3.2", 0}, {"198.18.4.10", 20}}),
         noWifi(), "beyond", "sure", kBeyond, 4},
        {"no route past the access router",
         with(plan(true, {{"192.168.1.1", 0}, {"100.64.0.1", 0}, {"172.16.0.1", 0}}),
              [](RunPlan &p) {
                  // The same break as in the access row above, with one more router answering. The
                  // last hop reached is now 3 instead of 2, past the access router, and that alone
                  // moves the place from access to beyond.
                  p.destination = QStringLiteral("8.8.8.8");
                  p.reachDestination = false;
                  p.destinationAnswers = false;
              }),
         noWifi(), "beyond", "sure", kBeyond, 3},
        {"RTT rises after the access router",
         plan(false, {{"198.18.1.1", 0, false, 1},
                      {"198.18.2.1", 0, false, 5},
                      {"198.18.3.2", 0, false, 45},
                      {"198.18.4.10", 0, false, 46}}),
         noWifi(), "beyond", "fairly sure",
         "it breaks beyond the access line, in the provider's network or further out (fairly "
         "sure): RTT rises by 40 ms between hop 2 and hop 3 and stays up to the destination",
         3},
        // none
        {"a sound line", clean, noWifi(), "none", "sure", "nothing wrong found on the line", 0,
         "what to do: Nothing to do on the line; if the trouble comes back, run the test again "
         "while it lasts."},
        {"a sound Wi-Fi", clean, wifi(-55, 90, 866, 866), "none", "sure",
         "nothing wrong found on the line", 0},
        {"a router that answers no ping",
         plan(false, {{"198.18.1.1", 0}, {"198.18.2.1", 100, true}, {"198.18.4.10", 0}}), noWifi(),
         "none", "sure", "nothing wrong found on the line", 0},
        {"a router that limits its ICMP answers",
         plan(true, {{"192.168.1.1", 0}, {"10.0.0.1", 40}, {"172.16.0.1", 0}, {"8.8.8.8", 1}}),
         noWifi(), "none", "sure", "nothing wrong found on the line", 0},
        {"a slow home router that forwards well",
         plan(false, {{"198.18.1.1", 0, false, 60}, {"198.18.4.10", 0, false, 6}}), noWifi(),
         "none", "sure", "nothing wrong found on the line", 0},
        {"no throughput measured",
         with(clean,
              [](RunPlan &p) {
                  // With all four figures missing, no fault is found, yet the certainty has to
                  // drop from "sure" to "not sure" and the text has to name what was not measured.
                  p.receiverMbps = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
              }),
         noWifi(), "none", "not sure",
         "nothing wrong found on the line (not sure: not measured: the throughput)", 0},
    };
    for (const WhereCase &c : cases) {
        // All rows share the same checks, so the row's name is what tells a failure's origin.
        SCOPED_TRACE(c.what);
        // The whole way round: the plan is written as a report, turned into bytes and read back,
        // which also judges the run. value(0) yields a default run when nothing was read, so the
        // checks below fail instead of reading past the end.
        ReaderRun run = read(test::reportBytes(test::composeRun(c.plan))).runs.value(0);
        // A note would mean that the composed report was not read as planned, and then a wrong
        // place would say nothing about the judging. The message is taken with value(0), which is
        // fine on an empty list.
        EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).message.toStdString();
        // The link is set after reading, when read() has already judged the run without it.
        // addVerdicts() must therefore run again, and after both fields are set, or the verdicts
        // would still be those of a run without Wi-Fi.
        if (c.link) {
            run.wireless.present = true;
            run.wireless.links = {*c.link};
            addVerdicts(run);
        }
        // Fatal on purpose: last() below must not be called on an empty list.
        ASSERT_FALSE(run.verdicts.isEmpty());
        const Verdict &v = run.verdicts.last(); // made of the others: the last
        EXPECT_EQ(v.code, "where_it_breaks");
        // The severity follows the place alone. A fault that is only "fairly sure" or "not sure"
        // is still a fault, and "none" stays info even when something was not measured.
        EXPECT_EQ(v.severity, QLatin1String(c.place) == u"none" ? "info" : "fault");
        EXPECT_TRUE(v.text.startsWith(QLatin1String(c.text))) << v.text.toStdString();
        EXPECT_EQ(v.hop, c.hop);
        EXPECT_EQ(run.diagnosis.place, QLatin1String(c.place));
        EXPECT_EQ(run.diagnosis.certainty, QLatin1String(c.certainty));
        // The verdict and the diagnosis have to carry the same lines in the same order, so that a
        // reader of either sees the same grounds.
        EXPECT_EQ(v.evidence, run.diagnosis.evidence);
        // The advice closes the evidence, also when the place is "none". Only the start of the
        // line is compared, so more words may follow the advice.
        EXPECT_TRUE(
            run.diagnosis.evidence.last().startsWith("what to do: " + run.diagnosis.advice));
        if (c.evidence) {
            EXPECT_TRUE(v.evidence.contains(QLatin1String(c.evidence)))
                << v.evidence.join(u'\n').toStdString();
        }
        // The use-case view does not depend on the place: a run has its three entries whether or
        // not a fault was found.
        EXPECT_EQ(run.diagnosis.useCases.size(), 3);
    }
}

// A cabled PC (the wireless record says no link is connected): no Wi-Fi advice.
TEST(Where, ACabledPcIsToldToCheckTheCable)
{
    // The same hops as the first row of the table above. There, with no wireless record, the
    // advice is to connect by cable; only the link set below makes the difference.
    ReaderRun run =
        read(test::reportBytes(test::composeRun(
                 plan(false, {{"198.18.1.1", 10}, {"198.18.2.1", 11}, {"198.18.4.10", 12}}))))
            .runs.value(0);
    // The record has to count as present: a PC known to have no link connected is a different case
    // from one about which nothing is known.
    run.wireless.present = true;
    // Only the name is set, so the link stays at its default of not connected.
    WirelessLink off;
    off.interfaceName = QStringLiteral("wlan0");
    run.wireless.links = {off};
    // Judged again, since the diagnosis made by read() knows nothing of the link.
    addVerdicts(run);
    EXPECT_EQ(run.diagnosis.place, "home");
    EXPECT_EQ(run.diagnosis.advice, "Try another cable between the PC and the home router, "
                                    "restart the router, and run the test again.");
}

// Interleaved runs get no place: their records cannot be told apart.
TEST(Where, AnInterleavedRunIsNotJudged)
{
    // Ten percent of loss at the only hop, so the run would have something to be judged on if it
    // were not interleaved.
    ReaderRun run =
        read(test::reportBytes(test::composeRun(plan(false, {{"198.18.1.1", 10}})))).runs.value(0);
    // Added by hand after reading, which is why the run has to be judged again.
    run.interleaving << Note{QStringLiteral("run"), 3, QStringLiteral("a second lookup record")};
    addVerdicts(run);
    // Compared as a whole list: the verdicts made by read() must be gone, where_it_breaks among
    // them, and not just have one more added to them.
    EXPECT_EQ(test::codes(run), QStringList{"interleaved_runs"});
    // The place and the use cases set by the first judging have to be cleared as well; a stale
    // diagnosis would contradict the verdicts.
    EXPECT_TRUE(run.diagnosis.place.isEmpty());
    EXPECT_TRUE(run.diagnosis.useCases.isEmpty());
}

// The two lists run in parallel: ratings[k] and why[k] belong to the same use, in the order in
// which the diagnosis lists its uses.
struct UseCaseCase {
    const char *what;
    RunPlan plan;
    QStringList ratings; // calls, games, streaming
    QStringList why;
};

// A rating for calls or games is the worst of its parts, and the two weigh the same figures
// differently: jitter of 20 ms and RTT of 70 ms are good for calls but fair for games. Streaming
// goes by the download: 88 is good, 8 fair, 2.5 poor. A part that was not measured is named in the
// reason and does not lower the rating.
TEST(Where, TheUseCaseView)
{
    // Loss and jitter are set at the destination only, and the middle hop gets half the RTT, so
    // that 70 ms climbs as 1, 35, 70. Without a latency series added by the row, the delay under
    // load counts as not measured.
    const auto route = [](double loss, double rttMs, double jitterMs) {
        return plan(false, {{"198.18.1.1", 0, false, 1},
                            {"198.18.2.1", 0, false, rttMs / 2},
                            {"198.18.4.10", loss, false, rttMs, jitterMs}});
    };
    // Gives all loaded parts of the series the same level. What is added under load is counted
    // from the series' own idle level and not from the route's RTT: 12 gives 1 ms and 45 gives 34
    // ms, both 11 less, though the second route has an RTT of 70 ms.
    const auto series = [](double loadedMs) {
        test::LatencyPlan l;
        l.loadedMs = {loadedMs, loadedMs, loadedMs, loadedMs};
        return l;
    };
    const UseCaseCase cases[] = {
        {"a good line",
         with(route(0, 12, 1), [&](RunPlan &p) { p.latency = series(12); }),
         {"good", "good", "good"},
         {"loss 0% (good), jitter 1 ms (good), RTT 12 ms (good), added under load 1 ms (good)",
          "loss 0% (good), jitter 1 ms (good), RTT 12 ms (good), added under load 1 ms (good)",
          "DOWN received 88 Mbit/s"}},
        {"far away, a little queue, an HD stream's rate",
         with(route(0, 70, 20),
              [&](RunPlan &p) {
                  // 45 ms under load leaves 34 ms added, which is rated fair for calls and for
                  // games. For calls it is the one part that is not good.
                  p.latency = series(45);
                  // DOWN is the second figure, so streaming is rated on 8.0.
                  p.receiverMbps = {20.0, 8.0, 20.0, 8.0};
              }),
         {"fair", "fair", "fair"},
         {"loss 0% (good), jitter 20 ms (good), RTT 70 ms (good), added under load 34 ms (fair)",
          "loss 0% (good), jitter 20 ms (fair), RTT 70 ms (fair), added under load 34 ms (fair)",
          "DOWN received 8 Mbit/s"}},
        {"a lossy line, a slow download",
         with(route(10, 12, 1),
              [&](RunPlan &p) {
                  // DOWN at 2.5 is what makes streaming poor; the 10% of loss makes the other two
                  // poor.
                  p.receiverMbps = {3.0, 2.5, 3.0, 2.5};
              }),
         {"poor", "poor", "poor"},
         {"loss 10% (poor), jitter 1 ms (good), RTT 12 ms (good); not measured: added under load",
          "loss 10% (poor), jitter 1 ms (good), RTT 12 ms (good); not measured: added under load",
          "DOWN received 2.5 Mbit/s"}},
        {"one lost echo of a sound line counts as none",
         route(1, 12, 1),
         {"good", "good", "good"},
         {"loss 0% (good), jitter 1 ms (good), RTT 11.5 ms (good); not measured: added under "
          "load",
          "loss 0% (good), jitter 1 ms (good), RTT 11.5 ms (good); not measured: added under "
          "load",
          "DOWN received 88 Mbit/s"}},
        {"only the backbone's download",
         with(route(0, 12, 1),
              [](RunPlan &p) {
                  // With DOWN missing, the rating falls back on the fourth figure, and the reason
                  // has to say so by naming BB DOWN.
                  p.receiverMbps = {std::nullopt, std::nullopt, 20.0, 16.0};
              }),
         {"good", "good", "good"},
         {"loss 0% (good), jitter 1 ms (good), RTT 12 ms (good); not measured: added under load",
          "loss 0% (good), jitter 1 ms (good), RTT 12 ms (good); not measured: added under load",
          "BB DOWN received 16 Mbit/s"}},
    };
    for (const UseCaseCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ReaderRun run = read(test::reportBytes(test::composeRun(c.plan))).runs.value(0);
        const QList<Diagnosis::UseCase> &uses = run.diagnosis.useCases;
        // Fatal, because the lists compared below would mean little with a use missing.
        ASSERT_EQ(uses.size(), 3);
        // Gathered into lists first, so that one comparison shows all three uses and their order
        // when it fails.
        QStringList names, ratings, why;
        for (const Diagnosis::UseCase &u : uses) {
            names << u.name;
            ratings << u.rating;
            why << u.why;
        }
        // The outer brackets keep the commas inside the braces from being taken as separate
        // arguments of the macro.
        EXPECT_EQ(names, (QStringList{"video calls", "online games", "streaming"}));
        EXPECT_EQ(ratings, c.ratings);
        EXPECT_EQ(why, c.why);
    }
}

// Nothing measured: not rated, and said so.
TEST(Where, NothingMeasuredIsNotRated)
{
    // A default run that never went through the reader: the judging has to cope with every
    // measurement absent.
    ReaderRun run;
    addVerdicts(run);
    // The uses are still listed, so a report can say that they were not rated instead of leaving
    // them out.
    ASSERT_EQ(run.diagnosis.useCases.size(), 3);
    for (const Diagnosis::UseCase &u : run.diagnosis.useCases) {
        // An empty rating, not "good": no figure must not pass for a sound one.
        EXPECT_TRUE(u.rating.isEmpty());
        EXPECT_TRUE(u.why.startsWith("not measured")) << u.why.toStdString();
    }
    // The missing measurements are listed together. Compare the row without throughput above,
    // where the destination's series exists and only the throughput is named.
    EXPECT_EQ(run.verdicts.last().text, "nothing wrong found on the line (not sure: not measured: "
                                        "the destination's own series, the throughput)");
}

} // namespace
