#pragma once

#include "reader/store/fleet_view.h"

#include <QByteArray>
#include <QString>

namespace nt::reader {

// The "fleet" command's tables: as text, as JSON Lines (one object a row, its table
// named in "table"), as CSV (one header, a "table" column) and as a self-contained
// page with charts.
QString fleetText(const Fleet &fleet);
QByteArray fleetJson(const Fleet &fleet);
QByteArray fleetCsv(const Fleet &fleet);
QByteArray fleetHtml(const Fleet &fleet);

} // namespace nt::reader
