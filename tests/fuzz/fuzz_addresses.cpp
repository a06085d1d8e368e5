// Address extraction from any route trace output.

#include "fuzz_input.h"
#include "probes/address_extract.h"
#include "support/pattern_oracles.h"

using namespace nt;

namespace {

// Digits and exactly three dots, none of the four runs empty: safe on a command line.
bool dottedQuad(const QString &entry)
{
    int dots = 0;
    qsizetype run = 0;
    for (QChar c : entry) {
        if (c == u'.') {
            if (run == 0)
                return false;
            ++dots;
            run = 0;
        } else if (c >= u'0' && c <= u'9') {
            ++run;
        } else {
            return false;
        }
    }
    return dots == 3 && run > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = fuzz::split(data, size, 1).text(0);
    const QStringList found = extractAddresses(text);

    // Each entry is a piece of the text, in order, without overlap.
    qsizetype from = 0;
    for (const QString &entry : found) {
        fuzz::check(dottedQuad(entry), "entry is not a dotted quad", entry);
        const qsizetype at = text.indexOf(entry, from);
        fuzz::check(at >= 0, "entry is not in the text after the one before it", entry);
        from = at + entry.size();
    }

    if (text.size() < 200 && text.isValidUtf16()) {
        const QStringList expected = nt::test::addressesByPattern(text);
        fuzz::check(found == expected, "entries differ from the regular expression",
                    found.join(u' ') + QStringLiteral(" / ") + expected.join(u' '));
    }
    return 0;
}
