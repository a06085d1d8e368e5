#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace nt::reader {

// One router address seen across many runs (the "hops" command).
struct HopSummary {
    QString address;
    int runs = 0;           // runs whose trace crossed it
    int subscribers = 0;    // distinct subscriber e-mail addresses among them
    int measuredRuns = 0;   // runs with a usable loss figure for it
    int lossyRuns = 0;      // of those, runs with loss at or above the threshold
    int lossStartsHere = 0; // runs whose verdict says loss starts at this hop
    QList<double> losses;   // loss % of each measured run, ascending
    std::optional<double> lossMedian, lossP90, lossMax;
    std::optional<double> rttMin, rttAvgMedian, rttMax; // ms
};

// The median (or another quantile, 0..1) of ascending values, by nearest rank.
double quantile(const QList<double> &ascending, double q);

} // namespace nt::reader
