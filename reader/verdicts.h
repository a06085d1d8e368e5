#pragma once

#include "reader/model.h"
#include "reader/route.h"

namespace nt::reader {

// The thresholds of the verdicts; the tool's --help and the README quote them.
namespace thresholds {
// A ping series "shows loss" when it lost at least this share of its probes. With
// 100 probes one or two lost echoes are ordinary; three are not.
inline constexpr double kLossPercent = 3.0;
// "Download far below upload": DOWN's received rate below this share of UP's.
inline constexpr double kDownloadShare = 0.5;
} // namespace thresholds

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
