// Logging in and out, and the desk's static files.

#include "reader/render/desk_account_pages.h"
#include "reader/serve/desk_handlers.h"
#include "reader/serve/frame.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include "reader/serve/assets.h"

namespace nt::reader::serve {

namespace {

// Answers the login form, the login and logout posts, and the stylesheet. A login post hands the
// typed name and password to desk::logIn, and its outcome selects the reply: a redirect carrying
// the session cookie, or this form again with the typed name, a notice and an error status.
// Logging out ends the session in the store, then redirects with an emptied cookie.
DeskReply loginForm(const QString &user, const QString &notice, int status)
{
    DeskFrame frame; // nobody logged in: no header, no navigation
    frame.notice = notice;
    return pageReply(frame, QStringLiteral("Network TEST desk: log in"), deskLoginBody(user),
                     status);
}

QByteArray cookieHeader(const QString &value)
{
    return QByteArray(kSessionCookie) + '=' + value.toLatin1();
}

} // namespace

DeskReply loginPage(Store &, const DeskRequest &request)
{
    if (!request.user.isEmpty())
        return redirectTo("/");
    return loginForm({}, {}, 200);
}

DeskReply loginPost(Store &store, const DeskRequest &request)
{
    const QString user = request.form.value(QStringLiteral("user"));
    const QString password = request.form.value(QStringLiteral("password"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString cookie;
    desk::Identity who;
    const desk::Login outcome = desk::logIn(store, user, password, now, &cookie, &who);
    // The request is const and came in before anyone was logged in, so a copy carries the name for
    // the audit. That name is set from the account found, not from what was typed; after a refusal
    // it stays as it came, and the typed name goes in as the subject.
    DeskRequest as = request;
    switch (outcome) {
    case desk::Login::Ok: {
        as.user = who.account.name;
        audit(store, as, QStringLiteral("login"));
        DeskReply r = redirectTo("/");
        r.headers.append({QByteArray("Set-Cookie"), cookieHeader(cookie)});
        return r;
    }
    case desk::Login::Wrong:
        // The typed name comes from outside at whatever length, so at most 128 characters of it
        // reach the audit.
        audit(store, as, QStringLiteral("login failed"), user.left(128));
        return loginForm(user, QStringLiteral("The name or the password is wrong."), 401);
    case desk::Login::Locked:
        audit(store, as, QStringLiteral("login refused: locked"), user.left(128));
        return loginForm(user,
                         QStringLiteral("Too many failed logins with this name: logins with it "
                                        "are refused for %1 minutes.")
                             .arg(desk::kLockoutMinutes),
                         429);
    // A failed store leaves the switch for the 503 below, with no audit entry.
    case desk::Login::Failed:
        break;
    }
    return loginForm(user, QStringLiteral("The desk cannot log anyone in now: its store failed."),
                     503);
}

DeskReply logoutPost(Store &store, const DeskRequest &request)
{
    // The session is found by its CSRF token. The request keeps its user after this, so the audit
    // entry can still name who logged out.
    desk::endSession(store, request.csrf);
    audit(store, request, QStringLiteral("logout"));
    DeskReply r = redirectTo("/login");
    r.headers.append({QByteArray("Set-Cookie"), cookieHeader({})});
    return r;
}

DeskReply assetFile(Store &, const DeskRequest &request)
{
    DeskReply r;
    // value(0) is empty when the path has no argument, which ends in the 404 like an unknown name.
    if (request.pathArgs.value(0) == u"desk.css") {
        r.contentType = "text/css; charset=utf-8";
        r.body = kDeskCss;
        return r;
    }
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "No such file\n";
    return r;
}

} // namespace nt::reader::serve
