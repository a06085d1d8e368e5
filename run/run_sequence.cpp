#include "probes/lookup_stage.h"
#include "probes/system_probes.h"
#include "probes/throughput_stage.h"
#include "probes/trace_stage.h"
#include "probes/wireless_stage.h"
#include "run/run_driver.h"

namespace nt {

void runTest(RunContext &ctx)
{
    openRun(ctx);
    lookupStage(ctx);       // public address
    systemProbesStage(ctx); // five system commands, start snapshot of the counters
    wirelessStage(ctx);     // the wireless link, where the deployment asks for it
    traceStage(ctx);        // route trace, one ping series per address
    throughputStage(ctx);   // four iperf3 runs
    closingStage(ctx);      // iperf3 removed, end snapshot and differences
    finishRun(ctx);         // total time, finished screen, end panel
}

} // namespace nt
