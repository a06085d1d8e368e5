#pragma once

// Turns a fuzzer's bytes into the texts a target feeds to the code under test.
//
// Layout of an input: one mode byte, then the fields, separated by the byte 0xFF
// (which never occurs in UTF-8, so any valid UTF-8 text fits in a field). The last
// field takes the rest of the input, 0xFF bytes included. Missing fields are empty.
//
// Mode bit 0 clear: fields are UTF-8; invalid sequences reach the decoder and come
// out as U+FFFD, as they would from any outside text. Mode bit 0 set: fields are
// UTF-16LE code units taken as they are, so unpaired surrogates reach the code.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace nt::fuzz {

struct Input {
    std::uint8_t mode = 0;
    QList<QByteArray> fields;

    bool utf16() const { return mode & 1; }

    QString text(int i) const
    {
        const QByteArray &b = fields.at(i);
        if (!utf16())
            return QString::fromUtf8(b);
        QString s(b.size() / 2, Qt::Uninitialized);
        for (qsizetype k = 0; k < s.size(); ++k)
            s[k] = QChar(char16_t(std::uint8_t(b[2 * k]) | std::uint8_t(b[2 * k + 1]) << 8));
        return s;
    }
};

inline Input split(const std::uint8_t *data, std::size_t size, int fieldCount)
{
    Input in;
    std::size_t i = 0;
    if (size > 0)
        in.mode = data[i++];
    for (int f = 0; f < fieldCount; ++f) {
        std::size_t end = i;
        if (f + 1 < fieldCount) {
            while (end < size && data[end] != 0xFF)
                ++end;
        } else {
            end = size;
        }
        in.fields.append(QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(end - i)));
        i = end < size ? end + 1 : size;
    }
    return in;
}

// A broken property is a crash for the fuzzer: it keeps the input that shows it.
[[noreturn]] inline void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "property broken: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

inline void check(bool ok, const char *what, const QString &detail = {})
{
    if (!ok)
        fail(what, detail);
}

} // namespace nt::fuzz
