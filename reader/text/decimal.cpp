/*
 * Reads numbers by two routes: plain digits are checked, copied to a small stack buffer and
 * converted there, and whatever that route turns down gets a second try through Qt.
 */
#include "reader/text/decimal.h"

#include <charconv>

namespace nt::reader {

namespace {

// Digits, optionally a point and more digits: the only form read here.
bool isPlain(QStringView text)
{
    // The limit is also the size of the buffer in plainDecimal: change both together.
    if (text.isEmpty() || text.size() > 40)
        return false;
    bool point = false;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t c = text[k].unicode();
        // One point, with a digit on both sides: "0.5" passes, ".5", "5." and "1.2.3" do not.
        if (c == u'.' && !point && k > 0 && k + 1 < text.size())
            point = true;
        else if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<double> plainDecimal(QStringView text)
{
    if (!isPlain(text))
        return std::nullopt;
    char ascii[40];
    for (qsizetype k = 0; k < text.size(); ++k)
        ascii[k] = char(text[k].unicode());
    double v = 0;
    const auto [end, error] = std::from_chars(ascii, ascii + text.size(), v);
    if (error != std::errc() || end != ascii + text.size())
        return std::nullopt;
    return v;
}

std::optional<double> readDecimal(QStringView text)
{
    if (const std::optional<double> v = plainDecimal(text))
        return v;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace nt::reader
