// What handlers answer with: pages in the desk's frame, JSON, redirects, refusals, and
// the audit's lines.

#include "reader/serve/frame.h"

#include "reader/render/desk_account_pages.h"
#include "reader/serve/pages.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace nt::reader::serve {

// Builds the replies handlers return and writes their audit lines. Pages take a frame filled from
// the request's account, then pass through deskPage; JSON and redirects need no frame. refusal
// picks between the two forms by the path, so handlers call it alike for pages and API. A request
// without a user gets no alert count, and the store is not asked for one.
DeskFrame frameFor(Store &store, const DeskRequest &request, const QString &current)
{
    DeskFrame f;
    f.user = request.user;
    f.admin = request.admin;
    f.csrf = request.csrf;
    f.current = current;
    f.openAlerts = request.user.isEmpty() ? 0 : openAlertCount(store);
    return f;
}

DeskReply pageReply(const DeskFrame &frame, const QString &title, const QString &body, int status)
{
    DeskReply r;
    r.status = status;
    r.body = deskPage(frame, title, body);
    return r;
}

DeskReply jsonReply(const QByteArray &json, int status)
{
    DeskReply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = json;
    return r;
}

DeskReply redirectTo(const QByteArray &location)
{
    DeskReply r;
    // 303 makes the browser fetch the target with GET, also after a POST.
    r.status = 303;
    r.location = location;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "See " + location + "\n";
    return r;
}

DeskReply refusal(Store &store, const DeskRequest &request, int status, const QString &why)
{
    if (request.path.startsWith(QStringLiteral("/api/")))
        return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("error"), why}})
                                 .toJson(QJsonDocument::Compact) +
                             '\n',
                         status);
    // The order matters: 501 must be tested before the range from 500 up. A 503 gives "The desk
    // failed", a 400 or 409 falls through to "Refused".
    const QString heading = status == 404   ? QStringLiteral("No such page")
                            : status == 403 ? QStringLiteral("Not allowed")
                            : status == 501 ? QStringLiteral("Not built yet")
                            : status >= 500 ? QStringLiteral("The desk failed")
                                            : QStringLiteral("Refused");
    return pageReply(frameFor(store, request, {}), heading, deskRefusalBody(heading, why), status);
}

// The user and client come from the request, so a handler that runs before a login is known
// records an empty user.
bool audit(Store &store, const DeskRequest &request, const QString &action, const QString &object)
{
    return desk::addAudit(store, {desk::tableTime(QDateTime::currentDateTimeUtc()), request.user,
                                  action, object, request.client});
}

} // namespace nt::reader::serve
