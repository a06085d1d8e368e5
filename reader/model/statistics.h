#pragma once

#include <QList>

#include <optional>

namespace nt::reader {

// The few statistics that the parsers, the store and the renderings share, each
// defined once.

// The median of values (the mean of the middle two for an even count); nullopt for none.
std::optional<double> median(QList<double> values);

// The mean absolute difference between consecutive values; nullopt for fewer than two.
std::optional<double> meanStep(const QList<double> &values);

// The median (or another quantile, 0..1) of ascending values, by nearest rank: the
// smallest value with at least that share of the values at or below it; 0 for none.
double quantile(const QList<double> &ascending, double q);

} // namespace nt::reader
