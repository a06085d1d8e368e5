// The properties from a table of code point ranges made from ICU's data when
// the program is built (make_unicode_table), for builds without ICU: the Windows
// build gives the same verdicts as the Linux one, which reads ICU itself.
#include "app/unicode/unicode_props.h"

#include <algorithm>
#include <iterator>

namespace nt::unicode {

namespace {

struct Range {
    char32_t first;
    char32_t last;
    unsigned char value; // bits 0-1: the numeric type; bit 2: a letter; bit 3: printable
};

#include "unicode_props_table.inc"

unsigned char valueOf(char32_t c)
{
    const auto *end = std::end(kRanges);
    const auto *it = std::upper_bound(std::begin(kRanges), end, c,
                                      [](char32_t v, const Range &r) { return v < r.first; });
    if (it == std::begin(kRanges))
        return 0;
    --it;
    return c <= it->last ? it->value : 0;
}

} // namespace

NumericType numericType(char32_t c)
{
    return static_cast<NumericType>(valueOf(c) & 3);
}

bool isLetter(char32_t c)
{
    return (valueOf(c) & 4) != 0;
}

bool isPrintable(char32_t c)
{
    return (valueOf(c) & 8) != 0;
}

} // namespace nt::unicode
