#include "reader/text/fixed_texts.h"

#include "reader/text/code_pages.h"
#include "run/record_texts.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <array>

namespace nt::reader {

namespace rt = nt::record_texts;

namespace {

constexpr int kWindowsCount = 10; // Cp874 to Cp1258

Encoding windowsPage(int k)
{
    return Encoding(int(Encoding::Cp874) + k);
}

// The fixed texts with letters beyond ASCII that open a line. No two of them can open
// the same line, so their order does not matter.
const QList<QString> &opening()
{
    static const QList<QString> texts = [] {
        QList<QString> t;
        for (const QString &fixed : rt::lineOpenings()) {
            if (std::any_of(fixed.begin(), fixed.end(),
                            [](QChar c) { return c.unicode() >= 0x80; }))
                t << fixed;
        }
        return t;
    }();
    return texts;
}

// Whether text at from has the shape of fixed: the same ASCII characters, and any
// character beyond ASCII where fixed has a letter beyond it.
bool sameShape(QStringView text, qsizetype from, QStringView fixed)
{
    if (from < 0 || text.size() - from < fixed.size())
        return false;
    for (qsizetype i = 0; i < fixed.size(); ++i) {
        const char16_t f = fixed[i].unicode(), t = text[from + i].unicode();
        if (f < 0x80 ? t != f : t < 0x80)
            return false;
    }
    return true;
}

// A fixed text as a PC in code page `page` writes it, read back in UTF-8 mode: each
// letter the page holds is its byte read as windows-1250, each other one its escape.
QString writtenIn(const QString &fixed, Encoding page)
{
    const char16_t *table = highHalf(page);
    const char16_t *cp1250 = highHalf(Encoding::Cp1250);
    QString out;
    for (const QChar c : fixed) {
        if (c.unicode() < 0x80) {
            out += c;
            continue;
        }
        int byte = -1;
        for (int b = 0; b < 128 && byte < 0; ++b) {
            if (table[b] == c.unicode())
                byte = b;
        }
        out += byte >= 0 ? QString(QChar(cp1250[byte]))
                         : QStringLiteral("<U+%1>")
                               .arg(uint(c.unicode()), 4, 16, QLatin1Char('0'))
                               .toUpper();
    }
    return out;
}

// Whether a line may open with a fixed text of this file's concern: most lines of a
// report are passed over by their first character.
bool mayHoldOne(const QString &line)
{
    if (line.isEmpty())
        return false;
    const char16_t first = line[0].unicode();
    return first >= 0x80 || first == u'C' || first == u'Z' || first == u'I' || first == u'E' ||
           first == u'O' || first == u'V' || first == u'<'; // "<U+00DA>spe<U+0161>ne ..."
}

} // namespace

QString restoreFixedTexts(const QString &line)
{
    if (!mayHoldOne(line))
        return line;
    QString out = line;
    for (const QString &fixed : opening()) {
        if (sameShape(out, 0, fixed)) {
            if (!out.startsWith(fixed))
                out.replace(0, fixed.size(), fixed);
            // A failed latency series names its series' heading right after.
            if (fixed == rt::latencyFailure()) {
                for (const QString &heading : {rt::latencyIdle(), rt::latencyLoaded()}) {
                    if (sameShape(out, fixed.size(), heading))
                        out.replace(fixed.size(), heading.size(), heading);
                }
            }
            return out;
        }
    }
    // A mail program that sends its text as format=flowed drops the spaces that end a
    // line: a fixed text with nothing after it lacks its last space.
    for (const QString &fixed : {rt::id(), rt::errorOutput()}) {
        if (out.size() == fixed.size() - 1 && sameShape(out, 0, QStringView(fixed).chopped(1)))
            return fixed;
    }
    const QString &phone = rt::phone();
    if (out.startsWith(rt::email()) && !out.contains(phone) &&
        sameShape(out, out.size() - phone.size() + 1, QStringView(phone).chopped(1)))
        out.replace(out.size() - phone.size() + 1, phone.size() - 1, phone);
    return out;
}

CodePageSet codePagesWriting(const QString &line)
{
    static const auto written = [] {
        std::array<QStringList, kWindowsCount> w;
        for (int k = 0; k < kWindowsCount; ++k) {
            for (const QString &fixed : opening())
                w[k] << writtenIn(fixed, windowsPage(k));
        }
        return w;
    }();
    if (!mayHoldOne(line))
        return kAllWindowsPages;
    const QString shown = undoEscapes(line);
    for (qsizetype f = 0; f < opening().size(); ++f) {
        if (!sameShape(shown, 0, opening()[f]))
            continue;
        CodePageSet set = 0;
        for (int k = 0; k < kWindowsCount; ++k) {
            if (line.startsWith(written[k][f]))
                set |= 1u << k;
        }
        return set;
    }
    return kAllWindowsPages;
}

bool holds(CodePageSet set, Encoding encoding)
{
    const int k = int(encoding) - int(Encoding::Cp874);
    return k >= 0 && k < kWindowsCount && (set >> k & 1u);
}

QString codePageList(CodePageSet set)
{
    QStringList names;
    for (int k = 0; k < kWindowsCount; ++k) {
        if (set >> k & 1u)
            names << encodingName(windowsPage(k));
    }
    if (names.size() < 2)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

} // namespace nt::reader
