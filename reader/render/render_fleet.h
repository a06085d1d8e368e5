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
// db: the store as shown (Store::shownTarget()), for the command that opens a run's
// page.
QByteArray fleetHtml(const Fleet &fleet, const QString &db = {});
// The page's content, for a page with a frame of its own; links: each worst line links
// to its run's page on the desk (/run/KEY) instead of naming the command.
QString fleetBody(const Fleet &fleet, const QString &db = {}, bool links = false);

// The worst lines shown at once on the page; the others behind a <details>.
inline constexpr int kWorstShown = 10;
// The access routers (the most runs first) whose fault rate the page shows at once.
inline constexpr int kFaultRateRouters = 10;

} // namespace nt::reader
