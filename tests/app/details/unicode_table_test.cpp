// The table behind the Windows build's Unicode properties against ICU, the source
// the Linux build reads, for every code point.
#include "app/unicode/unicode_props.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

namespace {

using nt::unicode::NumericType;

// ICU's "no numeric type" also falls to None, so a code point without a numeric value is compared
// and not skipped.
NumericType icuNumericType(UChar32 c)
{
    switch (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL:
        return NumericType::Decimal;
    case U_NT_DIGIT:
        return NumericType::Digit;
    case U_NT_NUMERIC:
        return NumericType::Numeric;
    default:
        return NumericType::None;
    }
}

bool icuIsLetter(UChar32 c)
{
    // These five make up the general category L. Marks and letter numbers stay out, so U+2160, a
    // Roman numeral, is not a letter here.
    const int8_t t = u_charType(c);
    return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER ||
           t == U_MODIFIER_LETTER || t == U_OTHER_LETTER;
}

bool icuIsPrintable(UChar32 c)
{
    // Space separators are excluded with the rest, so even U+0020 must come out of the table as
    // not printable.
    const int8_t t = u_charType(c);
    return t != U_CONTROL_CHAR && t != U_FORMAT_CHAR && t != U_SURROGATE &&
           t != U_PRIVATE_USE_CHAR && t != U_UNASSIGNED && t != U_LINE_SEPARATOR &&
           t != U_PARAGRAPH_SEPARATOR && t != U_SPACE_SEPARATOR;
}

TEST(UnicodeTable, AgreesWithIcuOnEveryCodePoint)
{
    long mismatches = 0, letters = 0, numbers = 0, printable = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto u = static_cast<char32_t>(c);
        const NumericType expected = icuNumericType(c);
        const bool letter = icuIsLetter(c);
        const bool shown = icuIsPrintable(c);
        letters += letter;
        numbers += expected != NumericType::None;
        printable += shown;
        // The count is raised after the comparison has failed, so each mismatch is counted but no
        // more than ten are printed, and the loop still goes through to the last code point.
        if ((nt::unicode::numericType(u) != expected || nt::unicode::isLetter(u) != letter ||
             nt::unicode::isPrintable(u) != shown) &&
            ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "U+" << c;
    }
    EXPECT_EQ(mismatches, 0);
    // A table that covered nothing would agree only on the unassigned code points.
    EXPECT_GT(letters, 100000);
    EXPECT_GT(numbers, 1000);
    EXPECT_GT(printable, 100000);
}

} // namespace
