/*
 * Renders alerts and the notification settings for their readers: HTML bodies, JSON, and the
 * subject and text of a mail. Callers pass in finished data and get text back; nothing is stored
 * or sent here. causeText() words a cause alike on pages and in mail, and alertMembers() gives the
 * list and the single event the same members. Escaping depends on the output: htmlField() or
 * htmlText() for HTML, pathPart() for links, the writer for JSON, visibleText() for mail. A value
 * added to an output has to go through the one that fits.
 */
#include "reader/render/render_alerts.h"

#include "reader/render/json_writer.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <QUrl>

namespace nt::reader {

namespace {

// A cause other than "loss" reads as latency. alertBody() makes the same two-way choice for its
// columns, so a third cause needs a branch in both.
QString causeText(const QString &cause)
{
    return cause == u"loss" ? QStringLiteral("loss starts here")
                            : QStringLiteral("added latency under load");
}

// Encodes "/" as well, so a name such as a/b becomes a%2Fb and stays one segment of the path. The
// result is plain ASCII without quotes or ampersands, so it goes into an href without HTML
// escaping.
QString pathPart(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// Takes raw text and escapes it. Markup passed in would show as text, which is why cells with
// links are written out by hand.
QString cell(const QString &s)
{
    return QStringLiteral("<td>%1</td>").arg(htmlField(s));
}

// Writes into an object that the caller has opened and will close. The order here is the order in
// the output; the subscribers and the history are not part of it.
void alertMembers(JsonWriter &w, const Alert &a)
{
    w.member("id", a.id);
    w.member("router", a.router);
    w.member("cause", a.cause);
    w.member("state", a.state);
    w.member("subscribers", a.subscribers);
    w.member("first_run", a.firstRun);
    w.member("last_run", a.lastRun);
    w.member("opened", a.opened);
    w.member("updated", a.updated);
    // textMember() writes null for an empty text, so an alert that is still open has null here and
    // not "".
    w.textMember("closed", a.closed);
    w.textMember("closed_by", a.closedBy);
    w.textMember("note", a.note);
    w.textsMember("evidence", a.evidence);
}

} // namespace

QString alertsBody(const QList<Alert> &alerts, bool admin)
{
    QString s = QStringLiteral("<h1>Alerts</h1>");
    if (admin)
        s += QStringLiteral("<p><a href=\"/settings\">Notification settings</a>: who hears of "
                            "an alert, by mail and webhook.</p>");
    if (alerts.isEmpty())
        return s + QStringLiteral("<p>No alert: no router is suspect.</p>");
    s += QStringLiteral("<table class=\"alerts-list\"><tr><th>Alert</th><th>Router</th>"
                        "<th>Cause</th><th>State</th><th>Subscribers</th><th>First run</th>"
                        "<th>Last run</th><th>Updated</th></tr>");
    for (const Alert &a : alerts) {
        s += QStringLiteral("<tr class=\"%1\"><td><a href=\"/alerts?id=%2\">#%2</a></td>")
                 .arg(a.state == u"open" ? QStringLiteral("open") : QStringLiteral("closed"))
                 .arg(a.id);
        // Both texts go in through one arg() call, which replaces the markers in a single pass. In
        // chained calls, the "%2F" of an encoded router would be taken for the marker %2.
        s += QStringLiteral("<td><a href=\"/router/%1\">%2</a></td>")
                 .arg(pathPart(a.router), htmlField(a.router));
        s += cell(causeText(a.cause)) + cell(a.state) + cell(QString::number(a.subscribers)) +
             cell(a.firstRun) + cell(a.lastRun) + cell(a.updated) + QStringLiteral("</tr>");
    }
    return s + QStringLiteral("</table>");
}

QString alertBody(const Alert &a, bool admin, const QString &csrf)
{
    QString s = QStringLiteral("<h1>Alert #%1: %2 at <a href=\"/router/%3\">%4</a></h1>")
                    .arg(a.id)
                    .arg(htmlField(causeText(a.cause)), pathPart(a.router), htmlField(a.router));
    s += QStringLiteral("<p>State: <strong>%1</strong>. Opened %2, updated %3")
             .arg(htmlField(a.state), htmlField(a.opened), htmlField(a.updated));
    // An empty closedBy means that no person closed the alert, and the page then names the runs.
    // An empty actor in the history below is worded the same way.
    if (!a.closed.isEmpty())
        s += QStringLiteral(", closed %1 by %2")
                 .arg(htmlField(a.closed),
                      a.closedBy.isEmpty() ? QStringLiteral("the runs") : htmlField(a.closedBy));
    s += QStringLiteral(". Runs from %1 to %2; %3 subscribers.</p>")
             .arg(htmlField(a.firstRun), htmlField(a.lastRun))
             .arg(a.subscribers);
    if (!a.note.isEmpty())
        s += QStringLiteral("<p>Note: %1</p>").arg(htmlField(a.note));
    s += QStringLiteral("<h2>Evidence</h2><ul>");
    for (const QString &e : a.evidence)
        s += QStringLiteral("<li>%1</li>").arg(htmlField(e));
    s += QStringLiteral("</ul><h2>Subscribers affected</h2><table><tr><th>Subscriber</th>");
    // Chooses the headings here and the cells in the loop below, which must match: a loss alert
    // has five columns, a latency alert six.
    const bool loss = a.cause == u"loss";
    s += loss ? QStringLiteral("<th>Runs across it</th><th>With loss starting there</th>")
              : QStringLiteral("<th>Runs</th><th>Added latency now (ms)</th><th>Before (ms)</th>");
    s += QStringLiteral("<th>First run</th><th>Last run</th></tr>");
    // A missing figure shows as "-", so that it can't be mistaken for a measured 0.
    const auto ms = [](const std::optional<double> &v) {
        return v ? figure(*v) : QStringLiteral("-");
    };
    // Without a run number above 0 there is no page to link to, and the row says that the
    // subscriber was removed; the counts and times are still shown.
    for (const AlertSubscriber &p : a.parts) {
        // A subscriber's page is named by any of their runs' numbers, never their details.
        s += p.lastRunId > 0
                 ? QStringLiteral("<tr><td><a href=\"/subscriber/%1\">%2</a></td>")
                       .arg(p.lastRunId)
                       .arg(htmlField(p.subscriber))
                 : QStringLiteral("<tr>") + cell(QStringLiteral("(removed from the store)"));
        s += cell(QString::number(p.runs)) + (loss ? cell(QString::number(p.lossRuns))
                                                   : cell(ms(p.windowMs)) + cell(ms(p.baselineMs)));
        s += cell(p.firstRun);
        // The link needs the run's key, while the reader sees lastRun; without a key the same text
        // stands there unlinked.
        s += p.lastRunKey.isEmpty() ? cell(p.lastRun)
                                    : QStringLiteral("<td><a href=\"/run/%1\">%2</a></td>")
                                          .arg(pathPart(p.lastRunKey), htmlField(p.lastRun));
        s += QStringLiteral("</tr>");
    }
    s += QStringLiteral("</table><h2>History</h2><table><tr><th>When</th><th>Event</th>"
                        "<th>By</th><th>What changed</th></tr>");
    for (const AlertEvent &e : a.history)
        s += QStringLiteral("<tr>") + cell(e.at) + cell(e.kind) +
             cell(e.actor.isEmpty() ? QStringLiteral("the runs") : e.actor) + cell(e.what) +
             QStringLiteral("</tr>");
    s += QStringLiteral("</table>");
    // The form appears for an admin while the alert is open, and it is the one place where csrf is
    // used. The browser enforces "required" and "maxlength", not the code here.
    if (admin && a.state == u"open")
        s += QStringLiteral("<h2>Close</h2><form method=\"post\" action=\"/alerts/%1/close\">"
                            "<input type=\"hidden\" name=\"csrf\" value=\"%2\">"
                            "<label>Note <input name=\"note\" size=\"60\" required "
                            "maxlength=\"500\"></label> <button>Close the alert</button></form>")
                 .arg(a.id)
                 .arg(htmlText(csrf));
    return s;
}

QString notifySettingsBody(const NotifySettings &n, const QString &csrf)
{
    // Escapes the value alone. Label and hint go into the page as they are, so they have to be
    // fixed texts and not stored or typed ones.
    const auto field = [](const char *name, const QString &label, const QString &value,
                          const QString &hint) {
        return QStringLiteral("<p><label>%1<br><input name=\"%2\" value=\"%3\" size=\"60\">"
                              "</label><br><small>%4</small></p>")
            .arg(label, QString::fromLatin1(name), htmlText(value), hint);
    };
    QString s = QStringLiteral("<h1>Notifications</h1><form method=\"post\" "
                               "action=\"/settings\">"
                               "<input type=\"hidden\" name=\"csrf\" value=\"%1\">")
                    .arg(htmlText(csrf));
    s += QStringLiteral("<h2>E-mail over SMTPS</h2>");
    s += field("mail_to", QStringLiteral("To"), n.mailTo.join(QStringLiteral(", ")),
               QStringLiteral("addresses separated by commas; empty: no mail"));
    s += field("mail_from", QStringLiteral("From"), n.mailFrom, QString());
    s += field("smtps_url", QStringLiteral("Mail server"), n.smtpsUrl,
               QStringLiteral("smtps://HOST[:PORT]; its certificate is verified"));
    s += field("login_file", QStringLiteral("Login file"), n.loginFile,
               QStringLiteral("a file on the desk's server whose first line is USER:PASSWORD"));
    s += QStringLiteral("<h2>Webhook</h2>");
    s += field("webhook_url", QStringLiteral("URL"), n.webhookUrl,
               QStringLiteral("https://...; each alert is POSTed as JSON"));
    // The secret itself is not written into the page: the field's value is empty, and secretSet
    // just picks the sentence. An empty field therefore can't mean removal, which has a checkbox
    // of its own.
    s += QStringLiteral("<p><label>Shared secret<br><input type=\"password\" "
                        "name=\"webhook_secret\" value=\"\" size=\"60\" autocomplete=\"off\">"
                        "</label><br><small>%1 The body's HMAC-SHA256 under it is sent in the "
                        "X-NetworkTest-Signature header as sha256=HEX.</small></p>"
                        "<p><label><input type=\"checkbox\" name=\"clear_secret\" value=\"1\"> "
                        "Remove the secret</label></p>")
             .arg(n.secretSet ? QStringLiteral("A secret is set; leave empty to keep it.")
                              : QStringLiteral("No secret is set."));
    s += field("ca_bundle", QStringLiteral("Certificate authorities"), n.caBundle,
               QStringLiteral("a PEM file for a provider's own CA; empty: the system's"));
    return s + QStringLiteral("<p><button>Save</button></p></form>");
}

// An empty list gives {"alerts":[]}, so a reader finds the array in either case.
QByteArray alertsJson(const QList<Alert> &alerts)
{
    JsonWriter w;
    w.begin('{');
    w.key("alerts");
    w.begin('[');
    for (const Alert &a : alerts) {
        w.begin('{');
        alertMembers(w, a);
        w.end('}');
    }
    w.end(']');
    w.end('}');
    return w.out;
}

// Puts the event beside the alert as two objects. kind, at and what come from the caller and are
// not looked up in the alert's history.
QByteArray alertEventJson(const Alert &a, const QString &kind, const QString &at,
                          const QString &what)
{
    JsonWriter w;
    w.begin('{');
    w.key("event");
    w.begin('{');
    w.member("kind", kind);
    w.member("at", at);
    w.member("what", what);
    w.end('}');
    w.key("alert");
    w.begin('{');
    alertMembers(w, a);
    w.end('}');
    w.end('}');
    return w.out;
}

// The number goes in first and the texts together after it, so a percent sign in the router's name
// isn't read as a marker.
QString alertMailSubject(const Alert &a, const QString &kind)
{
    return QStringLiteral("[Network TEST] alert #%1 %2: %3 at %4")
        .arg(a.id)
        .arg(kind, causeText(a.cause), visibleText(a.router));
}

QString alertMailText(const Alert &a, const QString &kind, const QString &at, const QString &what)
{
    QString s = QStringLiteral("Alert #%1 %2 at %3: %4 at %5.\n%6\n\n")
                    .arg(a.id)
                    .arg(kind, at, causeText(a.cause), a.router, what);
    s += QStringLiteral("State: %1. %2 subscribers; runs from %3 to %4.\n\n")
             .arg(a.state)
             .arg(a.subscribers)
             .arg(a.firstRun, a.lastRun);
    for (const QString &e : a.evidence)
        s += QStringLiteral("- %1\n").arg(e);
    // Runs once over the finished mail, so the values put in above are covered together. Keep is
    // needed because the text has line breaks of its own.
    return visibleText(s, LineBreaks::Keep);
}

} // namespace nt::reader
