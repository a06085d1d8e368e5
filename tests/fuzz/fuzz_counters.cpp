// The netstat -e counter parse on any output.

#include "fuzz_input.h"
#include "probes/counters.h"

#include <QRegularExpression>

using namespace nt;

namespace {

// The counter pattern as a regular expression: the definition the parse must agree with.
std::optional<Counters> byRegex(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("Bytes\\s+([0-9]+)\\s+([0-9]+).*Discards\\s+([0-9]+)\\s+([0-9]+)"
                       ".*Errors\\s+([0-9]+)\\s+([0-9]+)"),
        QRegularExpression::DotMatchesEverythingOption |
            QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Counters c;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        c[i] = m.captured(i + 1).toULongLong(&ok);
        if (!ok)
            return std::nullopt; // does not fit 64 bits
    }
    return c;
}

QString show(const std::optional<Counters> &c)
{
    if (!c)
        return QStringLiteral("none");
    QStringList parts;
    for (const auto v : *c)
        parts << QString::number(v);
    return parts.join(u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = fuzz::split(data, size, 1).text(0);
    const std::optional<Counters> parsed = parseCounters(text);
    if (parsed) {
        // Any two snapshots may meet in a difference, in either order.
        Counters other = *parsed;
        std::reverse(other.begin(), other.end());
        (void)differences(*parsed, other);
        (void)differences(other, *parsed);
    }

    // The regular expression engine takes valid text only, and counts U+180E as
    // white space where Unicode no longer does.
    if (text.size() < 200 && text.isValidUtf16() && !text.contains(QChar(0x180E))) {
        const std::optional<Counters> expected = byRegex(text);
        fuzz::check(parsed == expected, "parse differs from the regular expression",
                    QStringLiteral("got %1, expected %2 on \"%3\"")
                        .arg(show(parsed), show(expected), text));
    }
    return 0;
}
