#pragma once

#include "reader/judge/verdict_codes.h"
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
// "Throughput fell": a received rate below this share of the median of the same
// subscriber's earlier runs against the same server, of which there are at least so many.
inline constexpr double kDropShare = 0.5;
inline constexpr int kDropEarlierRuns = 2;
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

// Fills run.verdicts, each of a kind of the catalogue (reader/judge/verdict_codes.h,
// whose help says when it is given). interleaved_runs withholds every other verdict.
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
