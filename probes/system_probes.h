#pragma once

#include "run/failure.h"
#include "run/run_context.h"

#include <QString>

namespace nt {

// The five system commands in order, with the start snapshot of the interface
// counters from the fifth.
void systemProbesStage(RunContext &ctx);

// A command's result in the output box: a long rule, then its label and output.
void queueResult(RunContext &ctx, const QString &label, const QString &out);

// Success texts of one system command: two texts on the output queue, a status line
// and the command record.
void zapis_powershell(RunContext &ctx, const QString &out, const QString &successLabel);

// Failure texts of one system command: one text on the output queue and the command
// failure record; no status line.
void exception_powershell(RunContext &ctx, const Failure &failure, const QString &failureLabel);

// The closing stage up to the finish: iperf3.exe removed, then the closing counters
// and their growth since the start snapshot.
void closingStage(RunContext &ctx);

} // namespace nt
