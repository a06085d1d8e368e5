#pragma once

#include "reader/model/model.h"

#include <QByteArray>

namespace nt::reader {

// CSV: the header row, then for each run one row of kind "run" and one row of kind
// "hop" per hop of its trace.
QByteArray csvHeader();
QByteArray csvRows(const Run &run);

} // namespace nt::reader
