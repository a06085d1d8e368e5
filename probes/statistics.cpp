/*
 * Computes medians, mean steps and percentiles over lists of doubles. median and percentile
 * reorder their own by-value copy, so the caller's list keeps its order.
 */
#include "probes/statistics.h"

#include <algorithm>
#include <cmath>

namespace nt {

std::optional<double> median(QList<double> values)
{
    if (values.isEmpty())
        return std::nullopt;
    const qsizetype mid = values.size() / 2;
    // A full sort is not needed: this leaves nothing larger before mid, so the lower middle value
    // is the maximum there. For 4, 1, 3, 2, upper is 3 and the result 2.5.
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1)
        return upper;
    return (*std::max_element(values.begin(), values.begin() + mid) + upper) / 2;
}

std::optional<double> meanStep(const QList<double> &values)
{
    if (values.size() < 2)
        return std::nullopt;
    double sum = 0;
    for (qsizetype k = 1; k < values.size(); ++k)
        sum += std::abs(values[k] - values[k - 1]);
    return sum / double(values.size() - 1);
}

double quantile(const QList<double> &a, double q)
{
    if (a.isEmpty())
        return 0;
    // Ten values with q 0.9 give index 8, the ninth value; q 0 gives -1, clamped to 0.
    const qsizetype i =
        std::clamp<qsizetype>(qsizetype(std::ceil(q * a.size())) - 1, 0, a.size() - 1);
    return a[i];
}

std::optional<double> percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    return quantile(values, p / 100.0);
}

} // namespace nt
