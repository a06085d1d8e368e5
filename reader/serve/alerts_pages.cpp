// The Alerts page, an admin's close with a note, the notification settings, /api/alerts
// and the header's count.

#include "reader/render/render_alerts.h"
#include "reader/serve/frame.h"
#include "reader/serve/pages.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"

#include <QRegularExpression>

namespace nt::reader::serve {

namespace {

// Serves the alert list, a single alert, its closing, the notification settings and the alerts as
// JSON. The reading handlers fetch from the store, answer 503 through refusal when that fails, and
// hand the result to a render function. The two that change something check the form before the
// store is touched, write an audit line, and end in a redirect, so that reloading the page it
// leads to does not send the form again. The list page and the API pass the same kListed to the
// store.
constexpr int kListed = 100; // open alerts first, then the most recently changed closed

QString now()
{
    return desk::tableTime(QDateTime::currentDateTimeUtc());
}

// Folds every unusable id into 0, which callers test before asking the store: "17" gives 17, while
// "", "12x", "-3" and a number too large for 64 bits give 0.
std::int64_t alertId(const QString &text)
{
    bool ok = false;
    const std::int64_t id = text.toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

} // namespace

DeskReply alertsPage(Store &store, const DeskRequest &request)
{
    const DeskFrame frame = frameFor(store, request, QStringLiteral("alerts"));
    // The mere presence of id chooses the single alert, so "?id=" with nothing after it is a 404
    // and not the list.
    if (request.query.contains(QStringLiteral("id"))) {
        const std::int64_t id = alertId(request.query.value(QStringLiteral("id")));
        Alert a;
        bool found = false;
        // An id of 0 stops here without a store call, so id == 0 tells a bad id (404) from a
        // failed read (503). A read that worked but met no row is told by found.
        if (id == 0 || !store.alert(id, &a, &found))
            return refusal(store, request, id == 0 ? 404 : 503,
                           id == 0 ? QStringLiteral("There is no such alert.")
                                   : QStringLiteral("The alert cannot be read now."));
        if (!found)
            return refusal(store, request, 404, QStringLiteral("There is no such alert."));
        return pageReply(frame, QStringLiteral("Alert #%1").arg(id),
                         alertBody(a, request.admin, request.csrf));
    }
    QList<Alert> alerts;
    if (!store.alerts(&alerts, kListed))
        return refusal(store, request, 503, QStringLiteral("The alerts cannot be read now."));
    return pageReply(frame, QStringLiteral("Alerts"), alertsBody(alerts, request.admin));
}

DeskReply closeAlert(Store &store, const DeskRequest &request)
{
    const std::int64_t id = alertId(request.pathArgs.value(0));
    // Trimmed before the cut, so spaces around the note do not use up the 500 characters, and a
    // note of spaces alone counts as empty.
    const QString note = request.form.value(QStringLiteral("note")).trimmed().left(500);
    if (id == 0)
        return refusal(store, request, 404, QStringLiteral("There is no such alert."));
    if (note.isEmpty())
        return refusal(store, request, 400,
                       QStringLiteral("Say in a note why the alert is closed."));
    bool closed = false;
    if (!store.closeAlert(id, request.user, note, now(), &closed) ||
        !audit(store, request, QStringLiteral("close alert"), QStringLiteral("alert #%1").arg(id)))
        return refusal(store, request, 503, QStringLiteral("The alert cannot be closed now."));
    // The store call worked but reported that it closed nothing: a conflict with the alert's
    // state, not a store failure.
    if (!closed)
        return refusal(store, request, 409, QStringLiteral("The alert is not open."));
    return redirectTo("/alerts?id=" + QByteArray::number(qlonglong(id)));
}

DeskReply settingsPage(Store &store, const DeskRequest &request)
{
    NotifySettings n;
    if (!store.notifySettings(&n))
        return refusal(store, request, 503, QStringLiteral("The settings cannot be read now."));
    DeskFrame frame = frameFor(store, request, QStringLiteral("settings"));
    // Only the parameter's presence counts; saveSettings redirects here with it.
    if (request.query.contains(QStringLiteral("saved")))
        frame.notice = QStringLiteral("Saved.");
    return pageReply(frame, QStringLiteral("Notifications"), notifySettingsBody(n, request.csrf));
}

DeskReply saveSettings(Store &store, const DeskRequest &request)
{
    const auto field = [&](const char *name) {
        return request.form.value(QString::fromLatin1(name)).trimmed();
    };
    NotifySettings n;
    // A run of separators is one split, and SkipEmptyParts drops what a leading or trailing one
    // leaves: "a@x, b@x;" gives two addresses, an empty field gives none.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    n.mailTo = field("mail_to").split(separators, Qt::SkipEmptyParts);
    n.mailFrom = field("mail_from");
    n.smtpsUrl = field("smtps_url");
    n.loginFile = field("login_file");
    n.webhookUrl = field("webhook_url");
    n.caBundle = field("ca_bundle");
    // The secret is never shown back: an empty field keeps the one set.
    n.webhookSecret = request.form.value(QStringLiteral("webhook_secret"));
    const bool clear = !field("clear_secret").isEmpty();
    // Tells the store whether webhookSecret is to be written. Clearing counts as setting an empty
    // one, and wins over a secret typed in the same form.
    const bool setSecret = clear || !n.webhookSecret.isEmpty();
    if (clear)
        n.webhookSecret.clear();
    QString wrong;
    // Empty addresses pass, since mail and webhook are both optional. Only the first rule broken
    // in this chain is told, and a bad recipient below replaces its message.
    if (!n.smtpsUrl.isEmpty() && !n.smtpsUrl.startsWith(QStringLiteral("smtps://")))
        wrong = QStringLiteral("The mail server's address starts with smtps://.");
    else if (!n.webhookUrl.isEmpty() && !n.webhookUrl.startsWith(QStringLiteral("https://")))
        wrong = QStringLiteral("The webhook's address starts with https://.");
    else if (!n.mailTo.isEmpty() && (n.smtpsUrl.isEmpty() || n.loginFile.isEmpty()))
        wrong = QStringLiteral("Mail needs the mail server and the login file.");
    for (const QString &to : n.mailTo) {
        if (!to.contains(u'@') || to.contains(u'<') || to.contains(u'>'))
            wrong = QStringLiteral("Each address to mail is NAME@DOMAIN.");
    }
    if (!wrong.isEmpty())
        return refusal(store, request, 400, wrong);
    if (!store.saveNotifySettings(n, setSecret) ||
        !audit(store, request, QStringLiteral("notification settings"),
               setSecret ? QStringLiteral("webhook secret changed") : QString()))
        return refusal(store, request, 503, QStringLiteral("The settings cannot be saved now."));
    return redirectTo("/settings?saved=1");
}

DeskReply apiAlerts(Store &store, const DeskRequest &request)
{
    QList<Alert> alerts;
    if (!store.alerts(&alerts, kListed))
        return refusal(store, request, 503, QStringLiteral("The alerts cannot be read now."));
    return jsonReply(alertsJson(alerts));
}

// A negative count from the store becomes 0, so the page header never shows one.
int openAlertCount(Store &store)
{
    return std::max(0, store.openAlertCount());
}

} // namespace nt::reader::serve
