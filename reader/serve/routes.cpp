// The desk's one route table. Who may reach each row is decided from its kind and flags
// in one place (dispatch.cpp), so a new row cannot skip the session, role or CSRF check;
// tests/reader/serve_test.py walks this table.

#include "reader/serve/routes.h"

#include "reader/serve/desk_handlers.h"
#include "reader/serve/pages.h"

#include <httplib.h>

#include <array>

namespace nt::reader::serve {

namespace {

constexpr RouteKind Public = RouteKind::Public;
constexpr RouteKind Asset = RouteKind::Asset;
constexpr RouteKind Page = RouteKind::Page;
constexpr RouteKind Api = RouteKind::Api;
// These names fill two neighbouring bool fields, adminOnly and then changes. The compiler accepts
// them swapped, so a new row must keep the column order: a wrong one alters who may reach the
// route or whether it counts as a change.
constexpr bool admin = true, anyone = false;
constexpr bool changes = true, reads = false;

// clang-format off
const std::array kRoutes = {
    Route{u"GET",  u"/login",                   Public, anyone, reads,   loginPage},
    Route{u"POST", u"/login",                   Public, anyone, reads,   loginPost},
    Route{u"GET",  u"/assets/{file}",           Asset,  anyone, reads,   assetFile},
    Route{u"POST", u"/logout",                  Page,   anyone, changes, logoutPost},
    Route{u"GET",  u"/",                        Page,   anyone, reads,   inboxPage},
    Route{u"GET",  u"/search",                  Page,   anyone, reads,   searchPage},
    Route{u"GET",  u"/subscriber/{id}",         Page,   anyone, reads,   subscriberPage},
    Route{u"GET",  u"/run/{key}",               Page,   anyone, reads,   runPage},
    Route{u"GET",  u"/run/{key}/report",        Page,   anyone, reads,   runReport},
    Route{u"GET",  u"/run/{key}/mail",          Page,   anyone, reads,   runMail},
    Route{u"POST", u"/run/{key}/mark",          Page,   anyone, changes, markRun},
    Route{u"GET",  u"/router/{address}",        Page,   anyone, reads,   routerPage},
    Route{u"GET",  u"/fleet",                   Page,   anyone, reads,   fleetPage},
    Route{u"GET",  u"/alerts",                  Page,   anyone, reads,   alertsPage},
    Route{u"POST", u"/alerts/{id}/close",       Page,   admin,  changes, closeAlert},
    Route{u"GET",  u"/settings",                Page,   admin,  reads,   settingsPage},
    Route{u"POST", u"/settings",                Page,   admin,  changes, saveSettings},
    Route{u"POST", u"/subscriber/{id}/forget",  Page,   admin,  changes, forgetSubscriber},
    Route{u"GET",  u"/audit",                   Page,   admin,  reads,   auditPage},
    Route{u"GET",  u"/api/search",              Api,    anyone, reads,   apiSearch},
    Route{u"GET",  u"/api/subscriber/{id}",     Api,    anyone, reads,   apiSubscriber},
    Route{u"GET",  u"/api/run/{key}",           Api,    anyone, reads,   apiRun},
    Route{u"GET",  u"/api/fleet",               Api,    anyone, reads,   apiFleet},
    Route{u"GET",  u"/api/alerts",              Api,    anyone, reads,   apiAlerts},
};
// clang-format on

// A path's segments after the first "/": "/" has one empty segment.
QList<QStringView> segments(QStringView path)
{
    // Splits the path while it is still encoded, so a %2F stays inside its segment. "/run/ab/mail"
    // gives run, ab and mail; "/run/" gives run and an empty segment. The views point into the
    // caller's string, which must outlive them.
    return path.mid(1).split(u'/');
}

} // namespace

std::span<const Route> routeTable()
{
    // The span refers to a constant array that lasts as long as the program, so callers may keep
    // it, or pointers to its rows.
    return kRoutes;
}

// Tries the rows in table order and returns the first that fits, so where a literal row and a
// "{name}" row could both match, the literal one must stand first. The captures are written only
// on a match.
const Route *findRoute(QStringView method, const QString &path, QStringList *captures)
{
    // segments() drops the first character unseen: without this test "xlogin" would match
    // "/login".
    if (!path.startsWith(u'/'))
        return nullptr;
    const QList<QStringView> given = segments(path);
    for (const Route &r : kRoutes) {
        // Compared exactly, and the rows hold only GET and POST: a HEAD finds a row only if the
        // caller asks for GET. A known path with another method gives null, just like an unknown
        // path.
        if (r.method != method)
            continue;
        const QList<QStringView> wanted = segments(r.pattern);
        // Equal counts keep given[i] in range below. They also make a trailing slash count:
        // "/run/ab/" has three segments and does not fit "/run/{key}", which has two.
        if (wanted.size() != given.size())
            continue;
        // Fresh for each row, so captures of a row that failed halfway don't reach the next.
        QStringList found;
        bool match = true;
        for (qsizetype i = 0; match && i < wanted.size(); ++i) {
            if (wanted[i].startsWith(u'{')) {
                // The false leaves a plus sign as it is instead of making it a space. Decoding
                // comes after the split, so "a%2Fb" reaches the handler as the one argument "a/b";
                // handlers must expect any character in it.
                const std::string decoded =
                    httplib::detail::decode_url(given[i].toString().toStdString(), false);
                found << QString::fromUtf8(decoded.data(), qsizetype(decoded.size()));
                // An empty capture is no match: "/run/" finds no route rather than giving runPage
                // an empty key.
                match = !found.last().isEmpty();
            } else {
                // Literal segments are compared undecoded and with case: "/Login" and "/%6Cogin"
                // do not match "/login".
                match = wanted[i] == given[i];
            }
        }
        if (match) {
            *captures = found;
            return &r;
        }
    }
    return nullptr;
}

QString kindName(RouteKind kind)
{
    // Without a default case, a compiler can warn when a new RouteKind lacks its name here; the
    // empty string after the switch is for a value outside the enum.
    switch (kind) {
    case RouteKind::Public:
        return QStringLiteral("Public");
    case RouteKind::Asset:
        return QStringLiteral("Asset");
    case RouteKind::Page:
        return QStringLiteral("Page");
    case RouteKind::Api:
        return QStringLiteral("Api");
    }
    return {};
}

QString routeTableText()
{
    QString s;
    // An unset flag prints as "-", so each line keeps five fields: "GET /login Public - -" and
    // "POST /settings Page admin changes".
    for (const Route &r : kRoutes)
        s += QStringLiteral("%1 %2 %3 %4 %5\n")
                 .arg(r.method, r.pattern, kindName(r.kind),
                      r.adminOnly ? QStringLiteral("admin") : QStringLiteral("-"),
                      r.changes ? QStringLiteral("changes") : QStringLiteral("-"));
    return s;
}

} // namespace nt::reader::serve
