// The netstat -e counter parse on any output.

#include "fuzz_input.h"
#include "probes/counters.h"
#include "support/pattern_oracles.h"

using namespace nt;

namespace {

QString show(const std::optional<Counters> &c)
{
    if (!c)
        return QStringLiteral("none");
    QStringList parts;
    for (const auto v : *c)
        parts << QString::number(v);
    return parts.join(u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = fuzz::split(data, size, 1).text(0);
    const std::optional<Counters> parsed = parseCounters(text);
    const std::optional<Counters> byPlace = parseCountersByPlace(text);
    // The labelled rows first; the places only where the labels give nothing.
    fuzz::check(readCounters(text) == (parsed ? parsed : byPlace),
                "the labelled parse does not come first");
    if (parsed) {
        // Any two snapshots may meet in a difference, in either order.
        Counters other = *parsed;
        std::reverse(other.begin(), other.end());
        (void)differences(*parsed, other);
        (void)differences(other, *parsed);
    }

    // The regular expression engine takes valid text only, and counts U+180E as
    // white space where Unicode no longer does.
    if (text.size() < 200 && text.isValidUtf16() && !text.contains(QChar(0x180E))) {
        const std::optional<Counters> expected = nt::test::countersByPattern(text);
        fuzz::check(parsed == expected, "parse differs from the regular expression",
                    QStringLiteral("got %1, expected %2 on \"%3\"")
                        .arg(show(parsed), show(expected), text));
        const std::optional<Counters> expectedByPlace = nt::test::countersByPlacePattern(text);
        fuzz::check(byPlace == expectedByPlace,
                    "parse by places differs from the regular expression",
                    QStringLiteral("got %1, expected %2 on \"%3\"")
                        .arg(show(byPlace), show(expectedByPlace), text));
    }
    return 0;
}
