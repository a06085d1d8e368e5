#include "probes/windows_cmdline.h"

namespace nt {

namespace {
QString quoteItem(const QString &item)
{
    const bool quote =
        item.isEmpty() || item.contains(QLatin1Char(' ')) || item.contains(QLatin1Char('\t'));
    QString out;
    if (quote)
        out += QLatin1Char('"');
    qsizetype backslashes = 0;
    for (const QChar c : item) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
        } else if (c == QLatin1Char('"')) {
            // Backslashes before a quote are read as escapes: double them, then
            // escape the quote itself.
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            out += QLatin1Char('"');
            backslashes = 0;
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
            backslashes = 0;
            out += c;
        }
    }
    if (quote) {
        // Trailing backslashes would otherwise escape the closing quote.
        out += QString(backslashes * 2, QLatin1Char('\\'));
        out += QLatin1Char('"');
    } else {
        out += QString(backslashes, QLatin1Char('\\'));
    }
    return out;
}
} // namespace

QString joinWindowsArguments(const QStringList &arguments)
{
    QStringList items;
    items.reserve(arguments.size());
    for (const QString &a : arguments)
        items << quoteItem(a);
    return items.join(QLatin1Char(' '));
}

bool hasCmdMetacharacters(const QString &text)
{
    static const QString meta = QStringLiteral("&|<>^()%!\"");
    for (const QChar c : text) {
        if (meta.contains(c))
            return true;
    }
    return false;
}

} // namespace nt
