#pragma once

#include "run/run_context.h"

#include <QString>

namespace nt {

// Route trace to destination_ip, then one ping series for every address the trace
// names. Ends with the progress bar at 0.5 whatever the outcome.
void traceStage(RunContext &ctx);

// One ping series: the carried Fping program written out afresh (where programs are
// carried), then run against address. Every failure of the series is written as the
// series' failure; it never stops the stage.
void ping_ip(RunContext &ctx, const QString &address);

} // namespace nt
