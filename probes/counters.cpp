#include "probes/counters.h"

#include <QStringView>

#include <limits>

namespace nt {

namespace {

// The counter pattern as a regular expression goes quadratic on large outputs (each
// "Bytes" start rescans the rest of the text), so the same match is found by hand in
// a few linear passes.

struct Pair {
    qsizetype end = -1; // just behind the second number; -1: no pair here
    QStringView first, second;
};

qsizetype skipSpace(QStringView text, qsizetype i)
{
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

qsizetype skipDigits(QStringView text, qsizetype i)
{
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    return i;
}

// word \s+ [0-9]+ \s+ [0-9]+ at pos. Every run is taken whole: white space and
// digits never overlap, and no word starts with either.
Pair pairAt(QStringView text, qsizetype pos, QStringView word)
{
    Pair p;
    qsizetype i = pos + word.size();
    QStringView *numbers[2] = {&p.first, &p.second};
    for (QStringView *number : numbers) {
        const qsizetype digits = skipSpace(text, i);
        if (digits == i)
            return {};
        i = skipDigits(text, digits);
        if (i == digits)
            return {};
        *number = text.sliced(digits, i - digits);
    }
    p.end = i;
    return p;
}

// Calls f(pos, pair) for every place where the word is followed by a number pair,
// in text order; stops when f returns false.
template <typename F> void forEachPair(QStringView text, QStringView word, F f)
{
    for (qsizetype pos = text.indexOf(word); pos >= 0; pos = text.indexOf(word, pos + 1)) {
        const Pair p = pairAt(text, pos, word);
        if (p.end >= 0 && !f(pos, p))
            return;
    }
}

std::optional<std::uint64_t> toNumber(QStringView digits)
{
    std::uint64_t value = 0;
    for (QChar c : digits) {
        const unsigned d = c.unicode() - u'0';
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

} // namespace

std::optional<Counters> parseCounters(const QString &netstatOutput)
{
    const QStringView text(netstatOutput);

    // The last "Errors" pair of all.
    qsizetype errorsPos = -1;
    Pair errors;
    forEachPair(text, u"Errors", [&](qsizetype pos, const Pair &p) {
        errorsPos = pos;
        errors = p;
        return true;
    });
    if (errorsPos < 0)
        return std::nullopt;

    // The last "Discards" pair that ends before it.
    qsizetype discardsPos = -1;
    Pair discards;
    forEachPair(text, u"Discards", [&](qsizetype pos, const Pair &p) {
        if (p.end <= errorsPos) {
            discardsPos = pos;
            discards = p;
        }
        return true;
    });
    if (discardsPos < 0)
        return std::nullopt;

    // The first "Bytes" pair that ends before that.
    Pair bytes;
    // Pairs of one word never overlap, so the first one decides.
    forEachPair(text, u"Bytes", [&](qsizetype, const Pair &p) {
        if (p.end <= discardsPos)
            bytes = p;
        return false;
    });
    if (bytes.end < 0)
        return std::nullopt;

    Counters counters;
    const QStringView runs[6] = {bytes.first,     bytes.second, discards.first,
                                 discards.second, errors.first, errors.second};
    for (int i = 0; i < 6; ++i) {
        const auto value = toNumber(runs[i]);
        if (!value)
            return std::nullopt;
        counters[i] = *value;
    }
    return counters;
}

namespace {

// The two numbers that end a line, or nothing when the line is no table row.
std::optional<std::pair<QStringView, QStringView>> rowNumbers(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    QStringView numbers[2];
    for (int k = 1; k >= 0; --k) {
        qsizetype start = end;
        while (start > 0 && line[start - 1] >= u'0' && line[start - 1] <= u'9')
            --start;
        if (start == end)
            return std::nullopt;
        numbers[k] = line.sliced(start, end - start);
        end = start;
        if (k == 1) {
            // One white space run or more between the two numbers.
            while (end > 0 && line[end - 1].isSpace())
                --end;
            if (end == start)
                return std::nullopt;
        } else if (end > 0 && !line[end - 1].isSpace()) {
            return std::nullopt; // digits glued to the label
        }
    }
    return std::make_pair(numbers[0], numbers[1]);
}

} // namespace

std::optional<Counters> parseCountersByPlace(const QString &netstatOutput)
{
    // Rows 1, 4 and 5 of the table: bytes, discards, errors.
    constexpr int kRowsUsed[3] = {0, 3, 4};
    Counters counters;
    int row = 0;
    int used = 0;
    for (const QStringView line : QStringView(netstatOutput).tokenize(u'\n')) {
        const auto numbers = rowNumbers(line);
        if (!numbers)
            continue;
        if (row == kRowsUsed[used]) {
            const auto in = toNumber(numbers->first);
            const auto out = toNumber(numbers->second);
            if (!in || !out)
                return std::nullopt;
            counters[2 * used] = *in;
            counters[2 * used + 1] = *out;
            if (++used == 3)
                return counters;
        }
        ++row;
    }
    return std::nullopt;
}

std::optional<Counters> readCounters(const QString &netstatOutput)
{
    if (const auto labelled = parseCounters(netstatOutput))
        return labelled;
    return parseCountersByPlace(netstatOutput);
}

std::array<std::int64_t, 6> differences(const Counters &end, const Counters &start)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    std::array<std::int64_t, 6> d{};
    for (int i = 0; i < 6; ++i) {
        if (end[i] >= start[i]) {
            const std::uint64_t up = end[i] - start[i];
            d[i] = up > std::uint64_t(max) ? max : std::int64_t(up);
        } else {
            // -(2^63) is the smallest value; a larger drop is clamped to it.
            const std::uint64_t down = start[i] - end[i];
            d[i] = down > std::uint64_t(max) ? std::numeric_limits<std::int64_t>::min()
                                             : -std::int64_t(down);
        }
    }
    return d;
}

} // namespace nt
