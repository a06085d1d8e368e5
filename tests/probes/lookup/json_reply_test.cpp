#include "run/json_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace nt {
namespace {

struct RenderCase {
    const char *name;
    const char *json;
    const char *rendering; // UTF-8
};

void PrintTo(const RenderCase &c, std::ostream *os)
{
    *os << c.name;
}

class Rendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Rendering, MatchesPythonRepr)
{
    const RenderCase &c = GetParam();
    const JsonParse parsed = parseJsonReply(QByteArray(c.json));
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    EXPECT_EQ(renderLookup(parsed.value).toStdString(), std::string(c.rendering));
}

// Expected texts are what Python's repr() gives for json.loads() of the same input,
// with commas turned into line breaks.
const RenderCase kRenderCases[] = {
    {"single_quote", R"({"s":"it\u0027s"})", "{'s': \"it's\"}"},
    {"double_quote", R"({"s":"say \"hi\""})", "{'s': 'say \"hi\"'}"},
    {"both_quotes", R"({"s":"both \u0027 and \""})", "{'s': 'both \\' and \"'}"},
    {"quote_in_key", R"({"k'ey":"v"})", "{\"k'ey\": 'v'}"},
    {"backslash", R"({"s":"back\\slash"})", "{'s': 'back\\\\slash'}"},
    {"tab_newline_cr", R"({"s":"t\tn\nr\r"})", "{'s': 't\\tn\\nr\\r'}"},
    {"latin1_controls", R"({"s":"\u0001\u007f\u0080\u00a0\u00ad"})",
     "{'s': '\\x01\\x7f\\x80\\xa0\\xad'}"},
    {"format_char", R"({"s":"zero\u200bwidth"})", "{'s': 'zero\\u200bwidth'}"},
    {"unassigned", R"({"s":"\u0378"})", "{'s': '\\u0378'}"},
    {"astral_and_separators", R"({"s":"\udbff\udfff \uDB40\uDC01 \uE000 \u2028 \u3000"})",
     "{'s': '\\U0010ffff \\U000e0001 \\ue000 \\u2028 \\u3000'}"},
    {"letters_unchanged", "{\"s\":\"Bratislavský kraj ťažký\"}",
     "{'s': 'Bratislavský kraj ťažký'}"},
    {"emoji", "{\"s\":\"😀\"}", "{'s': '😀'}"},
    {"floats",
     "[1e16, 1e-05, 0.0001, 2.5, 1.0, 123456789012345680.0, -0.0, 1E5, 0.1, 1e22, 5e-324, "
     "1.7976931348623157e308, 9999999999999998.0, 0.00012345]",
     "[1e+16\n 1e-05\n 0.0001\n 2.5\n 1.0\n 1.2345678901234568e+17\n -0.0\n 100000.0\n 0.1\n "
     "1e+22\n 5e-324\n 1.7976931348623157e+308\n 9999999999999998.0\n 0.00012345]"},
    {"integers",
     "[123456789012345678901234567890, -123456789012345678901234567890, 18446744073709551615, "
     "-9223372036854775808, -9223372036854775809, -0, 0]",
     "[123456789012345678901234567890\n -123456789012345678901234567890\n "
     "18446744073709551615\n -9223372036854775808\n -9223372036854775809\n 0\n 0]"},
    {"nested", R"({"a":[[],{}],"b":{"c":[1,{"d":null}]},"t":true,"f":false})",
     "{'a': [[]\n {}]\n 'b': {'c': [1\n {'d': None}]}\n 't': True\n 'f': False}"},
    {"empty_object", "{}", "{}"},
    {"empty_array", " [ ] ", "[]"},
    {"member_order", R"({"z":1,"a":2})", "{'z': 1\n 'a': 2}"},
    {"commas_in_values", R"({"org":"Sandbox, s.r.o.","loc":"48.1,17.1"})",
     "{'org': 'Sandbox\n s.r.o.'\n 'loc': '48.1\n17.1'}"},
    {"duplicate_key", R"({"a":1,"b":2,"a":3})", "{'a': 3\n 'b': 2}"},
    {"duplicate_key_nested", R"({"a":{"x":[1]},"b":2,"a":{"y":2}})", "{'a': {'y': 2}\n 'b': 2}"},
    // A leading U+FEFF is a character of the value, not a byte order mark.
    {"bom_first_in_values_and_keys", "{\"\\ufeffk\":\"\\ufeff1.2.3.4\",\"raw\":\"\xef\xbb\xbfx\"}",
     "{'\\ufeffk': '\\ufeff1.2.3.4'\n 'raw': '\\ufeffx'}"},
    {"bom_inside_and_at_end", R"({"s":"a\ufeffb\ufeff"})", "{'s': 'a\\ufeffb\\ufeff'}"},
};

INSTANTIATE_TEST_SUITE_P(Lookup, Rendering, ::testing::ValuesIn(kRenderCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadCase {
    const char *name;
    QByteArray body;
    const char *errorPart;
};

TEST(JsonReply, NotJsonGivesTheParsersReason)
{
    const BadCase cases[] = {
        {"html", "<html>Service</html>", "syntax error"},
        {"empty", "", "unexpected end of input"},
        {"trailing", "{\"ip\":\"1.2.3.4\"} x", "expected end of input"},
        {"invalid_utf8", "{\"ip\":\"\xff\"}", "ill-formed UTF-8"},
        {"truncated", "{\"ip\":", "unexpected end of input"},
        {"single_quotes", "{'ip':'1'}", "syntax error"},
        // Beyond what a double holds, and a lone surrogate: refused rather than guessed.
        {"float_overflow", "[1e400]", "number overflow"},
        {"lone_surrogate", "[\"\\ud800\"]", "surrogate"},
    };
    for (const BadCase &c : cases) {
        const JsonParse parsed = parseJsonReply(c.body);
        EXPECT_FALSE(parsed.ok) << c.name;
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.errorPart)))
            << c.name << ": " << parsed.error.toStdString();
        EXPECT_FALSE(parsed.error.startsWith(QLatin1Char('['))) << c.name;
        EXPECT_FALSE(parsed.error.contains(QLatin1Char('\n'))) << c.name;
    }
}

// The whole literal, NUL bytes included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// A NUL byte is no end of the body: whatever stands around it, the body is not JSON.
TEST(JsonReply, NulByteIsNotJson)
{
    const QByteArray bodies[] = {
        bytes("{\"ip\":\"1.2.3.4\"}\0"),
        bytes("{\"ip\":\"1.2.3.4\"}\0{\"ip\":\"5.6.7.8\"} x"),
        bytes("[1] \0 "),
        bytes("\0{\"ip\":\"1.2.3.4\"}"),
        bytes("{\"ip\":\"1.2\0.3.4\"}"),
    };
    for (const QByteArray &body : bodies) {
        const JsonParse parsed = parseJsonReply(body);
        EXPECT_FALSE(parsed.ok) << body.toPercentEncoding().toStdString();
        EXPECT_FALSE(parsed.error.isEmpty());
    }
}

TEST(JsonReply, DeepNestingIsRefusedWithoutCrashing)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const JsonParse parsed = parseJsonReply(deep);
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.error.contains(QLatin1String("nesting"))) << parsed.error.toStdString();

    const QByteArray limit = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
    const JsonParse atLimit = parseJsonReply(limit);
    ASSERT_TRUE(atLimit.ok) << atLimit.error.toStdString();
    EXPECT_EQ(renderLookup(atLimit.value), QString(limit));
}

TEST(JsonReply, UsableMember)
{
    struct Case {
        const char *json;
        std::optional<const char *> shown;
    };
    const Case cases[] = {
        {R"({"ip":"1.2.3.4"})", "1.2.3.4"},
        {R"({"ip":"it's, here"})", "it's, here"},
        {R"({"ip":"\ufeff1.2.3.4"})", "\xef\xbb\xbf"
                                      "1.2.3.4"},
        {R"({"ip":42})", "42"},
        {R"({"ip":2.5})", "2.5"},
        {R"({"ip":true})", "True"},
        {R"({"ip":123456789012345678901234567890})", "123456789012345678901234567890"},
        {R"({"ip":["a",1]})", "['a', 1]"},
        {R"({"ip":{"v":4}})", "{'v': 4}"},
        {R"({"city":"x"})", std::nullopt},
        {R"({"ip":null})", std::nullopt},
        {R"({"ip":false})", std::nullopt},
        {R"({"ip":0})", std::nullopt},
        {R"({"ip":-0})", std::nullopt},
        {R"({"ip":0.0})", std::nullopt},
        {R"({"ip":-0.0})", std::nullopt},
        {R"({"ip":""})", std::nullopt},
        {R"({"ip":[]})", std::nullopt},
        {R"({"ip":{}})", std::nullopt},
        {R"(["ip"])", std::nullopt},
        {R"("ip")", std::nullopt},
        {R"({"IP":"1.2.3.4"})", std::nullopt},
    };
    for (const Case &c : cases) {
        const JsonParse parsed = parseJsonReply(QByteArray(c.json));
        ASSERT_TRUE(parsed.ok) << c.json;
        const auto shown = usableMember(parsed.value, "ip");
        if (c.shown) {
            ASSERT_TRUE(shown.has_value()) << c.json;
            EXPECT_EQ(shown->toStdString(), std::string(*c.shown)) << c.json;
        } else {
            EXPECT_FALSE(shown.has_value()) << c.json;
        }
    }
}

// Digits beyond what a double holds (about 1.8e308) reach the rendering as well.
TEST(JsonReply, IntegersOfAnyLengthKeepTheirDigits)
{
    const QByteArray d310 = "7" + QByteArray(309, '3');
    const QByteArray d400 = "1" + QByteArray(399, '0');
    const QByteArray d309 = QByteArray(309, '9');          // just beyond a double
    const QByteArray e308 = "1" + QByteArray(308, '0');    // just within
    const QByteArray huge = "4" + QByteArray(100000, '2'); // a hundred thousand digits
    const QByteArray body = "{\"ip\":" + d310 + ",\"list\":[-" + d400 + ", 2.5, " + d309 + ", " +
                            e308 + ", -0, 12345678901234567890123],\"s\":\"" + d400 +
                            "\",\"last\":" + huge + "}";
    const JsonParse parsed = parseJsonReply(body);
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    EXPECT_EQ(renderLookup(parsed.value),
              "{'ip': " + d310 + "\n 'list': [-" + d400 + "\n 2.5\n " + d309 + "\n " + e308 +
                  "\n 0\n 12345678901234567890123]\n 's': '" + d400 + "'\n 'last': " + huge + "}");
    EXPECT_EQ(usableMember(parsed.value, "ip"), QString::fromLatin1(d310));
    EXPECT_EQ(usableMember(parseJsonReply("{\"ip\":-" + d400 + "}").value, "ip"),
              QString::fromLatin1("-" + d400));
}

TEST(JsonReply, WhatIsNoIntegerStaysRefusedWhateverItsLength)
{
    const QByteArray digits(400, '5');
    const BadCase cases[] = {
        {"fraction_overflow", "[" + digits + ".5]", "number overflow"},
        {"exponent_overflow", "[" + digits + "e1]", "number overflow"},
        {"leading_zero", "[0" + digits + "]", ""},
        {"minus_alone_before_digits", "[- " + digits + "]", ""},
        {"junk_after", "[" + digits + "x]", ""},
        {"inside_unclosed_string", "[\"" + digits + "]", ""},
    };
    for (const BadCase &c : cases) {
        const JsonParse parsed = parseJsonReply(c.body);
        EXPECT_FALSE(parsed.ok) << c.name;
        EXPECT_FALSE(parsed.error.isEmpty()) << c.name;
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.errorPart)))
            << c.name << ": " << parsed.error.toStdString();
    }
}

TEST(JsonReply, WideIntegersAreHeldAsTheirDigits)
{
    const JsonParse parsed = parseJsonReply("-123456789012345678901234567890");
    ASSERT_TRUE(parsed.ok);
    ASSERT_TRUE(parsed.value.is_binary());
    EXPECT_EQ(parsed.value.get_binary().subtype(), kBigIntegerSubtype);
    const std::string digits(parsed.value.get_binary().begin(), parsed.value.get_binary().end());
    EXPECT_EQ(digits, "-123456789012345678901234567890");
}

TEST(JsonReply, ScalarTopLevelValuesRender)
{
    EXPECT_EQ(renderLookup(parseJsonReply("\"a,b\"").value), QStringLiteral("'a\nb'"));
    EXPECT_EQ(renderLookup(parseJsonReply("null").value), QStringLiteral("None"));
    EXPECT_EQ(renderLookup(parseJsonReply("3").value), QStringLiteral("3"));
}

} // namespace
} // namespace nt
