#pragma once

#include "run/renderings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace nt {

struct Settings;
class RunUi;
class CommandRunner;
class ReportFile;
class Platform;
namespace reader {
struct Run;
}

// Interface counters in the order bytes in/out, discards in/out, errors in/out.
using Counters = std::array<std::uint64_t, 6>;

// Values of the one run of this process; only the worker touches them.
struct RunState {
    std::optional<WallClock::time_point> zaciatok_testu;
    std::optional<Counters> startSnapshot;
};

// What every stage gets: it reaches the window only through ui.
struct RunContext {
    const Settings &settings;
    RunUi &ui;
    CommandRunner &runner;
    ReportFile &report;
    const Platform &platform;
    RunState &state;
    // Set when the window is closing; network clients give up and the run unwinds.
    const std::atomic<bool> &stopping;
    // The verdicts of the subscriber's summary (Settings::subscriber_summary); empty:
    // the support tool's own.
    std::function<void(reader::Run &)> judgeRun = {};
};

} // namespace nt
