#pragma once

#include "run/run_context.h"

namespace nt {

// With Settings::wireless on, after the system commands: the wireless link as the
// platform shows it, in the output box and one record, and a status line. No wireless
// interface is a result like any other; a command that fails otherwise gets the
// failure texts and record, and no status line, as a system command does.
void wirelessStage(RunContext &ctx);

} // namespace nt
