#pragma once

#include "reader/text/figures.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

namespace nt::reader {

// How a writer escapes strings. Full: every control character, U+2028, U+2029 and a lone
// surrogate as \uXXXX (only \" \\ \n \r \t short), so that a line reads the same in any
// reader and inside a script: the runs' and the routers' lines. Required: only what JSON
// requires, \b and \f short too, everything else as UTF-8 (a lone surrogate as "?", as Qt
// encodes one): the fleet's lines, which have always been written so.
enum class JsonEscapes { Full, Required };

// The writer of every JSON line this tool prints: a small writer that keeps members in the
// order they are written, so that the objects read in the order of the report.
class JsonWriter {
public:
    explicit JsonWriter(JsonEscapes escapes = JsonEscapes::Full) : escapes(escapes) {}

    QByteArray out;

    void begin(char c)
    {
        comma();
        out += c;
        first = true;
    }
    void end(char c)
    {
        out += c;
        first = false;
    }
    // Member names are this file's own identifiers: nothing in them needs an escape.
    void key(const char *k)
    {
        comma();
        out += '"';
        out += k;
        out += "\":";
        first = true; // the value follows without a comma
    }
    void value(const QString &s)
    {
        comma();
        str(s);
    }
    void value(double v)
    {
        comma();
        out += std::isfinite(v) ? figure(v).toLatin1() : QByteArray("null");
    }
    void value(std::int64_t v)
    {
        comma();
        out += QByteArray::number(qlonglong(v));
    }
    void value(int v) { value(std::int64_t(v)); }
    void value(bool v)
    {
        comma();
        out += v ? "true" : "false";
    }
    // A number already written as JSON: a figure made once and written again and again.
    void raw(const QByteArray &number)
    {
        comma();
        out += number;
    }
    void null()
    {
        comma();
        out += "null";
    }
    template <typename T> void value(const std::optional<T> &v)
    {
        if (v)
            value(*v);
        else
            null();
    }
    void text(const QString &s) // an empty text is null
    {
        if (s.isEmpty())
            null();
        else
            value(s);
    }

    // Ends a line of JSON Lines: the next value starts the next line.
    void endLine()
    {
        out += '\n';
        first = true;
    }

    template <typename T> void member(const char *k, const T &v)
    {
        key(k);
        value(v);
    }
    void textMember(const char *k, const QString &s)
    {
        key(k);
        text(s);
    }
    // An array of texts: evidence lines and the like.
    void textsMember(const char *k, const QList<QString> &texts)
    {
        key(k);
        begin('[');
        for (const QString &t : texts)
            value(t);
        end(']');
    }

private:
    JsonEscapes escapes;
    bool first = true;
    void comma()
    {
        if (!first)
            out += ',';
        first = false;
    }
    void str(const QString &s)
    {
        out += '"';
        // Runs of characters that need no escape go over in one piece.
        qsizetype plain = 0;
        const auto flush = [&](qsizetype upTo) {
            if (upTo > plain)
                out += QStringView(s).sliced(plain, upTo - plain).toUtf8();
        };
        const bool full = escapes == JsonEscapes::Full;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = s[i].unicode();
            if (u >= 0x20 && u != '"' && u != '\\') {
                if (!full)
                    continue;
                bool lone = false;
                if (u >= 0xD800 && u <= 0xDBFF)
                    lone = !(i + 1 < s.size() && s[i + 1].isLowSurrogate());
                else if (u >= 0xDC00 && u <= 0xDFFF)
                    lone = !(i > 0 && s[i - 1].isHighSurrogate());
                if (u != 0x2028 && u != 0x2029 && !lone)
                    continue;
            }
            flush(i);
            plain = i + 1;
            switch (u) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
            case '\f':
                if (!full) {
                    out += u == '\b' ? "\\b" : "\\f";
                    break;
                }
                [[fallthrough]];
            default:
                out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
            }
        }
        flush(s.size());
        out += '"';
    }
};

} // namespace nt::reader
