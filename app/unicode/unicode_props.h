#pragma once

namespace nt::unicode {

// The Unicode properties the details check and the lookup rendering read, for code
// points up to U+10FFFF.
enum class NumericType { None, Decimal, Digit, Numeric };

NumericType numericType(char32_t c);
bool isLetter(char32_t c); // general category Lu, Ll, Lt, Lm or Lo
// A general category other than Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs.
bool isPrintable(char32_t c);

} // namespace nt::unicode
