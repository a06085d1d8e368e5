#pragma once

#include "reader/judge/verdicts.h"
#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// Charts as inline SVG, drawn here so that the page needs no script and no network.
// Each is an <svg class="chart" data-chart="..."> element with a <title>.

// The most hops and routers a chart shows; the tables beside them list all.
inline constexpr int kChartHops = 64;
inline constexpr int kChartRouters = 100;
// A chart of more rows than this has its scale at the top too.
inline constexpr int kTopAxisRows = 15;

// Loss per hop as bars (left axis, %) and RTT min-max as a line with the average as
// a dot (right axis, ms); silent hops as grey marks.
QString hopChart(const QList<RouteRow> &route);

// The four throughput runs: sender and receiver rate bars in Mbit/s; a failed or
// missing run is named in place of its bars.
QString throughputChart(const std::array<Throughput, 4> &runs);

// The counter growth: bytes in and out (MB) and discards and errors (counts), each
// group on its own scale.
QString counterChart(const CounterGrowth &growth);

// Routers across runs: the loss of every run that crossed each address, as a strip
// of dots over its median bar.
struct HopSummary;
QString hopDistributionChart(const QList<HopSummary> &hops);

} // namespace nt::reader
