#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace nt::reader {

// One router address seen across many runs (the "hops" command).
struct HopSummary {
    QString address;
    int runs = 0;            // runs whose trace crossed it
    int subscribers = 0;     // distinct subscriber e-mail addresses among them
    int measuredRuns = 0;    // runs with a usable loss figure for it
    int lossyRuns = 0;       // of those, runs whose series there shows loss of the line
    int limitingRuns = 0;    // runs whose loss there later hops do not carry: it limits
                             // its answers (icmp_rate_limit), not counted as lossy
    int noReplyRuns = 0;     // runs in which it answered no ping (no loss figure)
    int lossStartsHere = 0;  // runs whose loss verdict names it as the first hop with loss
    int lossStartsAfter = 0; // runs whose loss verdict names it as the last hop without
    QList<double> losses;    // loss % of each measured run, ascending
    std::optional<double> lossMedian, lossP90, lossMax;
    std::optional<double> rttMin, rttAvgMedian, rttMax; // ms
};

// A place where loss starts, across many runs: the last hop without loss and the first
// hop with it, as the loss verdicts of those runs name them. The fault lies between.
struct LossPlace {
    QString cleanAddress; // empty when no hop before it was measured
    bool fromPc = false;  // no hop before it: the first hop of the trace already lost
    QString address;      // the first hop with loss
    int runs = 0;
    int subscribers = 0;
    QList<double> losses; // loss % at the first hop with loss, ascending
    std::optional<double> lossMedian, lossMax;
};

} // namespace nt::reader
