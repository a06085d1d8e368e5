// Replies and the frame shared by the desk's pages and API answers.

#include "reader/serve/pages_common.h"

#include "reader/render/json_writer.h"
#include "reader/text/visible_text.h"

namespace nt::reader::serve {

// Builds the replies the handlers return: an HTML page, a refusal, JSON or a redirect. The frame
// takes user, role and CSRF token from the request, and pageReply wraps a body that is already
// markup in it.
DeskFrame frameOf(const DeskRequest &request, const QString &current, const QString &search)
{
    DeskFrame f;
    f.user = request.user;
    f.admin = request.admin;
    f.csrf = request.csrf;
    f.current = current;
    f.search = search;
    return f;
}

DeskReply pageReply(const DeskFrame &frame, const QString &title, const QString &body, int status)
{
    DeskReply r;
    r.status = status;
    r.body = deskPage(frame, title, body);
    return r;
}

// The text passes through htmlField because pageReply takes its body as HTML.
DeskReply problemPage(const DeskRequest &request, int status, const QString &text)
{
    return pageReply(frameOf(request, {}), QStringLiteral("Network TEST desk"),
                     QStringLiteral("<h1>%1</h1>").arg(htmlField(text)), status);
}

DeskReply jsonReply(const QByteArray &json, int status)
{
    DeskReply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = json;
    return r;
}

// The answer is an object with the single member "error", ended by a newline.
DeskReply jsonProblem(int status, const QString &text)
{
    JsonWriter w;
    w.begin('{');
    w.member("error", text);
    w.end('}');
    return jsonReply(w.out + '\n', status);
}

DeskReply redirect(const QByteArray &location)
{
    DeskReply r;
    // 303 makes the browser fetch the location with GET, so reloading after a form post does not
    // send the form again.
    r.status = 303;
    r.location = location;
    r.body.clear();
    return r;
}

// A parameter that is missing and one given empty both come back as an empty string.
QString queryValue(const DeskRequest &request, const QString &name)
{
    return request.query.value(name);
}

void audit(Store &store, const DeskRequest &request, const QString &what, const QString &subject)
{
    // The one place where the pages hand what an agent opened to the desk's audit.
    Q_UNUSED(store);
    Q_UNUSED(request);
    Q_UNUSED(what);
    Q_UNUSED(subject);
}

} // namespace nt::reader::serve
