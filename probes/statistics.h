#pragma once

#include <QList>

#include <optional>

namespace nt {

// The few statistics of series (echo times, losses, rates) that the program and the
// report reader share, each defined once.

// The median of values (the mean of the middle two for an even count); nullopt for none.
std::optional<double> median(QList<double> values);

// The mean absolute difference between consecutive values; nullopt for fewer than two.
std::optional<double> meanStep(const QList<double> &values);

// The quantile q (0..1) of ascending values by nearest rank: the smallest value with at
// least that share of the values at or below it; 0 for none.
double quantile(const QList<double> &ascending, double q);

// The same of values in any order, p in percent (90: the 90th percentile); nullopt for
// none.
std::optional<double> percentile(QList<double> values, double p);

} // namespace nt
