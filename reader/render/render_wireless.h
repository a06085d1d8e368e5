#pragma once

#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// The wireless link, for the text summary (one line) and for the page (a table of the
// interfaces); empty for a run whose report lacks the record.
QString wirelessText(const Run &run);
QString wirelessSection(const Run &run);

} // namespace nt::reader
