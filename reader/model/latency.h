#pragma once

#include "reader/model/model.h"

#include <QString>

#include <optional>

namespace nt::reader {

// Latency under load: how much a run's ping series beside it exceeds the idle one.
namespace latency_bands {
// The grade of the added latency (loaded median minus idle median), in the bands the
// DSLReports speed test introduced for its bufferbloat grade, which the Waveform
// bufferbloat test uses as well: under 5 ms A+, under 30 A, under 60 B, under 200 C,
// under 400 D, else F.
inline constexpr double kAPlusMs = 5, kAMs = 30, kBMs = 60, kCMs = 200, kDMs = 400;
// Added latency from which a direction is a fault: calls and games suffer.
inline constexpr double kFaultMs = 60;
// The percentile of the loaded series shown beside its median.
inline constexpr double kUpperPercentile = 90;
} // namespace latency_bands

QString latencyGrade(double addedMs);

// Fills run.loadedLatency from run.latency: each run's loaded series against the idle
// series before it in the report (the one to the same server). A report without the
// series leaves every direction unmeasured and absent.
void summarizeLatency(Run &run);

} // namespace nt::reader
