// The served desk's pages and API answers with hostile subscriber fields: each value of
// the table in every field of every page's view comes out inert (no element, no
// attribute broken out of, no raw terminal or bidirectional control) and still shown;
// in JSON it parses back to exactly what was stored.

#include "reader/render/desk_frame.h"
#include "reader/render/render_desk.h"
#include "reader/store/store.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace nt::reader;

namespace {

// Fills the view structures of the desk with one hostile string at a time, renders them and
// inspects the output. The builders below make a subscriber's history, neighbourhood, stored run
// and fleet from a single value, and pages() turns them into named HTML strings. One test reads
// that HTML with two regular expressions, the way a browser splits tags and attributes, and then
// scans its characters for controls. The other calls the JSON functions with the same builders and
// compares the parsed fields with the value put in.
const QString kHostile[] = {
    QStringLiteral("<script>alert(1)</script>"),
    QStringLiteral("\" onmouseover=\"alert(1)"),
    QStringLiteral("' autofocus onfocus='alert(1)"),
    QStringLiteral("</td></tr></table><img src=x onerror=alert(1)>"),
    QStringLiteral("gnp.\u202Eexe\u2066x\u2069"),
    QStringLiteral("\x1b[31mred\x1b]0;title\x07\rover"),
    QStringLiteral("a\u2028b\u2029c\x7f"),
    QStringLiteral("'; DROP TABLE run; --"),
    QStringLiteral("javascript:alert(1)"),
};

// The text also goes into the address, so one call carries the hostile value into both fields,
// while code and severity stay under the caller's control.
Verdict verdict(const QString &code, const QString &severity, const QString &text)
{
    Verdict v;
    v.code = code;
    v.severity = severity;
    v.text = text;
    v.address = text;
    return v;
}

// Gives two runs, ids 10 and 11, because the JSON test counts on exactly two. Keys and start times
// differ between them; the text fields that hold h are the same.
SubscriberHistory history(const QString &h)
{
    SubscriberHistory s;
    s.key = h;
    for (int k = 0; k < 2; ++k) {
        HistoryRun r;
        r.id = 10 + k;
        r.key = QStringLiteral("ab%1").arg(k).repeated(8);
        // The digit is completed from k: k = 0 gives 2026-12-14 and k = 1 gives 2026-12-15.
        r.startTime = QStringLiteral("2026-12-1%1 08:00:00").arg(k + 4);
        r.subscriberId = r.email = r.name = r.phone = r.publicAddress = h;
        r.accessAddress = r.lossAddress = h;
        r.downMbps = 90;
        r.upMbps = 9;
        r.downAddedMs = 40;
        r.lossHop = 2;
        // The codes are real ones, so the hostile part is the text and the address of an otherwise
        // ordinary fault.
        r.verdicts = {verdict(QStringLiteral("loss_from_hop"), QStringLiteral("fault"), h),
                      verdict(QStringLiteral("where_it_breaks"), QStringLiteral("fault"), h)};
        s.runs << r;
    }
    return s;
}

// The id 10 and the rates 90 and 9 repeat the first run of history(), so both can be rendered
// together as one subscriber. The counts agree with the single entry in others, whose last figure
// is absent to take the path of an empty optional.
QList<Neighbourhood> around(const QString &h)
{
    Neighbourhood n;
    n.router = n.from = n.to = h;
    n.self = {10, h, h, h, 2, 1, 90.0, 9.0};
    n.others = {{20, h, h, h, 1, 1, 50.0, std::nullopt}};
    n.count = n.othersLosing = 1;
    return {n};
}

// The values of mail are given by position, so a change in the order of its fields must be
// followed here. The JSON test reads h back from it as the mailbox.
StoredRun stored(const QString &h)
{
    StoredRun s;
    s.key = QStringLiteral("ab").repeated(32);
    s.mail = {h, 1, 7, h};
    return s;
}

// Keeps to a single day, so since, first, last and the per-day rows agree, and gives the lists one
// row or more so that their rendering is reached with h inside.
Fleet fleet(const QString &h)
{
    Fleet f;
    f.since = f.first = f.last = QStringLiteral("2026-12-15");
    f.runs = f.subscribers = 1;
    LossStartDay d;
    d.day = QStringLiteral("2026-12-15");
    d.cleanAddress = d.address = h;
    d.runs = d.subscribers = d.crossed = d.days = 1;
    f.lossStarts = {d};
    f.lossPlaces = {d};
    AccessRouter a;
    a.address = h;
    a.runs = a.subscribers = 1;
    f.access = {a};
    f.latency = true;
    // Filled by position. The hostile value also sits in the nested list at the end, which is
    // rendered from a container and not from a plain field.
    f.worst = {{h,
                h,
                h,
                h,
                QStringLiteral("2026-12-15 08:00:00"),
                QStringLiteral("ab").repeated(32),
                h,
                3,
                {h}}};
    f.faultLines = 1;
    f.days = {{QStringLiteral("2026-12-15"), QString(), 1, 1}};
    f.accessDays = {{QStringLiteral("2026-12-15"), h, 1, 1}};
    return f;
}

// Every page's content for one hostile value, each with its name.
QList<std::pair<const char *, QString>> pages(const QString &h)
{
    Inbox inbox;
    InboxRun r;
    r.id = 3;
    r.key = QStringLiteral("cd").repeated(32);
    r.startTime = QStringLiteral("2026-12-15 08:00:00");
    r.subscriberId = r.email = r.name = r.phone = h;
    r.subscriber = 1;
    r.verdicts = {verdict(QStringLiteral("loss_from_hop"), QStringLiteral("fault"), h),
                  verdict(h, QStringLiteral("info"), h)};
    r.marks = {{3, h, h, h}};
    inbox.runs = {r};
    inbox.next = 3;
    InboxFilter filter;
    filter.verdict = h;
    filter.fault = true;
    RouterView router;
    router.address = h;
    router.runs = router.subscriberCount = 1;
    router.subscribers = {{1, h, h, h, 1, 1, h}};
    router.days = {{QStringLiteral("2026-12-15"), 1, 1}};
    router.places = {{h, 1}};
    DeskFrame frame{h, true, h, 2, QStringLiteral("inbox"), h, h};
    // The inbox must stay first: the last check of the HTML test takes it by index 0. The name in
    // each pair serves the failure trace.
    return {{"inbox", inboxBody(inbox, filter, h)},
            {"search", searchBody(h, {history(h)}, true)},
            {"subscriber", subscriberBody(history(h), around(h))},
            {"run", runExtras(stored(h), 5, {{1, h, h, h}}, h)},
            {"router", routerBody(router)},
            {"fleet", fleetDeskBody(fleet(h), h)},
            {"frame", QString::fromUtf8(deskPage(frame, h, QString()))}};
}

TEST(DeskRender, HostileFieldsAreInertOnEveryPage)
{
    for (const QString &h : kHostile) {
        for (const auto &[name, html] : pages(h)) {
            SCOPED_TRACE(std::string(name) + ": " + h.toStdString());
            // Every tag as a browser reads it: only the page's own elements, and no
            // attribute that runs anything.
            static const QRegularExpression tag(
                QStringLiteral(R"(<([a-zA-Z][a-zA-Z0-9]*)([^>]*)>)")),
                attribute(QStringLiteral(R"(\s([^\s=>"'/]+)(?:=("[^"]*"|'[^']*'|[^\s>]+))?)"));
            // A letter has to follow the <, so opening tags match, while text escaped to
            // &lt;script does not.
            for (auto t = tag.globalMatch(html); t.hasNext();) {
                const QRegularExpressionMatch m = t.next();
                const QString element = m.captured(1).toLower();
                EXPECT_NE(element, u"script");
                EXPECT_NE(element, u"img");
                // The attribute pattern takes a quoted value whole. In value=""
                // onmouseover="alert(1)", where a raw quote has closed the value early,
                // onmouseover is found as an attribute of its own; with the quote escaped it stays
                // inside the value and is not found.
                for (auto a = attribute.globalMatch(m.captured(2)); a.hasNext();) {
                    const QRegularExpressionMatch am = a.next();
                    const QString n = am.captured(1).toLower();
                    // The prefix covers the event handlers as a group. Names were lowercased
                    // first, since HTML ignores their case. The desk's own markup must keep to
                    // this too, so a src added to a page fails here.
                    EXPECT_FALSE(n.startsWith(u"on") || n == u"autofocus" || n == u"src")
                        << n.toStdString() << " in " << m.captured(0).toStdString();
                    // Links and forms go to the desk's own paths only.
                    if (n == u"href" || n == u"action") {
                        // The captured value still has its quotes, hence the quote in the prefix:
                        // href="/run" gives "/run" with them and passes, while javascript:alert(1)
                        // as a whole link does not begin with / or #.
                        EXPECT_TRUE(am.captured(2).startsWith(QStringLiteral("\"/")) ||
                                    am.captured(2).startsWith(QStringLiteral("\"#")))
                            << m.captured(0).toStdString();
                    }
                }
            }
            for (const QChar c : html) {
                // Newline and tab are allowed as layout. A carriage return is not, and neither is
                // the escape character, 0x1b, which is below 0x20. The two ranges hold the
                // bidirectional embeddings, overrides and isolates.
                const bool control = (c.unicode() < 0x20 && c != u'\n' && c != u'\t') ||
                                     c.unicode() == 0x7f ||
                                     (c.unicode() >= 0x2066 && c.unicode() <= 0x2069) ||
                                     (c.unicode() >= 0x202a && c.unicode() <= 0x202e) ||
                                     c.unicode() == 0x2028 || c.unicode() == 0x2029;
                EXPECT_FALSE(control) << "U+" << std::hex << int(c.unicode());
            }
        }
    }
    // Shown, not dropped: the escaped value is on the page.
    EXPECT_TRUE(pages(kHostile[0])[0].second.contains(
        QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
}

TEST(DeskRender, HostileFieldsParseBackFromJson)
{
    for (const QString &h : kHostile) {
        SCOPED_TRACE(h.toStdString());
        const std::string want = h.toStdString();
        // EXPECT is used because the lambda returns a value; an ASSERT needs a function returning
        // void.
        const auto json = [](const QByteArray &bytes) {
            // Looks at the raw bytes before parsing, since a parsed string no longer shows how it
            // was escaped. Without the cast, bytes of 0x80 and up would be negative where char is
            // signed and would count as below 0x20.
            for (const char c : bytes)
                EXPECT_FALSE((unsigned char)c < 0x20 && c != '\n') << int(c);
            return nlohmann::json::parse(bytes.toStdString());
        };
        const nlohmann::json search = json(searchJson({history(h)}, false));
        // Stops here on a wrong size, because the lines below index into the runs and operator[]
        // of a const json does not check.
        ASSERT_EQ(search["runs"].size(), 2u);
        for (const char *k : {"email", "subscriber_id", "name", "phone"})
            EXPECT_EQ(search["runs"][0][k], want) << k;
        EXPECT_EQ(search["runs"][0]["verdicts"][0]["text"], want);
        const nlohmann::json subscriber = json(subscriberJson(history(h), around(h)));
        EXPECT_EQ(subscriber["neighbours"][0]["router"], want);
        EXPECT_EQ(subscriber["neighbours"][0]["others"][0]["email"], want);
        EXPECT_EQ(subscriber["runs"][0]["access_router"], want);
        // Qualified because the test class inherits a Run from gtest that hides the plain name.
        nt::reader::Run run;
        run.subscriberId = run.email = run.name = run.phone = h;
        const nlohmann::json one = json(runJson(run, stored(h), 5, {{1, h, h, h}}));
        EXPECT_EQ(one["run"]["subscriber"]["email"], want);
        EXPECT_EQ(one["marks"][0]["note"], want);
        EXPECT_EQ(one["mail"]["mailbox"], want);
    }
}

} // namespace
