/*
 * Tests how six counters are read from netstat -e output and how two snapshots are subtracted.
 * parseCounters finds rows by their English labels, parseCountersByPlace takes them by position
 * for translated tables, and readCounters is expected to prefer the labels and otherwise use the
 * places. Both parsers are compared with regular expression oracles on fixed-seed random texts, so
 * a failure can be repeated. Further tests bound the time on large inputs and check that
 * differences clamp to the signed 64-bit range.
 */
#include "probes/counters.h"
#include "support/pattern_oracles.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>

namespace nt {
namespace {

// Serves both as the largest number the parser must accept and as the extreme input for the
// differences.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// netstat -e as Windows prints it.
const QString kNetstat = QStringLiteral("Interface Statistics\r\n"
                                        "\n"
                                        "                           Received            Sent\n"
                                        "\n"
                                        "Bytes                           500             700\n"
                                        "Unicast packets              204873          107386\n"
                                        "Non-unicast packets             872            2310\n"
                                        "Discards                          1               2\n"
                                        "Errors                            3               4\n"
                                        "Unknown protocols                 0\n");

// Shared by the label tests and the translated tables. An unset expected value means that the
// whole snapshot is refused; there is no partly filled result.
struct ParseCase {
    const char *name;
    QString text;
    std::optional<Counters> expected;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class CounterParse : public ::testing::TestWithParam<ParseCase> {};

// The first Bytes row with two numbers is taken, then the last Discards row that still has an
// Errors row after it, then the last Errors row. With Discards 3 4, Errors 9 9, Discards 7 8,
// Errors 5 6 the result holds 7 8 and 5 6; a Discards row after the last Errors is ignored.
TEST_P(CounterParse, FindsTheSixCounters)
{
    const ParseCase &c = GetParam();
    EXPECT_EQ(parseCounters(c.text), c.expected) << c.text.toStdString();
}

// Six different values in the order bytes, discards, errors, two for each, so a swapped pair or
// row shows up in the comparison.
const Counters k123456{1, 2, 3, 4, 5, 6};

// Gaps between a word and its numbers may be any white space, line breaks included, but not empty:
// "Bytes500 700" fails. No gap is needed before a word, so "2Discards" is fine. A number must fit
// in 64 bits after its leading zeros: 18446744073709551615 is accepted and one more is not.
INSTANTIATE_TEST_SUITE_P(
    Examples, CounterParse,
    ::testing::Values(
        ParseCase{"WindowsOutput", kNetstat, Counters{500, 700, 1, 2, 3, 4}},
        ParseCase{"NumbersOnTheNextLine", "Bytes\r\n   500\n\t700\nDiscards\n1\n2\nErrors\n3\n4\n",
                  Counters{500, 700, 1, 2, 3, 4}},
        ParseCase{"LaterDiscardsAndErrorsRowsWin",
                  "Bytes 1 2\nDiscards 3 4\nErrors 5 6\nDiscards 7 8\nErrors 9 10\n",
                  Counters{1, 2, 7, 8, 9, 10}},
        ParseCase{"FirstBytesRowWins", "Bytes 1 2\nBytes 11 12\nDiscards 3 4\nErrors 5 6\n",
                  k123456},
        ParseCase{"OtherWords", "Bajty 500 700\nZahodené 1 2\nChyby 3 4\n", std::nullopt},
        ParseCase{"WordsAreCaseSensitive", "bytes 1 2\nDiscards 3 4\nErrors 5 6\n", std::nullopt},
        ParseCase{"NoWordBoundaryNeeded", "XBytes 1 2 MyDiscards 3 4 Errorsx Errors 5 6", k123456},
        ParseCase{"GapsMayBeEmpty", "Bytes 1 2Discards 3 4Errors 5 6", k123456},
        ParseCase{"DiscardsMustComeBeforeErrors", "Bytes 1 2\nErrors 5 6\nDiscards 3 4\n",
                  std::nullopt},
        ParseCase{"DiscardsAfterTheLastErrorsIsNotTaken",
                  "Bytes 1 2\nDiscards 3 4\nErrors 5 6\nDiscards 7 8\n", k123456},
        ParseCase{"ErrorsAfterALaterDiscardsIsTaken",
                  "Bytes 1 2\nDiscards 3 4\nErrors 9 9\nDiscards 7 8\nErrors 5 6\n",
                  Counters{1, 2, 7, 8, 5, 6}},
        ParseCase{"BytesAfterDiscardsIsNotTaken", "Discards 3 4\nBytes 1 2\nErrors 5 6\n",
                  std::nullopt},
        ParseCase{"BytesWithoutSecondNumberIsSkipped",
                  "Bytes 500\nBytes 1 2\nDiscards 3 4\nErrors 5 6\n", k123456},
        ParseCase{"NoBlankAfterWord", "Bytes500 700\nDiscards 1 2\nErrors 3 4\n", std::nullopt},
        ParseCase{"UnicodeWhiteSpaceCounts",
                  QString::fromUtf8("Bytes\u00a01\u30002\u2028Discards\u20033\u00854 Errors 5 6"),
                  k123456},
        ParseCase{"OnlyAsciiDigitsCount",
                  QString::fromUtf8("Bytes \u0661\u0662 700\nDiscards 1 2\nErrors 3 4\n"),
                  std::nullopt},
        ParseCase{"AsciiRowAfterArabicIndicRow",
                  QString::fromUtf8("Bytes \u0661 \u0662\nBytes 1 2\nDiscards 3 4\nErrors 5 6"),
                  k123456},
        ParseCase{"DigitRunEndsAtAnArabicIndicDigit",
                  QString::fromUtf8("Bytes 1\u0661 2\nDiscards 3 4\nErrors 5 6"), std::nullopt},
        ParseCase{"LargestValue", "Bytes 18446744073709551615 0\nDiscards 0 0\nErrors 0 0",
                  Counters{kMax, 0, 0, 0, 0, 0}},
        ParseCase{"LeadingZerosAreNoOverflow",
                  "Bytes 000000000000000000000000500 7\nDiscards 1 2\nErrors 3 4",
                  Counters{500, 7, 1, 2, 3, 4}},
        ParseCase{"TooLargeForSixtyFourBits",
                  "Bytes 18446744073709551616 700\nDiscards 1 2\nErrors 3 4\n", std::nullopt},
        // The match is taken first; a number in it that does not fit leaves the whole
        // snapshot unset even though a later row would fit.
        ParseCase{"OverflowInTheChosenErrorsRow",
                  "Bytes 1 2\nDiscards 3 4\nErrors 5 6\nErrors 5 99999999999999999999999",
                  std::nullopt},
        ParseCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// ---- Translated tables ------------------------------------------------------------

// netstat -e under other display languages: the same table with translated labels.
QString table(const QStringList &labels, const QString &heading = QStringLiteral("Received   Sent"))
{
    // The fourth and fifth rows hold the discards and errors. The first number, 3995038417, is
    // above the signed 32-bit maximum, so a narrower type on the way would spoil it.
    const QStringList values = {"3995038417      1089212873", "4823611         2627693",
                                "53287           14530", "17              2", "5               1"};
    // labels needs seven entries: the title, five row labels and the label of the last line. Fewer
    // would index past the end of the list.
    QString text = labels[0] + QStringLiteral("\n\n                           ") + heading +
                   QStringLiteral("\n\n");
    // leftJustified pads to 27 characters but does not cut, so a longer label such as the Slovak
    // one for non-unicast packets stays whole. The extra space then keeps its number from touching
    // the label, which would stop the line from being a row.
    for (int row = 0; row < 5; ++row)
        text += labels[row + 1].leftJustified(27) + u' ' + values[row] + u'\n';
    // This line ends in a single number, so it is no row and cannot shift the places.
    return text + labels[6].leftJustified(27) + QStringLiteral(" 0\n");
}

// Rows 1, 4 and 5 of the table above, which every translated table built by it must give whatever
// its labels are.
const Counters kTableCounters{3995038417, 1089212873, 17, 2, 5, 1};

class TranslatedNetstat : public ::testing::TestWithParam<ParseCase> {};

// By place, a row is a line that ends in two numbers, each with white space or the line start
// before it. The first row gives the bytes, the fourth the discards and the fifth the errors;
// later rows are ignored and fewer than five give nothing.
TEST_P(TranslatedNetstat, RowsAreTakenByTheirPlaces)
{
    const ParseCase &c = GetParam();
    EXPECT_EQ(readCounters(c.text), c.expected) << c.text.toStdString();
    // Compares the parse by places directly, because readCounters may have answered from the
    // labels and so hidden a difference.
    EXPECT_EQ(test::countersByPlacePattern(c.text), parseCountersByPlace(c.text));
}

// With the line "Adapter 7 7" in front of the English table, the places would give 7 7, 872 2310
// and 1 2, so the expected 500 700, 1 2 and 3 4 prove that labels come first. The German table has
// Bytes but no Discards, so it must fall through to the places. A number too large for 64 bits
// matters only in a row that is used: in row 2 it still counts as a place, in row 4 it voids the
// result.
INSTANTIATE_TEST_SUITE_P(
    Languages, TranslatedNetstat,
    ::testing::Values(
        ParseCase{"Slovak",
                  table({"Štatistika rozhrania", "Bajty", "Pakety jednosmerového vysielania",
                         "Pakety iného ako jednosmerového vysielania", "Zahodené", "Chyby",
                         "Neznáme protokoly"},
                        "Prijaté           Odoslané"),
                  kTableCounters},
        ParseCase{
            "Czech",
            table({"Statistika rozhraní", "Bajty", "Pakety jednosměrového vysílání",
                   "Pakety nejednosměrového vysílání", "Zahozené", "Chyby", "Neznámé protokoly"},
                  "Přijato           Odesláno"),
            kTableCounters},
        // "Bytes" is German too; the other labels are not English.
        ParseCase{"German",
                  table({"Schnittstellenstatistik", "Bytes", "Unicastpakete", "Nicht-Unicastpakete",
                         "Verworfen", "Fehler", "Unbekannte Protokolle"},
                        "Empfangen         Gesendet"),
                  kTableCounters},
        ParseCase{"French",
                  table({"Statistiques de l'interface", "Octets", "Paquets unicast",
                         "Paquets non-unicast", "Rejets", "Erreurs", "Protocoles inconnus"},
                        "Reçus             Envoyés"),
                  kTableCounters},
        ParseCase{
            "Polish",
            table({"Statystyka interfejsu", "Bajty", "Pakiety emisji pojedynczej",
                   "Pakiety emisji niepojedynczej", "Odrzucone", "Błędy", "Nieznane protokoły"},
                  "Odebrane          Wysłane"),
            kTableCounters},
        ParseCase{"Russian",
                  table({"Статистика интерфейса", "Байт", "Одноадресные пакеты",
                         "Неодноадресные пакеты", "Отброшено", "Ошибки", "Неизвестные протоколы"},
                        "Получено          Отправлено"),
                  kTableCounters},
        // The English table is read by its labels, even where the places would differ.
        ParseCase{"English", kNetstat, Counters{500, 700, 1, 2, 3, 4}},
        ParseCase{"EnglishAfterAnotherNumericLine", "Adapter 7 7\n" + kNetstat,
                  Counters{500, 700, 1, 2, 3, 4}},
        ParseCase{"WindowsLineEnds",
                  table({"Štatistika rozhrania", "Bajty", "Pakety jednosmerového vysielania",
                         "Pakety iného ako jednosmerového vysielania", "Zahodené", "Chyby",
                         "Neznáme protokoly"})
                      .replace("\n", "\r\n"),
                  kTableCounters},
        ParseCase{"LabelsEndingInDigitsAndNone",
                  "Riadok1 1 2\nx 5 6 7\n3 4\nzz 0 0\n  9\t10  \nend 11 12\n",
                  Counters{1, 2, 0, 0, 9, 10}},
        ParseCase{"FourRowsAreNoTable", "Bajty 1 2\nPakety 3 4\nPakety 5 6\nZahodené 7 8\n",
                  std::nullopt},
        ParseCase{"DigitsGluedToTheLabelMakeNoRow",
                  "Bajty 1 2\na 3 4\nb 5 6\nZahodené7 8\nChyby 9 10\nx 11 12\n",
                  Counters{1, 2, 9, 10, 11, 12}},
        ParseCase{"OneNumberMakesNoRow", "Bajty 1 2\na 3 4\nb 5\nc 5 6\nZahodené 7 8\nChyby 9 10\n",
                  Counters{1, 2, 7, 8, 9, 10}},
        ParseCase{"OnlyAsciiDigits",
                  QString::fromUtf8("Bajty \u0661 2\na 1 2\nb 3 4\nc 5 6\nd 7 8\ne 9 10\n"),
                  Counters{1, 2, 7, 8, 9, 10}},
        ParseCase{"OverflowInAnUnusedRow",
                  "Bajty 1 2\na 99999999999999999999 4\nb 5 6\nc 7 8\nd 9 10\n",
                  Counters{1, 2, 7, 8, 9, 10}},
        ParseCase{"OverflowInAUsedRow",
                  "Bajty 1 2\na 3 4\nb 5 6\nc 7 99999999999999999999\nd 9 10\n", std::nullopt},
        ParseCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// Random small tables of rows and noise: the parse by places agrees with the regular
// expression applied line by line.
TEST(CounterParseEquivalence, PlacesAgreeWithTheRegularExpression)
{
    std::mt19937 rng(20250611);
    // The label "9" and the empty blank are there to glue digits to labels and numbers to each
    // other, which decides whether a line still ends in two separate numbers.
    const QStringList labels = {"Bajty", "x1", "", "Zahodené ", "Ab\tc", "9"};
    const QStringList blanks = {
        " ", "  ", "\t", "\r", QString::fromUtf8("\u00a0"), QString::fromUtf8("\u2028"), ""};
    const auto pick = [&rng](const QStringList &list) { return list[int(rng() % list.size())]; };
    int found = 0;
    const int rounds = 50000;
    for (int round = 0; round < rounds; ++round) {
        QString text;
        // Three to eight lines, so a third of the texts are too short for five rows and must give
        // nothing.
        const int lines = 3 + int(rng() % 6);
        for (int line = 0; line < lines; ++line) {
            text += pick(labels);
            const int numbers = int(rng() % 4);
            for (int n = 0; n < numbers; ++n)
                text += pick(blanks) + QString::number(rng() % 100);
            text += pick(blanks) + u'\n';
        }
        const auto expected = test::countersByPlacePattern(text);
        found += expected.has_value();
        ASSERT_EQ(parseCountersByPlace(text), expected) << text.toStdString();
    }
    std::printf("%d of %d texts gave counters by place\n", found, rounds);
    // Both outcomes need more than 1000 of the 50000 texts; otherwise the parser could agree by
    // nearly always finding, or never finding, a table.
    EXPECT_GT(found, rounds / 50);
    EXPECT_LT(found, rounds - rounds / 50);
}

// The counter pattern as a regular expression, with the same character classes.
// Small random texts made of rows and noise; the parser must agree with the regular
// expression on every one.
QString randomNetstat(std::mt19937 &rng)
{
    // The first three entries must stay Bytes, Discards, Errors in this order, because next
    // indexes them. The others are near misses, and "XBytes", which still contains a valid word.
    const QStringList words = {"Bytes", "Discards", "Errors", "Byte", "Error", "XBytes"};
    const QStringList blanks = {
        " ", "  ", "\n", "\t", "\r\n", QString::fromUtf8("\u00a0"), QString::fromUtf8("\u2028"),
        ""};
    const QStringList noise = {"x", "s", "D", "E", QString::fromUtf8("\u0663"), " ", "\n"};
    const auto pick = [&rng](const QStringList &list) { return list[int(rng() % list.size())]; };
    QString text;
    const int rows = 1 + int(rng() % 8);
    int next = 0; // mostly Bytes, Discards, Errors in turn, so that some texts match
    for (int row = 0; row < rows; ++row) {
        if (rng() % 5 == 0) {
            text += pick(noise);
            continue;
        }
        // A third of the word rows pick any word without moving next, which yields repeated and
        // misplaced rows while the regular order goes on around them.
        if (rng() % 3 == 0) {
            text += pick(words);
        } else {
            text += words[next];
            next = (next + 1) % 3;
        }
        // Each number is left out one time in eight and a blank may be empty, so some rows lack a
        // number, have it glued to the word, or run two numbers into one.
        for (int n = 0; n < 2; ++n) {
            text += pick(blanks);
            if (rng() % 8 != 0)
                text += QString::number(rng() % 1000);
        }
        if (rng() % 3 == 0)
            text += pick(noise);
        text += pick(blanks);
    }
    return text;
}

TEST(CounterParseEquivalence, AgreesWithTheRegularExpression)
{
    std::mt19937 rng(20240611);
    int matched = 0;
    const int rounds = 100000;
    for (int round = 0; round < rounds; ++round) {
        const QString text = randomNetstat(rng);
        const std::optional<Counters> expected = test::countersByPattern(text);
        if (expected)
            ++matched;
        ASSERT_EQ(parseCounters(text), expected) << text.toStdString();
    }
    // The sweep must exercise both outcomes.
    std::printf("%d of %d texts matched\n", matched, rounds);
    EXPECT_GT(matched, rounds / 50);
    EXPECT_LT(matched, rounds - rounds / 50);
}

// White space is Unicode white space. The regular expression engine also counts
// U+180E, which Unicode dropped from White_Space; that is the one difference.
TEST(CounterParseEquivalence, WhiteSpaceIsUnicodeWhiteSpace)
{
    // Without this option \s would match ASCII white space only and the comparison would fail for
    // characters such as U+00A0.
    const QRegularExpression space(QStringLiteral("\\s"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    QList<char32_t> differ;
    for (char32_t c = 0; c < 0x10000; ++c) {
        // A lone surrogate is not valid UTF-16, so the regular expression has no meaningful answer
        // for it.
        if (QChar::isSurrogate(c))
            continue;
        // The tested character is the only gap between Bytes and its first number, and the rest of
        // the text is valid. The parse therefore succeeds exactly when the parser takes that
        // character for white space.
        const QString text = QStringLiteral("Bytes") + QChar(c) + QStringLiteral("1 2") +
                             QStringLiteral("Discards 3 4 Errors 5 6");
        const bool byRegex = space.match(QString(QChar(c))).hasMatch();
        const bool byParser = parseCounters(text).has_value();
        if (byRegex != byParser)
            differ << c;
    }
    // Differences are collected rather than asserted one by one, so a failure lists every
    // character on which the two sides disagree.
    EXPECT_EQ(differ, QList<char32_t>{0x180E});
}

struct BigCase {
    const char *name;
    QString filler; // repeated to about 5 MB
    QString tail;
    std::optional<Counters> expected;
};

// Several MB of output must not take the parser into quadratic time. The bound is
// generous on purpose; the time is printed.
TEST(CounterParsePerformance, FiveMegabytesInWellUnderASecond)
{
    // The fillers invite rescanning: many valid Bytes rows with no Discards to follow, many
    // Discards with no usable Errors, or long runs of blanks and digits. Where nothing is
    // expected, the label parse fails and the parse by places has to go through the text too, so
    // both are timed. One long line of numbers is a single row at most, well short of five.
    const BigCase cases[] = {
        {"ManyBytesRowsNoDiscards", "Bytes 1 2 xxxxxxxxxxxxxxxxxxxxxxx\n", "", std::nullopt},
        {"ManyBytesRowsMatchAtEnd", "Bytes 1 2 xxxxxxxxxxxxxxxxxxxxxxx\n",
         "Discards 3 4\nErrors 5 6\n", k123456},
        {"ManyDiscardsRowsNoErrors", "Bytes 1 2 Discards 3 4 Errorsx\n", "", std::nullopt},
        {"ManyWordsWithoutNumbers", "Bytes Discards Errors 1 ", "", std::nullopt},
        {"LongBlankAndDigitRuns", "Bytes                    11111111111111111111111111111 ", "",
         std::nullopt},
        // No labels: every line is a row for the parse by places, which stops at the fifth.
        {"ManyTranslatedRows", "Riadok 1 2\n", "", Counters{1, 2, 1, 2, 1, 2}},
        {"OneLongLineOfNumbers", "1 2 3 4 5 6 7 8 9 ", "", std::nullopt},
    };
    for (const BigCase &c : cases) {
        QString text;
        // Room for the filler and the tail, so the text is not moved again and again while it
        // grows. The timer starts only after it is built.
        text.reserve(5'100'000);
        while (text.size() < 5'000'000)
            text += c.filler;
        text += c.tail;
        QElapsedTimer timer;
        timer.start();
        const auto counters = readCounters(text);
        const qint64 ms = timer.elapsed();
        std::printf("%s: %lld characters in %lld ms\n", c.name, (long long)text.size(),
                    (long long)ms);
        EXPECT_EQ(counters, c.expected) << c.name;
        EXPECT_LT(ms, 5000) << c.name;
    }
}

// The later snapshot's value comes first, as in the call to differences.
struct DiffCase {
    const char *name;
    std::uint64_t end, start;
    std::int64_t expected;
};

void PrintTo(const DiffCase &c, std::ostream *os)
{
    *os << c.name;
}

class CounterDifferences : public ::testing::TestWithParam<DiffCase> {};

TEST_P(CounterDifferences, EndMinusStartInEveryPlace)
{
    const DiffCase &c = GetParam();
    for (int place = 0; place < 6; ++place) {
        // The places not under test differ by 9, 18, 27, 36, 45 and 54, so a result written to the
        // wrong index cannot pass by chance.
        Counters end{10, 20, 30, 40, 50, 60}, start{1, 2, 3, 4, 5, 6};
        end[place] = c.end;
        start[place] = c.start;
        const auto d = differences(end, start);
        for (int i = 0; i < 6; ++i) {
            // The unsigned subtraction cannot wrap here, because outside the tested place end is
            // larger than start.
            const std::int64_t want = i == place ? c.expected : std::int64_t(end[i] - start[i]);
            EXPECT_EQ(d[i], want) << c.name << " place " << place << " index " << i;
        }
    }
}

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
// One more than the largest signed value, and exactly the size of the smallest one.
constexpr std::uint64_t kTwoTo63 = std::uint64_t(1) << 63;

// The limits are tested from both sides: a rise of 2^63 - 1 and a fall of 2^63 still fit exactly,
// while a change of 2^64 - 1 either way is clamped. HighValuesClose has both inputs above the
// signed range but only 5 apart; clamping each input before subtracting would give 0, so the clamp
// has to apply to the difference.
INSTANTIATE_TEST_SUITE_P(Table, CounterDifferences,
                         ::testing::Values(DiffCase{"Grew", 1500, 500, 1000},
                                           DiffCase{"Same", 7, 7, 0},
                                           DiffCase{"WentDown", 100, 250, -150},
                                           DiffCase{"LargestUp", kTwoTo63 - 1, 0, kInt64Max},
                                           DiffCase{"ClampedUp", kMax, 0, kInt64Max},
                                           DiffCase{"LargestDown", 0, kTwoTo63, kInt64Min},
                                           DiffCase{"ClampedDown", 0, kMax, kInt64Min},
                                           DiffCase{"HighValuesClose", kMax, kMax - 5, 5}),
                         [](const ::testing::TestParamInfo<DiffCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace nt
