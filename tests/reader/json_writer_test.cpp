// The JSON lines' writer: the escapes of each of its two forms, and the fleet's lines
// written as nlohmann's serialiser wrote them before the writer wrote them.

#include "reader/render/json_writer.h"
#include "reader/render/render_fleet.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

using namespace nt::reader;

namespace {

QString around(const char16_t *s, char16_t c, const char16_t *rest)
{
    return QString::fromUtf16(s) + QChar(c) + QString::fromUtf16(rest);
}

struct EscapeCase {
    const char *what;
    QString text;
    const char *full; // as the runs' and the routers' lines write it
};

TEST(JsonWriter, Escapes)
{
    const EscapeCase cases[] = {
        {"plain and non-ASCII", QStringLiteral("Žilina 198.18.0.1 ok/"),
         "\"Žilina 198.18.0.1 ok/\""},
        {"quote and backslash", QStringLiteral("a\"b\\c"), R"("a\"b\\c")"},
        {"short escapes", QStringLiteral("\n\r\t"), R"("\n\r\t")"},
        {"backspace, form feed, other controls", QStringLiteral("\b\f\x01\x1f"),
         R"("\u0008\u000c\u0001\u001f")"},
        {"DEL stays", QStringLiteral("a\x7f"), "\"a\x7f\""},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029"), R"("a\u2028b\u2029")"},
        {"a lone high surrogate, at the end", around(u"a", 0xD800, u""), R"("a\ud800")"},
        {"a lone high surrogate before a control", around(u"a", 0xDBFF, u"\n"), R"("a\udbff\n")"},
        {"a lone low surrogate", around(u"", 0xDC00, u"b"), R"("\udc00b")"},
        {"a pair stays",
         QString::fromUtf8("a\xF0\x9F\x98\x80"
                           "b"),
         "\"a\xF0\x9F\x98\x80"
         "b\""},
    };
    for (const EscapeCase &c : cases) {
        JsonWriter full;
        full.value(c.text);
        EXPECT_EQ(full.out, QByteArray(c.full)) << c.what;
        // The fleet's form: what nlohmann's serialiser writes of the text's UTF-8.
        JsonWriter required(JsonEscapes::Required);
        required.value(c.text);
        EXPECT_EQ(required.out,
                  QByteArray::fromStdString(nlohmann::json(c.text.toStdString()).dump()))
            << c.what;
    }
}

TEST(JsonWriter, LinesAndNumbers)
{
    JsonWriter j;
    for (int k = 0; k < 2; ++k) {
        j.begin('{');
        j.member("n", k);
        j.member("x", 0.1 + 0.2);
        j.member("nan", std::numeric_limits<double>::quiet_NaN());
        j.key("made");
        j.raw("1.5");
        j.textMember("empty", QString());
        j.key("list");
        j.begin('[');
        j.value(true);
        j.null();
        j.end(']');
        j.end('}');
        j.endLine();
    }
    const QByteArray line =
        R"({"n":%1,"x":0.3,"nan":null,"made":1.5,"empty":null,"list":[true,null]})";
    EXPECT_EQ(j.out, QByteArray(line).replace("%1", "0") + '\n' +
                         QByteArray(line).replace("%1", "1") + '\n');
}

// The fleet's figures as that serialiser writes a double: "100.0" for a whole one, and
// its own digits where they are not the shortest that reads back.
TEST(JsonWriter, FleetFiguresAsBefore)
{
    const double figures[] = {
        100, 0.1 + 0.2, 93.4, 1e-5, 1e21, 3.4840604866914067e+210, -8.4816206987030405e+18};
    for (const double v : figures) {
        Fleet f;
        AccessRouter a;
        a.address = QStringLiteral("198.18.1.1");
        a.runs = 1;
        a.down = {1, v, v, v};
        f.access << a;
        const std::string n = nlohmann::json(v).dump();
        const QByteArray expected = QByteArray::fromStdString(
            R"({"table":"access_routers","address":"198.18.1.1","runs":1,"subscribers":0,)"
            R"("down_mbps":{"runs":1,"p10":)" +
            n + ",\"p50\":" + n + ",\"p90\":" + n +
            R"(},"up_mbps":{"runs":0,"p10":null,"p50":null,"p90":null}})" + "\n");
        EXPECT_TRUE(fleetJson(f).endsWith(expected)) << n << "\n" << fleetJson(f).toStdString();
    }
}

} // namespace
