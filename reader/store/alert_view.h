#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace nt::reader {

// A subscriber an alert stands on.
struct AlertSubscriber {
    QString subscriber; // the store's subscriber key (the e-mail, else "#" and the ID);
                        // empty when their runs were removed since
    int runs = 0, lossRuns = 0;
    std::optional<double> windowMs, baselineMs;
    QString firstRun, lastRun;  // start times as written
    std::int64_t lastRunId = 0; // their newest run in the window; 0 when removed since
    QString lastRunKey;         // for the run's page
};

struct AlertEvent {
    std::int64_t id = 0;
    QString at, kind; // kind: opened, updated, closed
    QString actor;    // the admin; empty: the runs
    QString what;
};

// An outage alert as the desk shows it. Times are UTC as YYYY-MM-DDTHH:MM:SSZ.
struct Alert {
    std::int64_t id = 0;
    QString router, cause, state; // cause: loss | latency; state: open | closed
    QString opened, updated, closed, closedBy, note;
    QString firstRun, lastRun; // runs' start times as written
    int subscribers = 0;
    QStringList evidence;
    QList<AlertSubscriber> parts; // filled by alert(), not by alerts()
    QList<AlertEvent> history;    // the same
};

// What one detection pass changed.
struct AlertChange {
    std::int64_t alertId = 0, eventId = 0;
    QString kind; // opened, updated, closed
};

// The notifications an admin set on the desk. The webhook's secret is written, never
// shown: pages read secretSet only.
struct NotifySettings {
    QStringList mailTo;
    QString mailFrom;
    QString smtpsUrl;  // smtps://HOST[:PORT]
    QString loginFile; // USER:PASSWORD on its first line, as fetch reads a mailbox login
    QString webhookUrl;
    QString caBundle;      // a PEM file of a provider's own CA; empty: the system's
    QString webhookSecret; // filled only for the sender
    bool secretSet = false;

    bool mail() const { return !mailTo.isEmpty() && !smtpsUrl.isEmpty(); }
    bool webhook() const { return !webhookUrl.isEmpty(); }
};

// A notification to send: the event it tells of, on one channel.
struct OutboxItem {
    std::int64_t id = 0, eventId = 0, alertId = 0;
    QString channel; // mail | webhook
    int attempts = 0;
    QString eventKind, eventAt, eventWhat;
};

} // namespace nt::reader
