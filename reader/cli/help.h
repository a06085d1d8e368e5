#pragma once

#include <QString>

namespace nt::reader {

// The text of --help: usage, options, and every verdict rule with its threshold.
QString helpText();

} // namespace nt::reader
