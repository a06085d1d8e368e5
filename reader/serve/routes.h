#pragma once

#include "reader/serve/desk.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

namespace nt::reader::serve {

// Who may reach a route: anyone (Public, Asset), a browser's session (Page), a session
// or an API token (Api). The session check is made from this, for every route alike.
enum class RouteKind { Public, Asset, Page, Api };

// One row of the desk's one route table. A pattern's "{name}" is one path segment,
// given to the handler decoded (DeskRequest::pathArgs).
struct Route {
    QStringView method; // GET or POST (a HEAD is answered as its GET)
    QStringView pattern;
    RouteKind kind;
    bool adminOnly;
    bool changes; // a change: a form's CSRF token, or an admin's API token
    Handler handler;
};

std::span<const Route> routeTable();

// The route a request's method and path take, with the segments its pattern captured,
// decoded; null when none does. `path` is as it came, undecoded, without the query.
const Route *findRoute(QStringView method, const QString &path, QStringList *captures);

QString kindName(RouteKind kind);
// The table as lines "METHOD PATTERN KIND admin|- changes|-" (serve --print-routes).
QString routeTableText();

} // namespace nt::reader::serve
