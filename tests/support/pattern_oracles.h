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

// The six counters by the places of the table rows: of the lines (split at "\n")
// that end in two numbers, the first, fourth and fifth.
inline std::optional<Counters> countersByPlacePattern(const QString &text)
{
    static const QRegularExpression row(QStringLiteral("^(?:.*\\s)?([0-9]+)\\s+([0-9]+)\\s*$"),
                                        QRegularExpression::DotMatchesEverythingOption |
                                            QRegularExpression::UseUnicodePropertiesOption);
    QList<QRegularExpressionMatch> rows;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            rows << m;
    }
    if (rows.size() < 5)
        return std::nullopt;
    Counters c;
    const int used[3] = {0, 3, 4};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 2; ++j) {
            bool ok = false;
            c[2 * i + j] = rows[used[i]].captured(j + 1).toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
    }
    return c;
}

} // namespace nt::test
