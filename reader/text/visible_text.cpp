/*
 * Scans UTF-16 units for characters that would act on the display and replaces each with a
 * readable mark; the HTML forms escape the result afterwards.
 */
#include "reader/text/visible_text.h"

namespace nt::reader {

namespace {

bool isBidiControl(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

bool needsMark(char16_t u, LineBreaks lineBreaks)
{
    if (u < 0x20)
        return u != u'\t' && !(u == u'\n' && lineBreaks == LineBreaks::Keep);
    return u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029 || isBidiControl(u);
}

} // namespace

QString visibleText(const QString &text, LineBreaks lineBreaks)
{
    qsizetype first = 0;
    while (first < text.size() && !needsMark(text[first].unicode(), lineBreaks))
        ++first;
    // Text with nothing to mark is returned as it is; otherwise the prefix already checked is
    // copied in one piece.
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        // Two hex digits are enough below 0x80, so DEL gives "\x7f".
        const char16_t u = text[i].unicode();
        if (!needsMark(u, lineBreaks))
            out += QChar(u);
        else if (u < 0x80)
            out += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, u'0');
        else
            out += QStringLiteral("<U+") +
                   QString::number(u, 16).toUpper().rightJustified(4, u'0') + u'>';
    }
    return out;
}

QString htmlText(const QString &text)
{
    // Marking comes before escaping because the marks contain angle brackets of their own, which
    // would otherwise reach the page as markup.
    return visibleText(text, LineBreaks::Keep).toHtmlEscaped();
}

QString htmlField(const QString &text)
{
    return QStringLiteral("<bdi>") + htmlText(text) + QStringLiteral("</bdi>");
}

} // namespace nt::reader
