#include "app/unicode/unicode_props.h"

#include <unicode/uchar.h>

namespace nt::unicode {

NumericType numericType(char32_t c)
{
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE)) {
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

bool isLetter(char32_t c)
{
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool isPrintable(char32_t c)
{
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        return false;
    default:
        return true;
    }
}

} // namespace nt::unicode
