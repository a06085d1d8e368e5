/*
 * Pins down how dotted quads are pulled out of traceroute output, in order and with repeats kept.
 * Hand-written examples fix the rules, then random texts from randomTrace are compared with a
 * regular expression that serves as the oracle. The same generator, fed with shell characters and
 * foreign digits, checks that nothing but ASCII digits and dots comes out. Inputs of several
 * million characters guard the running time.
 */
#include "probes/address_extract.h"
#include "support/pattern_oracles.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace nt {
namespace {

const QString kTrace = QStringLiteral("\n"
                                      "Tracing route to dns.google [8.8.8.8]\n"
                                      "over a maximum of 30 hops:\n"
                                      "\n"
                                      "  1    <1 ms    <1 ms    <1 ms  192.168.1.1\n"
                                      "  2     *        *        *     Request timed out.\n"
                                      "  3     9 ms     8 ms     9 ms  172.16.0.1\n"
                                      "  4    12 ms    11 ms    12 ms  dns.google [8.8.8.8]\n"
                                      "\n"
                                      "Trace complete.\n");

struct ExtractCase {
    const char *name;
    QString text;
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show the case name.
void PrintTo(const ExtractCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddressExtraction : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(AddressExtraction, TakesEveryDottedQuadAsWritten)
{
    const ExtractCase &c = GetParam();
    EXPECT_EQ(extractAddresses(c.text), c.expected) << c.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Examples, AddressExtraction,
    ::testing::Values(
        ExtractCase{"CompletedTrace", kTrace, {"8.8.8.8", "192.168.1.1", "172.16.0.1", "8.8.8.8"}},
        ExtractCase{"TimeOutsOnly", "  2     *        *        *     Request timed out.\n", {}},
        ExtractCase{"HostNameWithBracketedAddress",
                    "  4  12 ms  11 ms  12 ms  dns.google [8.8.4.4]",
                    {"8.8.4.4"}},
        ExtractCase{"HostNameHoldingAQuad",
                    "  5  3 ms  3 ms  3 ms  static.1.2.3.4.clients.example.net [4.3.2.1]",
                    {"1.2.3.4", "4.3.2.1"}},
        ExtractCase{"FiveRuns", "1.2.3.4.5", {"1.2.3.4"}},
        ExtractCase{"EightRuns", "1.2.3.4.5.6.7.8", {"1.2.3.4", "5.6.7.8"}},
        ExtractCase{"LongFourthRun", "1.2.3.45.6.7.8", {"1.2.3.45"}},
        ExtractCase{"NoRangeTest", "300.1.1.1 and 010.0.0.1", {"300.1.1.1", "010.0.0.1"}},
        ExtractCase{
            "LongRunsKeptWhole", "x12345678901234567890.1.1.1y", {"12345678901234567890.1.1.1"}},
        ExtractCase{"InsideWords", "a1.2.3.4b", {"1.2.3.4"}},
        ExtractCase{"DotsAround", ".1.2.3.4.", {"1.2.3.4"}},
        ExtractCase{"EmptyRun", "1..2.3.4 5.6.7", {}},
        ExtractCase{"ThreeRunsThenQuad", "9.9.9 1.2.3.4", {"1.2.3.4"}},
        ExtractCase{
            "ArabicIndicDigits", QString::fromUtf8("\u0661.\u0662.\u0663.\u0664 1.2.3.\u0664"), {}},
        ExtractCase{"FullWidthDigits", QString::fromUtf8("\uff11.\uff12.\uff13.\uff14"), {}},
        ExtractCase{"Ipv6Ignored", "Tracing route to fe80::1 over 2001:db8::1", {}},
        ExtractCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<ExtractCase> &info) { return std::string(info.param.name); });

// Runs of digits joined by dots more often than not, with noise between.
QString randomTrace(std::mt19937 &rng, const QStringList &noise)
{
    QString text;
    const int chunks = 1 + int(rng() % 12);
    for (int i = 0; i < chunks; ++i) {
        // About a third of the chunks are noise, a sixth are lone dots and half are numbers with a
        // dot.
        if (rng() % 3 == 0)
            text += noise[int(rng() % noise.size())];
        else if (rng() % 4 == 0)
            text += u'.';
        else
            text += QString::number(rng() % (rng() % 2 ? 10 : 1000)) + u'.';
        // Dropping the last character often removes the dot after a number, so the next number
        // extends the same run: "12." and "7." become "127.". It can also cut a noise piece short.
        if (rng() % 3 == 0)
            text.chop(1);
    }
    return text;
}

TEST(AddressExtractionEquivalence, AgreesWithTheRegularExpression)
{
    // The Arabic-Indic five must end a digit run, while the plain "0" must lengthen one.
    const QStringList noise = {" ", "x", "\n", QString::fromUtf8("\u0665"), "[", "]", "0"};
    std::mt19937 rng(77);
    int withAddress = 0;
    const int rounds = 100000;
    for (int round = 0; round < rounds; ++round) {
        const QString text = randomTrace(rng, noise);
        const QStringList expected = test::addressesByPattern(text);
        if (!expected.isEmpty())
            ++withAddress;
        ASSERT_EQ(extractAddresses(text), expected) << text.toStdString();
    }
    std::printf("%d of %d texts held an address\n", withAddress, rounds);
    // Two empty lists also agree, so more than 2000 of the texts must hold an address for the
    // comparison to mean anything.
    EXPECT_GT(withAddress, rounds / 50);
}

// Whatever the trace prints, an entry is digits and dots only, so it can never
// change the Fping command line it is put on.
TEST(AddressExtractionSafety, EntriesHoldOnlyAsciiDigitsAndDots)
{
    // Besides shell characters, these are digits of other scripts, a superscript one, and
    // characters that look like a full stop or a space; a Unicode-wide digit test would let some
    // of them through.
    const QStringList pieces = {
        " ",
        "\t",
        "\"",
        "'",
        "&",
        "|",
        "^",
        "%",
        "!",
        "<",
        ">",
        "(",
        ")",
        ";",
        "`",
        "$",
        "\\",
        "/",
        "-",
        "\r\n",
        QString::fromUtf8("\u0661"),
        QString::fromUtf8("\u06f2"),
        QString::fromUtf8("\u0968"),
        QString::fromUtf8("\uff13"),
        QString::fromUtf8("\u00b9"),
        QString::fromUtf8("\u2024"),
        QString::fromUtf8("\uff0e"),
        QString::fromUtf8("\u00a0"),
        QString::fromUtf8("\U0001D7D9"),
    };
    const QRegularExpression safe(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$"));
    std::mt19937 rng(4242);
    int entries = 0;
    for (int round = 0; round < 30000; ++round) {
        const QString text = randomTrace(rng, pieces);
        for (const QString &entry : extractAddresses(text)) {
            ++entries;
            ASSERT_TRUE(safe.match(entry).hasMatch()) << entry.toStdString();
            for (QChar c : entry)
                ASSERT_TRUE(c == u'.' || (c >= u'0' && c <= u'9')) << entry.toStdString();
        }
    }
    EXPECT_GT(entries, 1000);
}

TEST(AddressExtractionPerformance, LongRunsStayLinear)
{
    // Each text has 4.5 to 5 million characters. Rescanning the single digit run from every
    // position would take about 12.5 trillion steps, far beyond the time limit.
    const struct {
        const char *name;
        QString text;
        int expected;
    } cases[] = {
        {"OneDigitRun", QString(5'000'000, u'7'), 0},
        {"ThreeRunQuads", QStringLiteral("111.222.333 ").repeated(400'000), 0},
        {"ManyQuads", QStringLiteral("10.0.0.1 ").repeated(500'000), 500'000},
    };
    for (const auto &c : cases) {
        QElapsedTimer timer;
        timer.start();
        const QStringList found = extractAddresses(c.text);
        const qint64 ms = timer.elapsed();
        std::printf("%s: %lld characters in %lld ms\n", c.name, (long long)c.text.size(),
                    (long long)ms);
        EXPECT_EQ(found.size(), c.expected) << c.name;
        EXPECT_LT(ms, 5000) << c.name;
    }
}

} // namespace
} // namespace nt
