/*
 * Checks three helpers against tables of inputs and exact outputs: joining arguments into one
 * Windows command line, spotting characters that cmd interprets, and turning raw command output
 * into text with plain line feeds. Joining and decoding are parameterized, so each table row runs
 * as its own test and one failure does not hide the next.
 */
#include "probes/text_decode.h"
#include "probes/windows_cmdline.h"

#include <gtest/gtest.h>

namespace nt {
namespace {

struct JoinCase {
    QStringList items;
    QString expected;
};

class JoinWindowsArguments : public ::testing::TestWithParam<JoinCase> {};

// In these cases an item is quoted when it is empty or holds a space or tab. Backslashes are
// literal unless they run up to a quote, where they are doubled and one more is added: 2
// backslashes and a quote become 5 and a quote. At the end of a quoted item they are doubled too,
// or the last one would escape the closing quote.
TEST_P(JoinWindowsArguments, JoinsAsTheCRuntimeSplits)
{
    EXPECT_EQ(joinWindowsArguments(GetParam().items), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinWindowsArguments,
    ::testing::Values(
        JoinCase{{"a", "b"}, R"(a b)"},                       // plain items
        JoinCase{{}, R"()"},                                  // no items
        JoinCase{{""}, R"("")"},                              // empty item
        JoinCase{{"x", "", "y"}, R"(x "" y)"},                // empty item between
        JoinCase{{"a b"}, R"("a b")"},                        // space
        JoinCase{{"a\tb"}, "\"a\tb\""},                       // tab
        JoinCase{{R"(a"b)"}, R"(a\"b)"},                      // quote
        JoinCase{{R"(say "hi")"}, R"("say \"hi\"")"},         // quotes and space
        JoinCase{{R"(a\\"b)"}, R"(a\\\\\"b)"},                // 2 backslashes + quote
        JoinCase{{R"(\")"}, R"(\\\")"},                       // 1 backslash + quote
        JoinCase{{R"(a\b)"}, R"(a\b)"},                       // lone backslash
        JoinCase{{R"(\\server\share)"}, R"(\\server\share)"}, // leading backslashes
        JoinCase{{R"(C:\dir\)"}, R"(C:\dir\)"},               // unquoted: kept
        JoinCase{{R"(C:\my dir\)"}, R"("C:\my dir\\")"},      // quoted: doubled
        JoinCase{{R"(a\\b c\\)"}, R"("a\\b c\\\\")"},         // inner kept, end doubled
        JoinCase{{R"(ab\\ "\)"}, R"("ab\\ \"\\")"},           // all rules at once
        JoinCase{{R"(C:\Users\Jan Novak\Fping.exe)", "8.8.8.8", "-t", "250"},
                 R"("C:\Users\Jan Novak\Fping.exe" 8.8.8.8 -t 250)"})); // path with a space

TEST(CmdMetacharacters, EveryMetacharacterIsFound)
{
    // One character per text, so dropping any single one from the set fails here; the path around
    // it holds nothing else that could cause a hit.
    for (const QChar c : QStringLiteral("&|<>^()%!\"")) {
        const QString text = QStringLiteral("C:\\a") + c + QStringLiteral("b");
        EXPECT_TRUE(hasCmdMetacharacters(text)) << text.toStdString();
    }
}

TEST(CmdMetacharacters, OrdinaryPathsHaveNone)
{
    EXPECT_FALSE(hasCmdMetacharacters(QString()));
    EXPECT_FALSE(hasCmdMetacharacters(QStringLiteral("C:\\Program Files\\Network TEST\\x.exe")));
    EXPECT_FALSE(hasCmdMetacharacters(QStringLiteral("-c 127.0.0.1 -P5 -i1 -t15 -R -V")));
    EXPECT_FALSE(hasCmdMetacharacters(QStringLiteral("C:\\Users\\Ján Šťastný\\Plocha")));
}

struct DecodeCase {
    QByteArray bytes;
    QString expected;
};

class DecodeCommandOutput : public ::testing::TestWithParam<DecodeCase> {};

// A carriage return joins a line feed only when directly before it, so both "a\r\r\nb" and
// "a\n\rb" hold two breaks.
TEST_P(DecodeCommandOutput, MakesEveryLineEndOneLineBreak)
{
    EXPECT_EQ(decodeCommandOutput(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCommandOutput,
    ::testing::Values(DecodeCase{"a\r\nb\rc", "a\nb\nc"}, DecodeCase{"a\r\r\nb", "a\n\nb"},
                      DecodeCase{"a\n\rb", "a\n\nb"}, DecodeCase{"\r", "\n"},
                      DecodeCase{"a\n\nb\n", "a\n\nb\n"}, DecodeCase{"", ""},
                      DecodeCase{"V\xc3\xbdsledok", QStringLiteral("Výsledok")},
                      // Bytes that are no text still decode: each bad one is U+FFFD.
                      DecodeCase{"ok\xff\xfex", QStringLiteral("ok\uFFFD\uFFFDx")}));

} // namespace
} // namespace nt
