#pragma once

namespace nt::unicode {

// The two Unicode properties the details check reads. Callers pass valid code
// points only (at most U+10FFFF, no surrogates).
enum class NumericType { None, Decimal, Digit, Numeric };

NumericType numericType(char32_t c);
bool isLetter(char32_t c); // general category Lu, Ll, Lt, Lm or Lo

} // namespace nt::unicode
