#include "probes/echo_lines.h"

namespace nt {

namespace {

// Read by hand, not by a regular expression: a report holds hundreds of echo lines a
// run. A Line walks one line from its start and fails at the first character out of
// shape.
class Line {
public:
    explicit Line(QStringView text) : s(text) {}

    // The blanks of a regular expression's \s; any other character is part of a word.
    static bool blank(QChar c)
    {
        return c == u' ' || (c.unicode() >= u'\t' && c.unicode() <= u'\r');
    }
    static bool digit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

    bool atEnd() const { return k >= s.size(); }
    QChar here() const { return atEnd() ? QChar() : s[k]; }
    bool eat(QStringView t)
    {
        if (!s.sliced(k).startsWith(t))
            return false;
        k += t.size();
        return true;
    }
    bool digits()
    {
        const qsizetype from = k;
        while (digit(here()))
            ++k;
        return k > from;
    }
    // Characters up to the first blank, at least one.
    bool word()
    {
        const qsizetype from = k;
        while (!atEnd() && !blank(s[k]))
            ++k;
        return k > from;
    }
    // Digits, maybe a point and more digits; empty where there are none.
    QStringView number()
    {
        const qsizetype from = k;
        if (!digits())
            return {};
        if (here() == u'.' && k + 1 < s.size() && digit(s[k + 1])) {
            ++k;
            digits();
        }
        return s.sliced(from, k - from);
    }

    QStringView s;
    qsizetype k = 0;
};

// "ADDR : [3], 1008 bytes, 0.055 ms (": the address may be followed by more than one
// space, as fping pads the addresses of a list to one width.
QStringView fpingTime(QStringView text)
{
    Line l(text);
    if (!l.word() || l.here() != u' ')
        return {};
    while (l.here() == u' ')
        ++l.k;
    if (!l.eat(u": [") || !l.digits() || !l.eat(u"], ") || !l.digits() || !l.eat(u" bytes, "))
        return {};
    const QStringView time = l.number();
    return !time.isEmpty() && l.eat(u" ms (") ? time : QStringView();
}

// "Reply[3] from ADDR: bytes=1000 time=0.9 ms TTL=64": "ms" may follow the time
// directly, and what follows "ms" is not part of a word.
QStringView windowsFpingTime(QStringView text)
{
    Line l(text);
    if (!l.eat(u"Reply[") || !l.digits() || !l.eat(u"] from "))
        return {};
    // The address and its colon are one word.
    const qsizetype from = l.k;
    if (!l.word() || l.k - from < 2 || l.s[l.k - 1] != u':')
        return {};
    if (!l.eat(u" bytes=") || !l.digits() || !l.eat(u" time="))
        return {};
    const QStringView time = l.number();
    if (time.isEmpty())
        return {};
    l.eat(u" ");
    if (!l.eat(u"ms"))
        return {};
    const QChar next = l.here();
    const bool wordGoesOn =
        Line::digit(next) || next == u'_' || (next.unicode() < 128 && QChar(next).isLetter());
    return wordGoesOn ? QStringView() : time;
}

} // namespace

QStringView echoTimeText(QStringView line)
{
    // An fping line's address could begin "Reply[" too: its shape is tried first.
    const QStringView time = fpingTime(line);
    if (time.isEmpty() && line.startsWith(u"Reply["))
        return windowsFpingTime(line);
    return time;
}

} // namespace nt
