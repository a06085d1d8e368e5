#pragma once

// The outage alerts as the desk shows them (HTML bodies for render::deskPage), as the
// API and the webhook carry them (JSON), and as the alert mail says them. No secret is
// ever written: the settings show only whether the webhook's secret is set.

#include "reader/store/alert_view.h"

#include <QByteArray>
#include <QString>

namespace nt::reader {

// The list: open alerts, then recent closed ones, each linking to its page; for an
// admin, a link to the notification settings.
QString alertsBody(const QList<Alert> &alerts, bool admin);
// One alert: its evidence, subscribers (linking to their pages and newest runs),
// history, and for an admin the form that closes it with a note.
QString alertBody(const Alert &alert, bool admin, const QString &csrf);
QString notifySettingsBody(const NotifySettings &settings, const QString &csrf);

// GET /api/alerts: {"alerts":[{"id","router","cause","state","subscribers","first_run",
// "last_run","opened","updated","closed","closed_by","note","evidence"}]}.
QByteArray alertsJson(const QList<Alert> &alerts);
// The webhook's body: {"event":{"kind","at","what"},"alert":{...as above}}.
QByteArray alertEventJson(const Alert &alert, const QString &kind, const QString &at,
                          const QString &what);
QString alertMailSubject(const Alert &alert, const QString &kind);
QString alertMailText(const Alert &alert, const QString &kind, const QString &at,
                      const QString &what);

} // namespace nt::reader
