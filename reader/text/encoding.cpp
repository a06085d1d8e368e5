/*
 * Matches code page names with Encoding values and turns the bytes of a line into text. decodeLine
 * takes the cheapest way that fits: plain ASCII, then the table of a single-byte page, then strict
 * UTF-8, and last a mixed reading that goes sequence by sequence. isValidUtf8 judges both the
 * whole line and the single sequences of that mixed reading. undoEscapes works on text already
 * decoded, so it comes after these. The upper halves of the single-byte pages come from highHalf.
 */
#include "reader/text/encoding.h"

#include "reader/text/code_pages.h"

#include <QStringList>

namespace nt::reader {

namespace {

// These bytes read the same in all the encodings here, which lets decodeLine skip the tables. The
// cast keeps a signed char from making 0xE9 negative.
bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

struct Named {
    Encoding encoding;
    int number; // the Windows code page number; 0 for none
};

// Utf8 and Iso8859_2 are not in here: the functions below that take or give them treat them apart.
constexpr Named kWindowsPages[] = {
    {Encoding::Cp874, 874},   {Encoding::Cp1250, 1250}, {Encoding::Cp1251, 1251},
    {Encoding::Cp1252, 1252}, {Encoding::Cp1253, 1253}, {Encoding::Cp1254, 1254},
    {Encoding::Cp1255, 1255}, {Encoding::Cp1256, 1256}, {Encoding::Cp1257, 1257},
    {Encoding::Cp1258, 1258},
};

} // namespace

std::optional<Encoding> encodingByName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == u"utf-8" || n == u"utf8")
        return Encoding::Utf8;
    for (const QLatin1StringView prefix :
         {QLatin1StringView("cp"), QLatin1StringView("windows-"), QLatin1StringView("win")}) {
        if (!n.startsWith(prefix))
            continue;
        // The rest is compared as text. "windows-999" also starts with "win", but what is left
        // then, "dows-999", equals no number, so trying the next prefix does no harm.
        const QStringView digits = QStringView(n).sliced(prefix.size());
        for (const Named &p : kWindowsPages) {
            if (digits == QString::number(p.number))
                return p.encoding;
        }
    }
    return std::nullopt;
}

std::optional<Encoding> charsetByName(const QString &name)
{
    QString n = name.trimmed().toLower();
    // Lets "ISO_8859-2" match as "iso-8859-2".
    n.replace(u'_', u'-');
    if (n == u"us-ascii" || n == u"ascii")
        return Encoding::Utf8;
    if (n == u"iso-8859-1" || n == u"iso8859-1" || n == u"latin1")
        return Encoding::Cp1252;
    if (n == u"iso-8859-2" || n == u"iso8859-2" || n == u"latin2")
        return Encoding::Iso8859_2;
    return encodingByName(n);
}

QString encodingName(Encoding encoding)
{
    if (encoding == Encoding::Utf8)
        return QStringLiteral("utf-8");
    if (encoding == Encoding::Iso8859_2)
        return QStringLiteral("iso-8859-2");
    for (const Named &p : kWindowsPages) {
        if (p.encoding == encoding)
            return QStringLiteral("windows-") + QString::number(p.number);
    }
    return {};
}

// ISO-8859-2 is left out because encodingByName does not take it.
QString encodingNames()
{
    QStringList names{QStringLiteral("utf-8")};
    for (const Named &p : kWindowsPages)
        names << QStringLiteral("cp") + QString::number(p.number);
    return names.join(QStringLiteral(", "));
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // 0xC0 and 0xC1 could start only overlong forms of ASCII, so the range opens at 0xC2.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence would run past the end: for 0xE2 with a single byte after it, i + 2 equals
        // n.
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            // Six more bits per byte: 0xC5 0xA1 starts with 5, then 5 * 64 + 0x21 gives 0x161,
            // "š".
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

QString decodeSingleByte(QByteArrayView bytes, Encoding encoding)
{
    const char16_t *high = highHalf(encoding);
    if (!high)
        return QString::fromUtf8(bytes);
    // One byte makes one UTF-16 unit, so the size is known beforehand and the loop fills all of
    // it.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = QChar(b < 0x80 ? char16_t(b) : high[b - 0x80]);
    }
    return out;
}

QString decodeCp1250(QByteArrayView bytes)
{
    return decodeSingleByte(bytes, Encoding::Cp1250);
}

QString decodeLine(QByteArrayView bytes, Encoding encoding, bool *fellBack)
{
    if (fellBack)
        *fellBack = false;
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (encoding != Encoding::Utf8)
        return decodeSingleByte(bytes, encoding);
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    if (fellBack)
        *fellBack = true;
    // Each UTF-8 sequence stays UTF-8; each other byte is read as windows-1250. A line
    // where one program wrote UTF-8 and another the code page keeps both readable.
    const char16_t *cp1250 = highHalf(Encoding::Cp1250);
    QString out;
    out.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The length by the lead byte alone, 0 for one that cannot start a sequence; isValidUtf8
        // then makes the strict check. In 0xC5 0xA1 0xEC the first two bytes give "š"; 0xEC asks
        // for three bytes, finds one and is read as "ě".
        const int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length > 0 && i + length <= bytes.size() && isValidUtf8(bytes.sliced(i, length))) {
            // Valid: its code point, without a string made for it.
            char32_t cp = length == 1   ? c
                          : length == 2 ? (c & 0x1F)
                          : length == 3 ? (c & 0x0F)
                                        : (c & 0x07);
            for (int k = 1; k < length; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            if (cp >= 0x10000) {
                out += QChar(QChar::highSurrogate(cp));
                out += QChar(QChar::lowSurrogate(cp));
            } else {
                out += QChar(char16_t(cp));
            }
            i += length;
        } else {
            // c is at least 0x80 here, since an ASCII byte passes as a sequence of its own. Just
            // one byte is consumed, so the next can start a sequence.
            out += QChar(cp1250[c - 0x80]);
            ++i;
        }
    }
    return out;
}

QString undoEscapes(const QString &text, int *count)
{
    if (count)
        *count = 0;
    // Every line of every report comes through here and almost none holds an escape:
    // a search for its first character is the quick way to tell.
    const auto next = [&](qsizetype from) {
        for (qsizetype at = text.indexOf(u'<', from); at >= 0; at = text.indexOf(u'<', at + 1)) {
            if (QStringView(text).sliced(at + 1).startsWith(u"U+"))
                return at;
        }
        return qsizetype(-1);
    };
    qsizetype at = next(0);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (; at >= 0; at = next(at + 1)) {
        char32_t cp = 0;
        qsizetype k = at + 3;
        // At most six digits are taken, so cp stays within 0xFFFFFF.
        for (; k < text.size() && k < at + 9; ++k) {
            const char16_t c = text[k].unicode();
            if (c >= u'0' && c <= u'9')
                cp = cp * 16 + (c - u'0');
            else if (c >= u'A' && c <= u'F')
                cp = cp * 16 + (c - u'A' + 10);
            else
                break;
        }
        // "<U+0161>" has four digits and gives "š". "<U+00161>" stays for its leading zero,
        // "<U+0041>" because it is ASCII. copied does not move for those, so they go out with the
        // text around them.
        const qsizetype digits = k - at - 3;
        if (k >= text.size() || text[k] != u'>' || digits < 4 ||
            (digits > 4 && text[at + 3] == u'0') || cp < 0x80 || cp > 0x10FFFF ||
            QChar::isSurrogate(cp))
            continue;
        out += QStringView(text).sliced(copied, at - copied);
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        copied = k + 1;
        if (count)
            ++*count;
    }
    // Undoing an escape moves copied past it, so 0 means that none was undone.
    if (copied == 0)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

} // namespace nt::reader
