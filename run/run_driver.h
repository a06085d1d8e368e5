#pragma once

namespace nt {

struct RunContext;

// Opening the run: status box, heading, output box, start time, run-start lines,
// run header.
void openRun(RunContext &ctx);

// The finish: progress 1, sidebar label, total time record (with the subscriber's
// summary after it, when that is on), finished screen, end panel.
void finishRun(RunContext &ctx);

// The whole run, stage after stage; each begins when the one before has ended,
// whatever its outcome. Returns early only when the program is closing.
void runTest(RunContext &ctx);

} // namespace nt
