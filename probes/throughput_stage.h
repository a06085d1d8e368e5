#pragma once

#include "run/failure.h"
#include "run/run_context.h"

#include <QString>

#include <chrono>

namespace nt {

// An iperf3 run still going this long after its start (four times its 15 s of
// transfer) is ended with everything it started and recorded as failed, so that a
// server gone silent cannot hold the run for ever.
inline constexpr std::chrono::milliseconds kIperfRunLimit{60000};

// Fping.exe removed, iperf3.exe written out (where programs are carried), the
// throughput start record, then the four iperf3 runs, each within runLimit.
// With the latency series on (Settings::latency_under_load), an idle ping series to
// each server before its runs and one beside each run, recorded after it; Fping.exe
// then stays until the last run has ended and is removed after it.
void throughputStage(RunContext &ctx, std::chrono::milliseconds runLimit = kIperfRunLimit);

// A failed run: its throughput failure record, then the texts for the output box,
// chosen by what its error output says.
void iperf_exception(RunContext &ctx, const Failure &failure, const QString &err,
                     const QString &label);

// The status line of a failed run in row (0 to 3) of the run table: the backbone
// runs are optional tests.
QString iperfFailureStatus(int row, const QString &label);

} // namespace nt
