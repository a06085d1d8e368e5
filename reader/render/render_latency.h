#pragma once

#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// Latency under load per direction, for the text summary and for the page (a chart
// of idle against loaded, and a table); empty for a run whose report lacks the series.
QString latencyText(const Run &run);
QString latencySection(const Run &run);

} // namespace nt::reader
