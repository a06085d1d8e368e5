#include "probes/address_extract.h"

namespace nt {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

qsizetype skipDigits(const QString &text, qsizetype i)
{
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i;
}

// End of a quad that starts with the digit run at start, or -1.
qsizetype quadEnd(const QString &text, qsizetype start)
{
    qsizetype i = start;
    for (int run = 0; run < 4; ++run) {
        if (run > 0) {
            if (i >= text.size() || text[i] != u'.')
                return -1;
            ++i;
        }
        const qsizetype digitsEnd = skipDigits(text, i);
        if (digitsEnd == i)
            return -1;
        i = digitsEnd;
    }
    return i;
}

} // namespace

// By hand rather than with a regular expression: a long digit run would make the
// expression retry from every digit, quadratic in the run's length. Starting inside
// a run fails wherever starting at its first digit fails, so only run starts are
// tried, and each run is scanned at most four times.
QStringList extractAddresses(const QString &traceOutput)
{
    QStringList addresses;
    const QString &text = traceOutput;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        const qsizetype end = quadEnd(text, i);
        if (end >= 0) {
            addresses << text.sliced(i, end - i);
            i = end;
        } else {
            i = skipDigits(text, i);
        }
    }
    return addresses;
}

} // namespace nt
