// The catalogue of verdicts: each kind's code, its severities, its weight in the fleet
// and its lines in --help. The rules, --help, the store's queries and the fleet take
// them from here; docs/support-tool.md's table is checked against it
// (tests/reader/catalogue_test.cpp).

#include "reader/judge/verdict_codes.h"

#include "reader/judge/diagnosis.h"
#include "reader/judge/verdicts.h"
#include "reader/model/latency.h"
#include "reader/text/figures.h"

#include <QHash>

#include <algorithm>

#include <array>

namespace nt::reader {

namespace {

namespace b = latency_bands;

// A row without thresholds points here rather than holding a null pointer, because verdictHelp
// calls helpFigures on each row unchecked. The empty list makes the replacement loop run zero
// times, so the help text goes out as written.
QStringList noFigures()
{
    return {};
}

// In the order of VerdictCode.
const std::array<VerdictKind, 15> kKinds = {{
    {VerdictCode::LossFromHop, QStringLiteral("loss_from_hop"), Severities::Fault, 3,
     R"help("loss starts between hop M (address) and hop N (address)
and continues to the destination": hop N is the first hop
that shows loss and whose loss no later hop lies below
(the later figure with the lowest loss must not differ from
it downwards), the destination showing loss too; hop M is
the last hop before it that shows none. A router answers
its own pings even while it drops what it forwards, so the
fault lies between the two: in what M forwards, the link,
or N itself. Where the figures are close the text says
"(fairly sure: ...)" or "(not sure: ...)". Without hop M:
"between this PC and hop 1" or "at or before hop N". A
series that got no answer at all gives no loss figure.)help",
     noFigures, "loss"},
    {VerdictCode::IcmpRateLimit, QStringLiteral("icmp_rate_limit"), Severities::Info, 0,
     R"help(a hop that shows loss that later hops do not carry (a later
figure differs downwards, or the destination shows none):
that router limits its ICMP answers; the line is fine there
(info).)help",
     noFigures},
    {VerdictCode::RttRise, QStringLiteral("rtt_rise"), Severities::Fault, 1,
     R"help("RTT rises by N ms between hop M and hop K and stays up to
the destination": from hop K on, every hop's median RTT
stands at least %1 ms (--rtt-rise MS) above hop M's, and
every minimum at least half of that above M's minimum.
Judged on the median and minimum of each series (from
its echo lines), never on the average or maximum.)help",
     []() -> QStringList { return {figure(thresholds::kRttRiseMs)}; }},
    {VerdictCode::SlowAnswer, QStringLiteral("slow_answer"), Severities::Info, 0,
     R"help(a hop whose median RTT stands that much above every later
hop's: that router's own slow answer (info).)help",
     noFigures},
    {VerdictCode::NoPingAnswer, QStringLiteral("no_ping_answer"), Severities::Info, 0,
     R"help("hop N does not answer pings; later hops do, so it
forwards: no fault": its series got no answer at all
(fping exit status 1, also the carried Fping.exe, or
every probe lost); info, in place of the failure of
those series.)help",
     noFigures},
    {VerdictCode::SilentHop, QStringLiteral("silent_hop"), Severities::Info, 0,
     R"help(a hop that answered no probe of the trace while a later
hop answered: the route goes on through it (info).)help",
     noFigures},
    {VerdictCode::NoRouteBeyondHop, QStringLiteral("no_route_beyond_hop"), Severities::Fault, 4,
     R"help("no route beyond hop N": the trace did not reach its
destination; hop N is the last that answered.)help",
     noFigures, "no route"},
    {VerdictCode::DestinationAnswersPings, QStringLiteral("destination_answers_pings"),
     Severities::Info, 0,
     R"help("the destination does not answer the trace but
answers pings": the trace stopped short, but the
destination's own series got answers; the route works
(info).)help",
     noFigures},
    {VerdictCode::DownloadBelowUpload, QStringLiteral("download_below_upload"), Severities::Fault,
     2,
     R"help("download far below upload": DOWN received less than
%1% of what UP received (BB DOWN against BB UP alike);
the sender and receiver rates are shown.)help",
     []() -> QStringList { return {figure(100 * thresholds::kDownloadShare)}; },
     "download far below upload"},
    {VerdictCode::ThroughputDrop, QStringLiteral("throughput_drop"), Severities::Fault, 2,
     R"help("download fell to X Mbit/s, below half of the median Y
Mbit/s of this subscriber's N earlier runs against that
server" (upload alike): a run's received rate below %1% of
the median of the same subscriber's earlier runs against
the same server in that direction, with at least %2 such
runs. It needs the store's history: find and page give it
on the stored runs, reading one report does not.)help",
     []() -> QStringList {
         // The list position decides the mark: the first entry fills %1, the second %2. The share
         // is multiplied by 100 because the text writes its own percent sign after %1, so 0.5 goes
         // in as 50; the second entry is the 2 earlier runs.
         return {figure(100 * thresholds::kDropShare), figure(thresholds::kDropEarlierRuns)};
     }},
    {VerdictCode::LatencyUnderLoad, QStringLiteral("latency_under_load"), Severities::FaultOrInfo,
     1,
     R"help(per run (UP, DOWN, BB UP, BB DOWN) whose report holds
the latency series: the added latency, the median of the
series beside the run minus that of the idle series before
it (also given: the loaded 90th percentile, the loss under
load). From %1 ms added: "the line's queue adds N ms while
it is loaded upwards: calls and games will suffer when
someone uploads" (downwards, downloads), a fault; below
that, or where a series failed, info. Its grade: under %2
ms A+, under %3 A, under %4 B, under %5 C, under %6 D, else
F; the bands of the DSLReports speed test's bufferbloat
grade, which Waveform's bufferbloat test uses too.)help",
     []() -> QStringList {
         // The fault bound comes first, then the grade bounds from the best grade down, as the
         // sentence names them. Swapping two entries would still compile and quote a wrong band.
         return {figure(b::kFaultMs), figure(b::kAPlusMs), figure(b::kAMs),
                 figure(b::kBMs),     figure(b::kCMs),     figure(b::kDMs)};
     }},
    {VerdictCode::CountersGrew, QStringLiteral("counters_grew"), Severities::FaultOrInfo, 1,
     R"help("errors or discards grew during the test": any of the
Discards_IN/OUT and Errors_IN/OUT differences above 0. A
fault when, in either direction, discards and errors
exceed %1 of the packets the run moved, counted as the
fewest %2-byte frames that carry the bytes moved; info
below that, or when the bytes are not known.)help",
     []() -> QStringList {
         // percentText, not figure, writes this share: 100 * 0.001 gives 0.1, and the text has no
         // percent sign of its own after %1. The frame size for %2 is the same constant that
         // counterVerdicts divides the bytes by, so help and rule stay in step.
         return {percentText(100 * thresholds::kCounterShare), figure(thresholds::kFrameBytes)};
     }},
    {VerdictCode::StageFailed, QStringLiteral("stage_failed"), Severities::FaultOrInfo, 1,
     R"help("stage X failed: description", one for each failure
record (the backbone runs and the e-mail: info only).)help",
     noFigures},
    {VerdictCode::InterleavedRuns, QStringLiteral("interleaved_runs"), Severities::Info, 0,
     R"help(two copies of the program wrote one report at once and
the records of two runs are interleaved (a second trace,
lookup, throughput start or total time, more ping series
than the trace named ...): every other verdict of that
run is withheld and it says so; the run cut short by it
says that its rest is there (info).)help",
     noFigures},
    {VerdictCode::WhereItBreaks, QStringLiteral("where_it_breaks"), Severities::FaultOrInfo, 0,
     R"help(where the line breaks, one for every run (but interleaved
ones), made of the verdicts above: "it breaks at home,
between this PC and its router", "... on the access line,
from the home router to the provider's first routers",
"... beyond the access line, in the provider's network or
further out" (each a fault: (how sure): what shows it), or
"nothing wrong found on the line" (info). Hop 1 is the home
router; the access router is hop 2, the first after it
(its address unknown where it kept silent). At home: loss from hop 1 itself (sure);
hop 1's own jitter from %1 ms or median RTT from %2 ms
(carried on to the destination, not a slow answer of its
own); a connected Wi-Fi link with a signal below %3 dBm
(Windows: below %4%), a link rate below %5 Mbit/s, or a
run that received %6% of its link rate or more; a fault of
counters_grew. On the access line: loss whose last hop
without it is hop 1 (or none was measured before it: not
sure); a fault of latency_under_load or
download_below_upload; no route beyond hop 1 or the access
router; an RTT rise from before the access router. Beyond:
loss, an RTT rise or no route after the access router.
The nearest place with a sign is the answer; several kinds
of sign there make it sure, one gives its own certainty
(loss: as loss_from_hop says; the others fairly sure).
"Nothing wrong" is not sure when the destination's series
or the throughput were not measured. Its evidence ends
with what to do, and the run's use-case view (video calls,
online games, streaming: good, fair or poor, the worst
figure deciding) goes with it. Calls: RTT under %7 ms
good, under %8 fair; loss under %9% good, under %10% fair;
jitter under %11 ms good, under %12 fair. Games: RTT under
%13 ms good, under %14 fair; loss as calls; jitter under
%15 ms good, under %16 fair. Both: latency added under
load under %17 ms good, under %18 fair. Loss within what a
sound line's series shows counts as none. Streaming, on
the download received: from %19 Mbit/s good, from %20
fair. Sources (docs/support-tool.md): Microsoft Teams'
network requirements, ITU-T G.114, the DSLReports
bufferbloat grade, Netflix's speed recommendations, the
Wi-Fi design guides of Cisco and Aruba. Not weighed in
the fleet: it restates the faults above.)help",
     []() -> QStringList {
         namespace w = where_bounds;
         namespace u = use_case_bands;
         // Twenty entries for %1 to %20, two to a line: the third line fills %5 and %6, the last
         // one %19 and %20. An entry added in the middle shifts every later one, so the marks in
         // the text must be renumbered with it.
         return {figure(w::kHomeJitterMs),         figure(w::kHomeMedianMs),
                 figure(w::kWifiSignalDbm),        QString::number(w::kWifiSignalPercent),
                 figure(w::kWifiLinkMbps),         figure(100 * w::kWifiUsableShare),
                 figure(u::kCallRttMs.good),       figure(u::kCallRttMs.fair),
                 figure(u::kCallLossPercent.good), figure(u::kCallLossPercent.fair),
                 figure(u::kCallJitterMs.good),    figure(u::kCallJitterMs.fair),
                 figure(u::kGameRttMs.good),       figure(u::kGameRttMs.fair),
                 figure(u::kGameJitterMs.good),    figure(u::kGameJitterMs.fair),
                 figure(u::kAddedMs.good),         figure(u::kAddedMs.fair),
                 figure(u::kStreamGoodMbps),       figure(u::kStreamFairMbps)};
     },
     nullptr, true},
}};

} // namespace

std::span<const VerdictKind> verdictKinds()
{
    return kKinds;
}

// Looks the row up by position: the enumerator's value is the index, so RttRise, the third
// enumerator with value 2, gives kKinds[2]. The row's id is not compared. A new enumerator
// therefore needs its row at the same position and the array's size raised; a row out of place
// would hand out another kind's code, severities and weight.
const VerdictKind &verdictKind(VerdictCode code)
{
    return kKinds[size_t(code)];
}

// The match is exact and case-sensitive: "rtt_rise" finds its row, "RTT_Rise" does not. The
// pointer leads into the static table, so the caller owns nothing, but has to test it for null
// before use.
const VerdictKind *findVerdictKind(QStringView code)
{
    for (const VerdictKind &k : kKinds) {
        if (k.code == code)
            return &k;
    }
    // Also the result for an empty code, since no row has one.
    return nullptr;
}

// Later code compares this text: WhereJudge::signs takes a verdict for a fault only where its
// severity equals u"fault", so the spelling must stay the same in both places.
QString severityText(Severity severity)
{
    return severity == Severity::Fault ? QStringLiteral("fault") : QStringLiteral("info");
}

// Starts a verdict with its code and severity only; text, evidence and hop fields are left to the
// rule that asked for it. The code is taken from the catalogue row, which keeps its spelling the
// same for each rule that makes this kind.
Verdict makeVerdict(VerdictCode code, Severity severity)
{
    // Checks the pair by bits: LossFromHop with Info is 1 & 2 = 0 and stops here, while
    // CountersGrew passes with either, as 3 & 1 and 3 & 2 are not 0. Where QT_NO_DEBUG is defined
    // the check is compiled out and the verdict is made regardless.
    Q_ASSERT(allows(verdictKind(code).severities, severity));
    Verdict v;
    v.code = verdictKind(code).code;
    v.severity = severityText(severity);
    return v;
}

QString verdictHelp()
{
    // The code in a column of 23, its lines beside it; a longer code leaves two spaces.
    constexpr qsizetype kColumn = 23;
    // 25 spaces: the two-space margin before each code plus the column of 23, so that continuation
    // lines start under the first line's text.
    const QString indent(2 + kColumn, u' ');
    QString out;
    for (const VerdictKind &k : kKinds) {
        QString help = QString::fromUtf8(k.help);
        const QStringList figures = k.helpFigures();
        // %10 before %1, so that no figure is put in for the start of another's mark.
        for (qsizetype f = figures.size() - 1; f >= 0; --f)
            help.replace(QStringLiteral("%") + QString::number(f + 1), figures[f]);
        const QStringList lines = help.split(u'\n');
        // leftJustified pads a short code but does not cut a long one. loss_from_hop, 13
        // characters, gets 10 spaces; destination_answers_pings has 25 and gets none, so only the
        // two extra spaces part it from its text. A code of exactly 23 needs them as well, hence
        // >= and not >.
        out += QStringLiteral("  ") + k.code.leftJustified(kColumn) +
               (k.code.size() >= kColumn ? QStringLiteral("  ") : QString());
        // The first line follows the code, so only lines from the second on take the indent. The
        // last line ends with a newline too, which lets the next kind start on a fresh one.
        for (qsizetype l = 0; l < lines.size(); ++l)
            out += (l == 0 ? QString() : indent) + lines[l] + u'\n';
    }
    return out;
}

// Collects the rows that have a fleetName, sorts them by weight and closes with the common weight.
// The present table gives "no route 4, loss 3, download far below upload 2, any other fault 1".
QString fleetWeightsText()
{
    QList<const VerdictKind *> named;
    for (const VerdictKind &k : kKinds)
        if (k.fleetName)
            named << &k;
    // Heaviest first, so loss (3), which stands first in the table, moves behind no route (4). The
    // sort is stable: kinds of equal weight keep the catalogue's order.
    std::stable_sort(named.begin(), named.end(), [](const VerdictKind *a, const VerdictKind *b) {
        return a->fleetWeight > b->fleetWeight;
    });
    QStringList parts;
    for (const VerdictKind *k : named)
        parts << QStringLiteral("%1 %2").arg(QLatin1String(k->fleetName)).arg(k->fleetWeight);
    parts << QStringLiteral("any other fault %1").arg(kOtherFaultWeight);
    return parts.join(QStringLiteral(", "));
}

} // namespace nt::reader
