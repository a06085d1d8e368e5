#pragma once

#include "reader/model/model.h"
#include "reader/model/route.h"
#include "reader/text/figures.h"

#include <QSet>

#include <functional>

namespace nt::reader {

// The thresholds of the verdicts; --help and docs/support-tool.md quote them. Loss is
// judged with the binomial spread of each series (reader/sampling.h).
namespace thresholds {
// The loss from which a series of 100 probes shows loss (sampling::lossThreshold(100));
// the pages colour loss figures by it.
inline constexpr double kLossPercent = 3.0;
// "Download far below upload": DOWN's received rate below this share of UP's.
inline constexpr double kDownloadShare = 0.5;
// A persistent rise of the median RTT of at least this many ms (the default of
// --rtt-rise); the minimum must rise by this share of it too.
inline constexpr double kRttRiseMs = 30;
inline constexpr double kRttFloorShare = 0.5;
// Discards and errors are a fault above this share of the packets that the run moved
// in their direction, counted as the fewest frames of kFrameBytes that carry the
// bytes moved (so the share is never underrated).
inline constexpr double kCounterShare = 0.001;
inline constexpr double kFrameBytes = 1500;
} // namespace thresholds

struct VerdictOptions {
    double rttRiseMs = thresholds::kRttRiseMs;
};

// Fills run.verdicts. Rules, in the order they are listed:
//  loss_from_hop          the first point of the route that shows loss and whose loss
//                         no later point (the destination included) lies clearly below,
//                         the destination showing loss: "loss starts between hop M
//                         (address) and hop N (address) and continues to the
//                         destination", M the last point before it that shows none,
//                         with how sure the place is; fault
//  icmp_rate_limit        a hop that shows loss which later points do not carry: that
//                         router limits its ICMP answers; the line is fine there; info
//  rtt_rise               the lowest median RTT from a point on steps up by
//                         rttRiseMs (and the minimum by half of it) between two points:
//                         "RTT rises by N ms between hop M and hop K and stays up to the
//                         destination"; fault
//  slow_answer            a hop whose median RTT stands rttRiseMs above every later
//                         one's: that router's own slow answer; info
//  silent_hop             a hop that answered no probe of the trace while a later hop
//                         answered: no fault; info
//  no_route_beyond_hop    the trace did not reach its destination: the last hop that
//                         answered is N and nothing after it did; fault
//  destination_answers_pings  the same, but the destination's own series got answers:
//                         the route works; info
//  no_ping_answer         a hop whose series got no answer at all: "hop N does not
//                         answer pings; later hops do, so it forwards: no fault"; info,
//                         in place of those series' failures
//  download_below_upload  DOWN (or BB DOWN) received less than kDownloadShare of what
//                         UP (or BB UP) received; fault
//  latency_under_load     per direction whose series the report holds: "the line's
//                         queue adds N ms while it is loaded upwards: calls and games
//                         will suffer when someone uploads" (downwards, downloads) from
//                         latency_bands::kFaultMs on; fault. Below it, or a direction
//                         whose series gave no figure: info (reader/latency.h)
//  counters_grew          discards or errors (in or out) grew during the test; a fault
//                         above kCounterShare of the traffic moved, info below
//  stage_failed           each failure record: "stage X failed: description"; fault
//                         (info for the optional backbone runs and the e-mail)
//  interleaved_runs       the run's records are interleaved with another run's: every
//                         other verdict is withheld, and it says so; info. The run whose
//                         later records went into the next one says so too.
void addVerdicts(Run &run, const VerdictOptions &options = {});

// What whoever reads inputs puts in ReadOptions::finishRun: every run read gets its
// verdicts, on the thread that read it.
std::function<void(Run &)> judging(VerdictOptions options = {});

// Parts of addVerdicts, each in a file of its own.
// The route's verdicts; returns the report lines of the ping failures they speak for.
QSet<int> routeVerdicts(Run &run, const VerdictOptions &options);
// The verdicts on latency under load (latency_under_load), one per direction whose
// series the report holds: a fault from latency_bands::kFaultMs of added latency, info
// below it or where a series gave no figure.
void latencyVerdicts(Run &run);

} // namespace nt::reader
