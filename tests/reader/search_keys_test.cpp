// The forms find compares: what a desk is told, however it was written, is the form
// that was stored; what is no phone number or name gives none.

#include "reader/judge/throughput_history.h"
#include "reader/text/search_keys.h"

#include <gtest/gtest.h>

using namespace nt::reader;

namespace {

TEST(SearchKeys, PhoneNumbersInAnySpelling)
{
    const std::pair<const char *, const char *> cases[] = {
        {"0905 123 456", "421905123456"},
        {"0905123456", "421905123456"},
        {"+421 905 123 456", "421905123456"},
        {"00421905123456", "421905123456"},
        {"(0905) 123-456", "421905123456"},
        {"0905/123.456", "421905123456"},
        {"+420 602 123 456", "420602123456"},
        {" 421905123456 ", "421905123456"},
        {"12345", ""},
        {"jan@example.sk", ""},
        {"0905 123 456 ext", ""},
        {"", ""},
    };
    for (const auto &[text, key] : cases)
        EXPECT_EQ(phoneKey(QString::fromUtf8(text)), QString::fromUtf8(key)) << text;
}

TEST(SearchKeys, NamesWithoutDiacriticsOrCase)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Ján Slovák", "jan slovak"},
        {"ĽUBOŠ ŤAŽKÝ", "lubos tazky"},
        {"Agnès  Šimkutė, Čierna", "agnes simkute cierna"},
        {"slovak", "slovak"},
        {"", ""},
    };
    for (const auto &[name, words] : cases)
        EXPECT_EQ(nameWords(QString::fromUtf8(name)).join(u' '), QString::fromUtf8(words)) << name;
}

TEST(SearchKeys, OneSubscriberByEmailElseById)
{
    EXPECT_EQ(subscriberKey(QStringLiteral(" Jan.Slovak@Example.SK "), QStringLiteral("700")),
              "jan.slovak@example.sk");
    EXPECT_EQ(subscriberKey(QString(), QStringLiteral("700")), "#700");
    EXPECT_EQ(emailKey(QStringLiteral("JAN@EXAMPLE.SK")), "jan@example.sk");
}

// Below half of the median of at least two earlier runs against the same server, in
// each direction on its own.
TEST(ThroughputDrop, TheRuleAndItsNumbers)
{
    const auto point = [](std::optional<double> down, std::optional<double> up,
                          const char *server = "s") {
        return RatePoint{down, up, QString::fromUtf8(server), QString::fromUtf8(server)};
    };
    const struct {
        QList<RatePoint> runs;
        const char *drops; // the codes' directions, "" for none
    } cases[] = {
        {{point(100, 20), point(18, 20)}, ""},                               // one earlier run
        {{point(100, 20), point(90, 20), point(47, 20)}, "download"},        // 47 < 47.5
        {{point(100, 20), point(90, 20), point(47.5, 20)}, ""},              // half exactly
        {{point(100, 20), point(90, 20), point(40, 9)}, "download upload"},  // both
        {{point(100, 20, "a"), point(90, 20, "a"), point(10, 20, "b")}, ""}, // another server
        {{point(100, 20), point({}, 20), point(10, 20)}, ""},                // a failed run
        {{point(10, 20), point(100, 20), point(200, 20), point(40, 20)}, "download"}, // median 100
    };
    for (const auto &c : cases) {
        QStringList got;
        for (const Verdict &v : throughputDrops(c.runs, c.runs.size() - 1)) {
            EXPECT_EQ(v.code, "throughput_drop");
            EXPECT_EQ(v.severity, "fault");
            got << v.text.section(u' ', 0, 0);
        }
        EXPECT_EQ(got.join(u' '), QString::fromUtf8(c.drops)) << c.drops;
    }
}

} // namespace
