#pragma once

#include "run/failure.h"
#include "run/run_context.h"

#include <QString>

namespace nt {

// Fping.exe removed, iperf3.exe written out (where programs are carried), the
// throughput start record, then the four iperf3 runs.
void throughputStage(RunContext &ctx);

// A failed run: its throughput failure record, then the texts for the output box,
// chosen by what its error output says.
void iperf_exception(RunContext &ctx, const Failure &failure, const QString &err,
                     const QString &label);

// The status line of a failed run in row (0 to 3) of the run table: the backbone
// runs are optional tests.
QString iperfFailureStatus(int row, const QString &label);

} // namespace nt
