// The desk's route table itself: every row of a kind its path says, every POST a
// change (so that the CSRF check holds for it), none reachable without a session but
// the login and the static files; and a path's captures decoded.

#include "reader/serve/routes.h"

#include <gtest/gtest.h>

#include <set>

using namespace nt::reader::serve;

namespace {

TEST(ServeRoutes, EveryRowIsOfTheKindItsPathSays)
{
    std::set<std::pair<QString, QString>> seen;
    for (const Route &r : routeTable()) {
        const std::string what = (r.method.toString() + u' ' + r.pattern.toString()).toStdString();
        EXPECT_TRUE(seen.insert({r.method.toString(), r.pattern.toString()}).second)
            << what << " twice";
        EXPECT_TRUE(r.method == u"GET" || r.method == u"POST") << what;
        // A POST changes and carries the session's CSRF token; the login has no session
        // yet (a cross-site one is refused instead).
        EXPECT_EQ(r.method == u"POST" && r.kind != RouteKind::Public, r.changes)
            << what << ": a POST changes, a GET does not";
        EXPECT_EQ(r.pattern.startsWith(u"/api/"), r.kind == RouteKind::Api) << what;
        EXPECT_EQ(r.pattern.startsWith(u"/assets/"), r.kind == RouteKind::Asset) << what;
        if (r.kind == RouteKind::Public) {
            EXPECT_EQ(r.pattern, u"/login") << what << ": only the login needs no session";
        }
        EXPECT_NE(r.handler, nullptr) << what;
    }
}

TEST(ServeRoutes, APathFindsItsRowAndItsCapturesDecoded)
{
    struct Case {
        const char *method, *path, *pattern; // pattern null: no row
        QStringList captures;
    };
    const Case cases[] = {
        {"GET", "/", "/", {}},
        {"GET", "/subscriber/jana%40example.sk", "/subscriber/{id}", {"jana@example.sk"}},
        {"GET", "/subscriber/%23123", "/subscriber/{id}", {"#123"}},
        {"GET", "/subscriber/a%2Fb", "/subscriber/{id}", {"a/b"}},
        {"GET", "/subscriber/a+b", "/subscriber/{id}", {"a+b"}},
        {"GET", "/run/abc/report", "/run/{key}/report", {"abc"}},
        {"POST", "/run/abc/mark", "/run/{key}/mark", {"abc"}},
        {"POST", "/subscriber/x/forget", "/subscriber/{id}/forget", {"x"}},
        {"GET", "/router/198.18.1.1", "/router/{address}", {"198.18.1.1"}},
        {"GET", "/assets/desk.css", "/assets/{file}", {"desk.css"}},
        {"GET", "/subscriber/", nullptr, {}},
        {"GET", "/subscriber", nullptr, {}},
        {"GET", "/subscriber/a/b", nullptr, {}},
        {"GET", "/run/abc/mark", nullptr, {}},
        {"POST", "/run/abc", nullptr, {}},
        {"GET", "/fleet/", nullptr, {}},
        {"GET", "/Fleet", nullptr, {}},
        {"GET", "//", nullptr, {}},
        {"GET", "", nullptr, {}},
        {"GET", "fleet", nullptr, {}},
        {"PUT", "/", nullptr, {}},
    };
    for (const Case &c : cases) {
        QStringList captures;
        const Route *r =
            findRoute(QString::fromLatin1(c.method), QString::fromLatin1(c.path), &captures);
        const std::string what = std::string(c.method) + " " + c.path;
        if (!c.pattern) {
            EXPECT_EQ(r, nullptr) << what << " -> " << r->pattern.toString().toStdString();
            continue;
        }
        ASSERT_NE(r, nullptr) << what;
        EXPECT_EQ(r->pattern.toString().toStdString(), c.pattern) << what;
        EXPECT_EQ(captures, c.captures) << what;
    }
}

TEST(ServeRoutes, ThePrintedTableHasEveryRow)
{
    const QStringList lines = routeTableText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(routeTable().size()));
    EXPECT_EQ(lines.first().toStdString(), "GET /login Public - -");
    EXPECT_TRUE(lines.contains(QStringLiteral("GET /audit Page admin -")));
    EXPECT_TRUE(lines.contains(QStringLiteral("POST /logout Page - changes")));
}

} // namespace
