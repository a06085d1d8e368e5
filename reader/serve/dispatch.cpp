// Who may see what, for every route alike: from the route table's row, the session or
// API token is checked, then the role, then the CSRF token of a change; only then
// does the row's handler run, on a store connection lent to it alone.

#include "reader/serve/dispatch.h"

#include "reader/serve/desk_handlers.h"
#include "reader/serve/frame.h"
#include "reader/serve/routes.h"
#include "reader/serve/store_pool.h"
#include "reader/store/desk_secrets.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <httplib.h>

#include <arpa/inet.h>

#include <cstdio>
#include <memory>

namespace nt::reader::serve {

namespace {

// What the log line tells of the request this thread answers.
struct Note {
    QString pattern = QStringLiteral("-");
    QString account = QStringLiteral("-");
    QElapsedTimer started;
};
// answer fills it and logRequest reads it without passing it along, so both must run on the same
// thread for one request.
thread_local Note note;

QString text(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Inserts in reverse because QMultiMap::value returns the value inserted last: for a=1&a=2 the 2
// goes in first, then the 1, and handlers see 1.
QMultiMap<QString, QString> fields(const std::string &urlencoded)
{
    httplib::Params params;
    httplib::detail::parse_query_text(urlencoded, params);
    QMultiMap<QString, QString> out;
    for (auto it = params.rbegin(); it != params.rend(); ++it) // QMultiMap::value: the first
        out.insert(text(it->first), text(it->second));
    return out;
}

QString sessionCookie(const httplib::Request &req)
{
    // The '=' belongs to the prefix, so a cookie whose name merely starts the same does not match.
    const QByteArray prefix = QByteArray(kSessionCookie) + '=';
    for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const QByteArray header = QByteArray::fromStdString(req.get_header_value("Cookie", i));
        for (const QByteArray &part : header.split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(prefix))
                return QString::fromLatin1(p.mid(prefix.size()));
        }
    }
    return {};
}

// The last hop a proxy names: the one the provider's own proxy wrote.
QString lastOf(const std::string &header)
{
    // split gives at least one part even for an empty header, so last() has something to return.
    // "a, b" gives "b".
    return text(header).split(u',').last().trimmed();
}

QString clientOf(const Site &site, const httplib::Request &req)
{
    // Without trustProxy the header is ignored, because any client can send one. With it, the last
    // hop must still parse as an IPv4 or IPv6 address, or the socket's own address is used.
    if (site.trustProxy && req.has_header("X-Forwarded-For")) {
        const QString forwarded = lastOf(req.get_header_value("X-Forwarded-For"));
        const QByteArray a = forwarded.toLatin1();
        unsigned char address[16];
        if (inet_pton(AF_INET, a.constData(), address) == 1 ||
            inet_pton(AF_INET6, a.constData(), address) == 1)
            return forwarded;
    }
    return text(req.remote_addr);
}

// Decides the cookie's Secure attribute. Behind a proxy that ends TLS this server sees plain HTTP,
// so the proxy's word is taken, but only under trustProxy.
bool secureFor(const Site &site, const httplib::Request &req)
{
    return site.tls || (site.trustProxy &&
                        lastOf(req.get_header_value("X-Forwarded-Proto")).toLower() == u"https");
}

// A header the handler has set wins over the default, so the defaults must be applied after the
// handler's headers.
void setIfMissing(httplib::Response &res, const char *name, const char *value)
{
    if (!res.has_header(name))
        res.set_header(name, value);
}

void securityHeaders(httplib::Response &res, bool cacheable)
{
    setIfMissing(res, "Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                 "img-src 'self' data:; form-action 'self'; frame-ancestors 'none'; "
                 "base-uri 'none'");
    setIfMissing(res, "X-Content-Type-Options", "nosniff");
    setIfMissing(res, "X-Frame-Options", "DENY");
    setIfMissing(res, "Referrer-Policy", "no-referrer");
    setIfMissing(res, "Cache-Control", cacheable ? "max-age=3600" : "no-store");
}

void write(const DeskReply &r, bool secure, bool cacheable, httplib::Response &res)
{
    res.status = r.status;
    for (const auto &[name, value] : r.headers) {
        QByteArray v = value;
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
            v += "; Path=/; HttpOnly; SameSite=Strict";
            // The attributes are already appended, so an ended session reads "nt_session=;
            // Path=/..." and matches on "=;". Max-Age=0 makes the browser drop it.
            if (v.startsWith(QByteArray(kSessionCookie) + "=;"))
                v += "; Max-Age=0";
            if (secure)
                v += "; Secure";
        }
        if (!v.contains('\r') && !v.contains('\n')) // a header never splits the answer
            res.set_header(name.toStdString(), v.toStdString());
    }
    if (!r.location.isEmpty() && !r.location.contains('\r') && !r.location.contains('\n'))
        res.set_header("Location", r.location.toStdString());
    res.set_content(r.body.toStdString(), r.contentType.toStdString());
    securityHeaders(res, cacheable);
}

// Said without a store, and without anything of the request.
DeskReply plain(int status, const QByteArray &why)
{
    DeskReply r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = why + '\n';
    return r;
}

// An API client gets a 401 it can read, since a redirect to an HTML form would be of no use to it;
// a browser is sent to the login page.
DeskReply loginNeeded(RouteKind kind, bool hadCookie)
{
    if (kind == RouteKind::Api) {
        DeskReply r;
        r.status = 401;
        r.contentType = "application/json";
        r.body = "{\"error\":\"log in, or give an API token\"}\n";
        r.headers.append({QByteArray("WWW-Authenticate"), QByteArray("Bearer")});
        return r;
    }
    DeskReply r = redirectTo("/login");
    if (hadCookie) // ended or expired: the browser forgets it
        r.headers.append({QByteArray("Set-Cookie"), QByteArray(kSessionCookie) + '='});
    return r;
}

DeskReply answerRoute(const Site &site, const httplib::Request &req, DeskRequest &dr)
{
    QStringList captures;
    // The route is matched on the target as sent, cut at the '?', while req.path goes to the
    // handler. Without a '?', q is npos and substr takes the whole target.
    const std::string::size_type q = req.target.find('?');
    const std::string path = req.target.substr(0, q);
    const Route *route = findRoute(dr.method, text(path), &captures);
    // A path no route takes is refused after the session check, as a page or an API call.
    const RouteKind kind = route                                            ? route->kind
                           : text(path).startsWith(QStringLiteral("/api/")) ? RouteKind::Api
                                                                            : RouteKind::Page;
    note.pattern = route ? route->pattern.toString() : QStringLiteral("(none)");
    dr.path = text(req.path);
    dr.pathArgs = captures;
    if (q != std::string::npos)
        dr.query = fields(req.target.substr(q + 1));
    // A prefix test, because a charset may follow the type. A body of another type leaves form
    // empty.
    if (dr.method == u"POST" &&
        req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        dr.form = fields(req.body);
    dr.client = clientOf(site, req);

    // The lease is held until this function returns, so the store stays lent for the identity
    // check, the handler and any refusal.
    const StorePool::Lease lease = site.stores->take();
    Store *store = lease.get();
    if (!store)
        return plain(503, "The desk cannot reach its store now.");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    desk::Identity who;
    // Two separate answers: ok turns false when the store fails (503), known stays false when the
    // login is missing or not valid.
    bool known = false, ok = true;
    const std::string authorization = req.get_header_value("Authorization");
    const QString cookie = sessionCookie(req);
    // Once an API call carries an Authorization header, its cookie is not tried, even if the token
    // is bad. Assets skip the lookup altogether.
    if (kind == RouteKind::Api && !authorization.empty()) {
        // A token is taken on the API alone; any other scheme is no login.
        if (QByteArray::fromStdString(authorization).startsWith("Bearer "))
            ok = desk::tokenIdentity(*store, text(authorization.substr(7)).trimmed(), now, &who,
                                     &known);
    } else if (kind != RouteKind::Asset && !cookie.isEmpty()) {
        ok = desk::sessionIdentity(*store, cookie, now, &who, &known);
    }
    if (!ok)
        return plain(503, "The desk cannot reach its store now.");
    if (known) {
        dr.user = who.account.name;
        dr.admin = who.account.admin;
        dr.viaToken = who.viaToken;
        dr.csrf = who.csrf;
        note.account = dr.user;
    }
    // A browser says when a form comes from another site: no change, and no login, from
    // there (a login too: another site must not log the desk in as its own account).
    if (dr.method == u"POST" && req.get_header_value("Sec-Fetch-Site") == "cross-site")
        return plain(403, "A change from another site is refused.");
    if ((kind == RouteKind::Page || kind == RouteKind::Api) && !known)
        return loginNeeded(kind, !cookie.isEmpty());
    if (!route)
        return refusal(*store, dr, 404, QStringLiteral("There is no such page."));
    if (route->adminOnly && !dr.admin)
        return refusal(*store, dr, 403, QStringLiteral("This is for the desk's admins."));
    // A session must send its CSRF token in the form. A browser does not attach an API token by
    // itself, so a token request needs none, but may change things only for an admin's account.
    if (route->changes &&
        !(dr.viaToken ? dr.admin
                      : secrets::sameSecret(dr.form.value(QStringLiteral("csrf")), who.csrf)))
        return refusal(*store, dr, 403,
                       dr.viaToken ? QStringLiteral("This token may only read.")
                                   : QStringLiteral("This form has expired: open the page again."));
    return route->handler(*store, dr);
}

} // namespace

// Runs one request from start to end: a fresh note, answerRoute for the checks and the handler,
// then write for the status, headers and body. An exception derived from std::exception becomes a
// plain 500, so the reply still goes through write and gets the security headers.
void answer(const Site &site, const httplib::Request &req, httplib::Response &res)
{
    note = Note();
    note.started.start();
    DeskRequest dr;
    // HEAD takes the GET route, so it passes the same checks; req.method itself is unchanged and
    // is what the log shows.
    dr.method = req.method == "HEAD" ? QStringLiteral("GET") : text(req.method);
    DeskReply reply;
    try {
        reply = answerRoute(site, req, dr);
    } catch (const std::exception &) {
        reply = plain(500, "The desk failed on this request.");
    }
    // A login that opened a session: its line names the account (a name that exists).
    for (const auto &[name, value] : std::as_const(reply.headers))
        if (name == "Set-Cookie" && value.size() > qsizetype(sizeof kSessionCookie))
            note.account = dr.form.value(QStringLiteral("user"));
    // Only an asset that was found may be cached, so a refusal under /assets/ is not kept by the
    // browser.
    const bool asset = note.pattern.startsWith(QStringLiteral("/assets/")) && reply.status == 200;
    write(reply, secureFor(site, req), asset, res);
}

void completeError(httplib::Response &res)
{
    if (res.body.empty())
        res.set_content("HTTP " + std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
    securityHeaders(res, false);
}

void logRequest(const httplib::Request &req, const httplib::Response &res)
{
    // The timer is not valid when the library refused a request before answer ran; the line then
    // shows 0 ms and "-" for pattern and account.
    const qint64 ms = note.started.isValid() ? note.started.elapsed() : 0;
    // All values go into one arg call, so a "%1" inside one of them is not taken for a
    // placeholder.
    const QByteArray line =
        QStringLiteral("%1 %2 %3 %4 %5ms %6\n")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), text(req.method),
                 note.pattern, QString::number(res.status), QString::number(ms), note.account)
            .toUtf8();
    // The whole line goes out in one call, so lines from several threads do not mix.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    // Reset here too, or a request refused before answer runs would be logged with the previous
    // one's account.
    note = Note();
}

} // namespace nt::reader::serve
