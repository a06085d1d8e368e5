#pragma once

#include "run/failure.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace nt {

using WallClock = std::chrono::system_clock;

// A local date and time with microseconds.
struct LocalStamp {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int micros = 0;
};

LocalStamp toLocalStamp(WallClock::time_point t);

// "2026-12-16 09:05:03.000120"; the fraction is left out when it is zero.
QString renderTimestamp(const LocalStamp &t);

// "1:02:03.500000", "2 days, 0:00:01"; negative durations as negative days and a
// non-negative rest ("-1 day, 23:59:59").
QString renderDuration(std::chrono::microseconds d);

// Error-details block: "Traceback details:", the failure's lines, an empty line.
QString chybovka(const Failure &f);

} // namespace nt
