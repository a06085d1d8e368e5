#pragma once

#include "reader/model.h"

namespace nt::reader {

// The thresholds of the verdicts; the tool's --help and the README quote them.
namespace thresholds {
// A ping series "shows loss" when it lost at least this share of its probes. With
// 100 probes one or two lost echoes are ordinary; three are not.
inline constexpr double kLossPercent = 3.0;
// "Download far below upload": DOWN's received rate below this share of UP's.
inline constexpr double kDownloadShare = 0.5;
} // namespace thresholds

// One row of the route: a hop of the trace with the ping series that measured its
// address, if any.
struct RouteRow {
    const Hop *hop = nullptr;
    const PingSeries *ping = nullptr;
    // Loss in percent as the series printed it; 100 for a series that got no answer
    // at all; nullopt where there is no usable series.
    std::optional<double> loss;
};

// Hops in trace order, each with its series. The program pings the addresses in the
// order the trace output names them, and tracert's heading names the destination
// first; so series are matched to hops in order, each hop taking the next series of
// its address.
QList<RouteRow> routeOf(const Run &run);

// Series that belong to no hop (the destination named by the trace heading).
QList<const PingSeries *> unmatchedSeries(const Run &run);

// Fills run.verdicts. Rules, in the order they are listed:
//  loss_from_hop          the first hop from which every later measured hop, down to
//                         the last one, shows loss (>= kLossPercent), with the last
//                         hop before it that lost nothing: "loss starts between hop M
//                         (address) and hop N (address) and continues to the
//                         destination"; fault
//  icmp_rate_limit        a hop that shows loss while a later hop does not: that
//                         router limits its ICMP answers; the line is fine there; info
//  silent_hop             a hop that answered no probe of the trace while a later hop
//                         answered: no fault; info
//  no_route_beyond_hop    the trace did not reach its destination: the last hop that
//                         answered is N and nothing after it did; fault
//  download_below_upload  DOWN (or BB DOWN) received less than kDownloadShare of what
//                         UP (or BB UP) received; fault
//  counters_grew          discards or errors (in or out) grew during the test; fault
//  stage_failed           each failure record: "stage X failed: description"; fault
//                         (info for the optional backbone runs and the e-mail)
void addVerdicts(Run &run);

} // namespace nt::reader
