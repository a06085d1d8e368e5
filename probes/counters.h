#pragma once

#include "run/run_context.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace nt {

// The six interface counters of a netstat -e output: the first place where
//   Bytes\s+([0-9]+)\s+([0-9]+).*Discards\s+([0-9]+)\s+([0-9]+).*Errors\s+([0-9]+)\s+([0-9]+)
// matches, "." taking line breaks too and both gaps greedy. So "Bytes" is the first
// one from which the rest can follow, "Discards" the last one still followed by an
// "Errors" pair, and "Errors" the last pair of all. White space is Unicode white
// space; only ASCII 0-9 are digits. Nothing when there is no match, and nothing
// when a matched number does not fit 64 bits.
std::optional<Counters> parseCounters(const QString &netstatOutput);

// The six counters by the fixed places of the rows in the table that netstat -e
// prints, for a Windows in another display language, whose row labels are
// translated. A row is a line that ends in two runs of ASCII digits, each with white
// space (or the line's start) before it: the first such row holds the bytes, the
// fourth the discards, the fifth the errors, the received value first. Lines end at
// "\n" only. Nothing when there are fewer than five rows or a value used does not
// fit 64 bits.
std::optional<Counters> parseCountersByPlace(const QString &netstatOutput);

// What the probes take: the labelled rows when the pattern finds them, otherwise
// the rows by their places.
std::optional<Counters> readCounters(const QString &netstatOutput);

// end minus start for each counter. The true difference of two 64-bit counters can
// lie outside the signed 64-bit range; it is clamped to that range, which only
// counters beyond 2^63 can reach.
std::array<std::int64_t, 6> differences(const Counters &end, const Counters &start);

} // namespace nt
