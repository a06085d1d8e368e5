#include "app/ui/app_window.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "run/run_driver.h"

namespace nt::ui {

RunServices RunServices::defaults()
{
    return RunServices{
        [] { return std::unique_ptr<CommandRunner>(std::make_unique<ProcessRunner>()); },
        [] { return makeNativePlatform(); },
        [](RunContext &ctx) { nt::runTest(ctx); },
    };
}

} // namespace nt::ui
