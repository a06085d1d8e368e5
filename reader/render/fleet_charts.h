#pragma once

#include "reader/store/fleet_view.h"

#include <QString>
#include <QStringList>

namespace nt::reader {

// The fleet page's charts, inline SVG like the others (svg_charts.h).

// Subscribers whose loss started at each place, by day: a line for each of the places
// with the most subscribers over the period, one for every other place.
QString lossStartChart(const Fleet &fleet);

// Every day from the period's first run to its last, with runs or not (YYYY-MM-DD).
QStringList everyDay(const Fleet &fleet);

// The share of runs with a fault by day: of every run and of each of the access routers
// with the most runs, a line each; a day without runs is a gap.
QString faultRateChart(const Fleet &fleet);

// Received rates per access router: the 10th to 90th percentile as a bar with the
// median marked, download and upload.
QString accessRateChart(const QList<AccessRouter> &routers);

} // namespace nt::reader
