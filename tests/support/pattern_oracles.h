#pragma once

// The patterns the hand-written parsers must agree with, as regular expressions.
// The parsers avoid the engine because it goes quadratic on large outputs; tests and
// fuzz targets compare against these on small inputs.

#include "probes/counters.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace nt::test {

// Every dotted quad of ASCII digits, in order.
inline QStringList addressesByPattern(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"));
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(0);
    return out;
}

// The six interface counters, or nothing when the pattern does not match or a value
// does not fit 64 bits.
inline std::optional<Counters> countersByPattern(const QString &text)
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
            return std::nullopt;
    }
    return c;
}

} // namespace nt::test
