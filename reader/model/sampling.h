#pragma once

namespace nt::reader::sampling {

// A ping series of n probes that lost k measures the loss of the path only within
// the binomial spread of n probes: with 100 probes a line that loses 4 % shows 2 % as
// often as 6 %. The loss verdicts judge figures by these rules, and --help and the
// docs/support-tool.md quote their numbers.

// A sound line loses at most one probe in 200 (the first echo lost to address
// resolution, a stray drop).
inline constexpr double kSoundLoss = 0.005;
// A series "shows loss" when it lost more probes than a sound line does in all but
// one series of 40.
inline constexpr double kShowsLossChance = 0.025;
// Two loss figures differ when they lie more than this many spreads apart (about one
// chance in 40 that a difference that large is sampling alone).
inline constexpr double kDiffer = 2.0;
// Figures that lie fewer than this many spreads apart leave the place of a change
// uncertain; the verdicts say so.
inline constexpr double kSure = 3.0;

// The fewest lost probes of `sent` that show loss (100 probes: 3). Exact binomial
// tails up to 10,000 probes, the normal approximation beyond.
int lossThreshold(int sent);
bool showsLoss(int sent, int lost);

// How many spreads the loss share of series b lies above that of series a (negative:
// below): (kb/nb - ka/na) / sqrt(p (1 - p) (1/na + 1/nb)), p the pooled share
// (ka + kb) / (na + nb). 0 when the pooled share is 0 or 1 (nothing to tell apart).
double spreadsAbove(int sentA, int lostA, int sentB, int lostB);

} // namespace nt::reader::sampling
