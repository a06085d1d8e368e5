#pragma once

#include "reader/judge/outage_rule.h"
#include "reader/model/model.h"
#include "reader/store/alert_view.h"
#include "reader/store/database.h"
#include "reader/store/desk_view.h"
#include "reader/store/fleet_view.h"
#include "reader/store/history_view.h"
#include "reader/store/hop_view.h"

#include <QHash>
#include <QString>

#include <memory>

namespace nt::reader {

struct FleetPeriod;

// How far a mailbox has been read: every message up to lastUid, while the mailbox
// keeps its uidvalidity.
struct MailboxMark {
    QString mailbox; // imaps://HOST:PORT/NAME, never a login
    std::int64_t uidvalidity = 0;
    std::int64_t lastUid = 0;
};

// A message of a mailbox that gave no run, kept until a person has handled it.
struct SkippedMessage {
    QString mailbox; // as MailboxMark::mailbox
    std::int64_t uidvalidity = 0;
    std::int64_t uid = 0;
    QString from, subject, sent, why; // sent: the Date header as written
    QString messageId;                // the Message-ID header as written
    QString folder;                   // where fetch moved it; empty: still in the mailbox
    QString skippedAt, handledAt;     // UTC YYYY-MM-DDTHH:MM:SSZ; handledAt empty: waits
};

// A stored run as a page is made of it: its report text read again.
struct StoredRun {
    std::int64_t id = 0;
    QString key, sourcePath;
    int firstLine = 0, lastLine = 0;
    QString text;         // the run's lines; empty when it was stored without them
    bool hasText = false; // runs stored before the store kept texts have none
    MailCopy mail;
    QString subscriberKey;
};

// The store of many runs: an SQLite file (the default) or a PostgreSQL database,
// with one schema per engine (reader/store/schema_*.sql) brought to this program's
// version when opened. Every query is the same text on both engines.
class Store {
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // target: a file name, or a PostgreSQL URI (postgresql://... or postgres://...).
    // An SQLite file is created when missing only when create is set.
    static bool isPostgres(const QString &target);
    // The target as messages name it: a password in a URI (which open() refuses)
    // shown as "***".
    static QString shownTarget(const QString &target);
    bool open(const QString &target, bool create);
    QString error() const { return m_error; }
    Engine engine() const { return m_db->engine(); }
    int schemaVersion() const { return m_version; }
    // The connection itself, for the queries that live beside the store's own
    // (desk_store.h).
    Database &database() { return *m_db; }

    // Stores every run whose key is not stored yet, in one transaction, and moves the
    // mailbox's mark with it when given: a message counts as read exactly when its
    // runs are stored. A lock conflict with another desk's transaction is tried again.
    // *added: the runs that were new.
    // The messages that gave no run are kept with the mark (one row each, never twice).
    bool add(const QList<Run> &runs, int *added, const MailboxMark *mark = nullptr,
             const QList<SkippedMessage> &skipped = {});

    // The same, one run at a time inside a transaction of the caller's.
    bool begin();
    bool add(const Run &run, bool *added);
    bool commit();

    // The mailbox's mark; uidvalidity 0 when it was never read.
    bool mailboxMark(const QString &mailbox, MailboxMark *out);

    // The skipped messages that wait for a person (every one with all), the oldest
    // first; of one mailbox when mailbox is not empty.
    bool skippedMessages(const QString &mailbox, bool all, QList<SkippedMessage> *out);
    // Marks the waiting message of that UID handled now; *found: how many waited
    // under it (several mailboxes or UIDVALIDITYs: none is marked, the caller asks).
    bool markHandled(const QString &mailbox, std::int64_t uid, QList<SkippedMessage> *found);

    // Router addresses across the stored runs, the likeliest fault first, and the
    // places where loss starts, the most runs first: of the runs that started at
    // `since` or later (as fleet() takes it), every stored run when it is empty.
    // *runs: how many runs that is. Hop 1, each subscriber's own home router, only
    // `withHome`: there are as many of them as subscribers, and none is the provider's.
    bool hops(QList<HopSummary> *out, QList<LossPlace> *places, const QString &since = {},
              int *runs = nullptr, bool withHome = false);

    // The fleet's tables for the runs that started at `since` (YYYY-MM-DD, or
    // YYYY-MM-DD HH:MM:SS) or later, compared with the start time as written; every
    // stored run when it is empty.
    // `until` (a day, or empty): the runs that started before it only.
    bool fleet(const QString &since, Fleet *out, const QString &until = {});

    int runCount();

    // The run whose key is `prefix` or starts with it. *matches: how many runs do (0, 1,
    // or 2 for more); *out is filled when exactly one does.
    bool runByKey(const QString &prefix, StoredRun *out, int *matches);

    // Every subscriber with a run that `text` names: as an e-mail (any case), a
    // subscriber ID, a phone number (any spacing; +421 for a leading 0), the words of a
    // name (without diacritics or case), a public address, or a run key's beginning;
    // each with all of its runs in time order. Each is an index lookup. At most `limit`
    // subscribers, *more set when there are others.
    bool find(const QString &text, QList<SubscriberHistory> *out, int limit = kFindLimit,
              bool *more = nullptr);
    static constexpr int kFindLimit = 20;
    // One subscriber's runs in time order.
    bool history(const QString &subscriberKey, SubscriberHistory *out);

    // The desk's questions (desk_view.h). The runs newest first, as stored, a page of
    // filter.limit at a time.
    bool inbox(const InboxFilter &filter, Inbox *out);
    // Adds a mark to a run (never replaces one); *out: the mark as kept.
    bool markRun(std::int64_t runId, const QString &user, const QString &note, RunMark *out);
    bool runMarks(std::int64_t runId, QList<RunMark> *out);
    // The subscriber that one of their runs' numbers names; no runs when none does.
    bool subscriber(SubscriberRef ref, SubscriberHistory *out);
    // The other subscribers behind each access router of this subscriber's runs, in the
    // days around them.
    bool neighbours(const SubscriberHistory &h, QList<Neighbourhood> *out);
    // Every subscriber whose runs crossed the address, and loss starting there.
    bool router(const QString &address, RouterView *out);
    // The subscribers whose runs crossed the address (the newest runs first), each with
    // its history, at most `limit`.
    bool crossing(const QString &address, QList<SubscriberHistory> *out, int limit = kFindLimit,
                  bool *more = nullptr);
    // Outages (store_alerts.cpp). Reads the runs of the window that ends at the newest
    // stored run's start time, judges them by the outage rules, and opens one alert per
    // router and cause (never two, also with several desks on one PostgreSQL), updates
    // it, or closes it when the window's runs through the router are sound again; each
    // change is an event, and a notification is queued for each channel set. `now`:
    // UTC as YYYY-MM-DDTHH:MM:SSZ, for the alerts' times.
    bool detectOutages(const QString &now, QList<AlertChange> *changes = nullptr,
                       const outage::Rules &rules = {});
    // Open alerts, then the most recently updated closed ones; at most limit.
    bool alerts(QList<Alert> *out, int limit = 100);
    // One alert with its subscribers and history; *found false when there is none.
    bool alert(std::int64_t id, Alert *out, bool *found);
    int openAlertCount();
    // An admin closes an open alert with a note; *closed false when it was not open.
    bool closeAlert(std::int64_t id, const QString &by, const QString &note, const QString &now,
                    bool *closed);

    // Notification settings; the webhook's secret only withSecret (for the sender).
    bool notifySettings(NotifySettings *out, bool withSecret = false);
    // Saves every setting; the secret only when setSecret (an empty one removes it).
    bool saveNotifySettings(const NotifySettings &settings, bool setSecret);
    // Takes the next notification due at `now` and holds it until `until`: another
    // sender skips it meanwhile, and a sender that dies leaves it to be tried again.
    bool claimNotification(const QString &now, const QString &until, OutboxItem *out, bool *found);
    bool notificationSent(std::int64_t id, const QString &now);
    bool notificationFailed(std::int64_t id, const QString &nextAttempt, const QString &why);
    // Notifications not delivered yet.
    int pendingNotifications();

private:
    bool migrate();
    bool judgeOutages(const QString &now, const outage::Rules &rules, QList<AlertChange> *changes);
    bool queueNotifications(std::int64_t eventId, const QString &now);
    bool fillSearchKeys();
    bool insert(const QList<const Run *> &runs, QList<bool> *added);
    bool setMark(const MailboxMark &mark);
    bool insertSkipped(const QList<SkippedMessage> &skipped);
    bool lossStarts(FleetPeriod &p, Fleet *out);
    bool accessRouters(FleetPeriod &p, Fleet *out);
    bool worstLines(FleetPeriod &p, Fleet *out);
    bool fail(const QString &what);
    // A statement run on a few dozen runs' numbers at a time ("head WHERE run_id IN (...)
    // tail"): each a lookup of the table's key, whatever the statistics say of a join.
    bool byRunIds(const QList<std::int64_t> &ids, const QByteArray &head, const QByteArray &tail,
                  const SqlRowHandler &onRow, qsizetype perStatement = 64);
    static constexpr qsizetype kRunsPerDeskStatement = 256;
    // The histories of the subscribers, at most limit (*more set when there were more).
    bool histories(QStringList subscriberKeys, int limit, QList<SubscriberHistory> *out,
                   bool *more);
    bool subscriberRefs(const QStringList &subscriberKeys, QHash<QString, SubscriberRef> *out);

    std::unique_ptr<Database> m_db;
    QString m_error;
    int m_version = 0;
};

} // namespace nt::reader
