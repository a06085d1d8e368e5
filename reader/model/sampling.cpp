/*
 * Judges whether the loss of a ping series is more than chance. lossThreshold() finds the smallest
 * count that a sound line would rarely reach, and showsLoss() holds a series against it.
 * spreadsAbove() weighs two series against each other instead, without that threshold.
 */
#include "reader/model/sampling.h"

#include <algorithm>
#include <cmath>

namespace nt::reader::sampling {

int lossThreshold(int sent)
{
    if (sent <= 0)
        return 1;
    const double p = kSoundLoss;
    if (sent > 10000) {
        // The one-sided 97.5 % point of the normal approximation, with continuity.
        const double mean = sent * p;
        return std::min(sent, int(std::ceil(mean + 1.96 * std::sqrt(mean * (1 - p)) + 0.5)));
    }
    // P(lost >= k) = 1 - P(lost <= k - 1), the terms summed from k = 0.
    double term = std::exp(sent * std::log1p(-p));
    double below = 0;
    // With 100 probes the chance of at least k losses is 1, 0.394, 0.090 and 0.014 for k = 0 to 3,
    // so 3 is returned.
    for (int k = 0; k <= sent; ++k) {
        if (1 - below < kShowsLossChance)
            return k;
        below += term;
        term *= double(sent - k) / double(k + 1) * p / (1 - p);
    }
    return sent + 1;
}

bool showsLoss(int sent, int lost)
{
    return sent > 0 && lost >= lossThreshold(sent);
}

double spreadsAbove(int sentA, int lostA, int sentB, int lostB)
{
    if (sentA <= 0 || sentB <= 0)
        return 0;
    lostA = std::clamp(lostA, 0, sentA);
    lostB = std::clamp(lostB, 0, sentB);
    const double pooled = double(lostA + lostB) / (double(sentA) + double(sentB));
    if (pooled <= 0 || pooled >= 1)
        return 0;
    const double spread = std::sqrt(pooled * (1 - pooled) * (1.0 / sentA + 1.0 / sentB));
    // 2 of 100 against 6 of 100: pooled 0.04, spread 0.0277, result 1.44, which is below kDiffer.
    return (double(lostB) / sentB - double(lostA) / sentA) / spread;
}

} // namespace nt::reader::sampling
