// Outage alerts: the window's runs read through the start-time index, judged by the
// outage rules, and the alerts opened, updated and closed with their history, in one
// transaction that one desk at a time takes.

#include "reader/store/store.h"

#include "reader/judge/verdict_codes.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <cmath>

namespace nt::reader {

namespace {

// Serialises detection between desks on one PostgreSQL store.
constexpr std::int64_t kAlertLock = 0x4e54414c54; // "NTALT"

// Start times are written without a zone; they are compared as written, so they are
// read and written back as if UTC.
std::int64_t secondsOf(const QString &start)
{
    // Nineteen characters reach to the seconds; a fraction or anything else after them is dropped.
    QDateTime t = QDateTime::fromString(start.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Relabels the same clock digits as UTC instead of converting them, so the PC's own zone does
    // not shift them and startText gives them back unchanged.
    t.setTimeSpec(Qt::UTC);
    // A text that cannot be read counts as 0, far before any window.
    return t.isValid() ? t.toSecsSinceEpoch() : 0;
}

// The inverse of secondsOf. The fixed width lets SQL and std::max compare start times as plain
// text, in time order.
QString startText(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The window's runs and what the rules read of them.
struct Samples {
    // First the window's runs; judgeOutages later appends older samples for the baseline to the
    // same list.
    QList<outage::RunSample> runs;
    // Holds positions in runs, not pointers, because the list may move its elements when it grows.
    QHash<std::int64_t, qsizetype> byId;
    QHash<std::int64_t, QString> startOf; // as written
};

// Goes after a query whose detail table is named x and takes two values, the window's start and
// end. They are bound before the value of any condition added behind it. The start itself is
// outside the window, the end inside.
constexpr const char *kInWindow = " JOIN run r ON r.run_id = x.run_id WHERE r.start_time > ? AND "
                                  "r.start_time <= ?";

// Rounded to one decimal, 12.34 giving "12.3"; a dash stands for no value.
QString ms(const std::optional<double> &v)
{
    return v ? QString::number(std::round(*v * 10) / 10) : QStringLiteral("-");
}

QString partsWhat(const outage::Suspect &s)
{
    return QStringLiteral("%1 subscribers, %2 of %3 runs with loss starting there, last run %4")
        .arg(s.subscribers)
        .arg(s.lossRuns)
        .arg(s.runs)
        .arg(startText(s.lastRun));
}

} // namespace

// Judges the window in one transaction and retries the whole of it on a conflict, up to five
// attempts. changes may be null; it is replaced only once the commit has succeeded, so a caller
// never hears of alerts that were rolled back.
bool Store::detectOutages(const QString &now, QList<AlertChange> *changes,
                          const outage::Rules &rules)
{
    for (int attempt = 1;; ++attempt) {
        QList<AlertChange> made;
        // On PostgreSQL a second desk waits at the advisory lock until the first one's transaction
        // ends, which releases it, so both cannot judge the same open alerts at once. Other
        // engines skip the lock.
        const bool ok = m_db->begin() &&
                        (m_db->engine() != Engine::Postgres ||
                         m_db->run("SELECT pg_advisory_xact_lock(?)", {kAlertLock})) &&
                        judgeOutages(now, rules, &made) && m_db->commit();
        if (ok) {
            if (changes)
                *changes = made;
            return true;
        }
        const bool again = m_db->conflict() && attempt < 5;
        m_db->rollback();
        if (!again)
            return fail(QStringLiteral("cannot judge outages"));
    }
}

// Reads the window, then the earlier runs for the baseline, then the open and closed alerts; after
// that it closes what is sound again and only then updates or opens alerts for the suspects. It
// has to run inside detectOutages' transaction, because a failure part way leaves rows that only
// the rollback removes.
bool Store::judgeOutages(const QString &now, const outage::Rules &rules,
                         QList<AlertChange> *changes)
{
    // The window ends at the newest run, but not at one from a PC whose clock runs days
    // ahead: that would hide every true run from the rules until it is removed. Start
    // times are the PCs' local times, so a day more than now is allowed.
    const QDateTime wall = QDateTime::fromString(now, Qt::ISODate);
    // With now at 2024-05-10T12:00:00Z the limit is "2024-05-11 12:00:00". If now cannot be read,
    // "9999" sorts after any start time of a four-digit year below it, so no run is left out.
    const QString latest =
        wall.isValid() ? startText(wall.toSecsSinceEpoch() + 86400) : QStringLiteral("9999");
    QString newest;
    // MAX over no rows still returns one row, holding NULL.
    if (!m_db->run("SELECT MAX(start_time) FROM run WHERE start_time <= ?", {latest},
                   [&](const SqlRow &r) { newest = r.isNull(0) ? QString() : r.text(0); }))
        return false;
    // Without runs there is nothing to judge, and open alerts stay open.
    if (newest.isEmpty())
        return true;
    const std::int64_t end = secondsOf(newest);
    // With a window of 3600 seconds and the newest run at 14:00:00, runs after 13:00:00 up to and
    // including 14:00:00 are read.
    const QList<SqlValue> window = {startText(end - rules.windowSeconds), newest};
    Samples s;
    bool ok = m_db->run("SELECT run_id, COALESCE(subscriber_key, email), start_time, "
                        "access_address FROM run WHERE start_time > ? AND start_time <= ?",
                        window, [&](const SqlRow &r) {
                            outage::RunSample x;
                            x.runId = r.integer(0);
                            x.subscriber = r.text(1);
                            x.start = secondsOf(r.text(2));
                            x.accessRouter = r.isNull(3) ? QString() : r.text(3);
                            // The size before the append is the index the new sample will have.
                            s.byId.insert(x.runId, s.runs.size());
                            s.startOf.insert(x.runId, r.text(2));
                            s.runs << x;
                        });
    // Finds the sample that a detail row belongs to, or null if the first query did not return
    // that run; such rows are passed over. The pointer holds only until runs grows, so it must not
    // be kept.
    const auto sample = [&](const SqlRow &r) -> outage::RunSample * {
        const qsizetype k = s.byId.value(r.integer(0), -1);
        return k < 0 ? nullptr : &s.runs[k];
    };
    // The first loss verdict of each run: where its loss starts. A router that limits its
    // answers has an icmp_rate_limit verdict instead, and starts nothing.
    ok = ok && m_db->run(QByteArray("SELECT x.run_id, x.address, x.hop_number FROM verdict x") +
                             kInWindow +
                             " AND x.code = ? AND x.address IS NOT NULL ORDER BY "
                             "x.run_id, x.seq",
                         window + QList<SqlValue>{verdictKind(VerdictCode::LossFromHop).code},
                         [&](const SqlRow &r) {
                             outage::RunSample *x = sample(r);
                             // Rows come in seq order, so the first one sets the start and the
                             // later ones are ignored.
                             if (x && x->lossStart.isEmpty()) {
                                 x->lossStart = r.text(1);
                                 x->lossStartHop = int(r.integer(2));
                             }
                         });
    // The routers each run passed, for judging whether one of them is sound. The first hop and
    // hops without an address are left out.
    ok = ok && m_db->run(QByteArray("SELECT x.run_id, x.address FROM hop x") + kInWindow +
                             " AND x.hop_number > 1 AND x.address IS NOT NULL",
                         window, [&](const SqlRow &r) {
                             if (outage::RunSample *x = sample(r))
                                 x->crossed << r.text(1);
                         });
    // Shared with the baseline query below, so both measure the same thing: the larger of the two
    // directions, 65 for a run with 40 up and 65 down. Runs without either figure return no row
    // and keep addedLatencyMs empty.
    const QByteArray loaded = " AND x.label IN ('UP', 'DOWN') AND x.added_latency_ms IS NOT NULL";
    ok = ok && m_db->run(QByteArray("SELECT x.run_id, MAX(x.added_latency_ms) FROM throughput x") +
                             kInWindow + loaded + " GROUP BY x.run_id",
                         window, [&](const SqlRow &r) {
                             if (outage::RunSample *x = sample(r))
                                 x->addedLatencyMs = r.real(1);
                         });
    if (!ok)
        return false;
    // The weeks before, of the subscribers behind an access router with enough of them
    // measured: each through the index of one subscriber's runs by time.
    QHash<QString, QSet<QString>> measured;
    for (const outage::RunSample &x : s.runs) {
        // A set, so a subscriber with many runs counts once towards minSubscribers.
        if (x.addedLatencyMs && !x.accessRouter.isEmpty())
            measured[x.accessRouter].insert(x.subscriber);
    }
    // Ends exactly where the window begins: a run at that very second belongs here and not to the
    // window, so none is counted twice or lost between the two.
    const QList<SqlValue> before = {startText(end - rules.windowSeconds - rules.baselineSeconds),
                                    startText(end - rules.windowSeconds)};
    for (auto it = measured.cbegin(); ok && it != measured.cend(); ++it) {
        // Saves the queries for routers with too few subscribers measured in the window.
        if (it.value().size() < rules.minSubscribers)
            continue;
        for (const QString &who : it.value()) {
            // After a failed query ok stays false, and the remaining subscribers are skipped.
            ok = ok && m_db->run(QByteArray("SELECT r.start_time, MAX(x.added_latency_ms) FROM "
                                            "run r JOIN throughput x ON x.run_id = r.run_id "
                                            "WHERE r.subscriber_key = ? AND r.start_time > ? "
                                            "AND r.start_time <= ?") +
                                     loaded + " GROUP BY r.run_id, r.start_time",
                                 QList<SqlValue>{who} + before, [&](const SqlRow &r) {
                                     // A baseline sample has a subscriber, a start and a latency,
                                     // but no run id or router, and it is not entered in byId. Its
                                     // start, never later than the window's beginning, is what
                                     // sets it apart from the window's runs.
                                     outage::RunSample x;
                                     x.subscriber = who;
                                     x.start = secondsOf(r.text(0));
                                     x.addedLatencyMs = r.real(1);
                                     s.runs << x;
                                 });
        }
    }
    if (!ok)
        return false;

    // What the store holds of an open alert, enough to tell below whether a suspect brings
    // anything new.
    struct Open {
        std::int64_t id = 0;
        int subscribers = 0;
        QString lastRun, evidence;
    };
    QHash<QString, Open> open; // by cause and router
    ok = m_db->run("SELECT alert_id, cause, router, subscribers, last_run, evidence FROM alert "
                   "WHERE state = 'open'",
                   {}, [&](const SqlRow &r) {
                       // The key is the cause, a space and the router. closedUntil and the
                       // suspects build theirs the same way, or the lookups would miss.
                       open.insert(r.text(1) + u' ' + r.text(2),
                                   {r.integer(0), int(r.integer(3)), r.text(4), r.text(5)});
                   });
    // A closed alert stands until a newer run says otherwise: the runs it was closed on
    // (by an admin, or the sound runs that closed it) open nothing again.
    QHash<QString, QString> closedUntil;
    ok = ok && m_db->run("SELECT cause, router, MAX(last_run) FROM alert WHERE state = 'closed' "
                         "GROUP BY cause, router",
                         {}, [&](const SqlRow &r) {
                             // The newest run of all closed alerts with this cause and router.
                             // closeAlert leaves last_run alone, so for an alert closed by hand it
                             // is the last run the alert had seen.
                             closedUntil.insert(r.text(0) + u' ' + r.text(1), r.text(2));
                         });
    // Each event is notified but an update that adds no subscriber (a run more of the
    // same ones): the receivers hear of what changes the picture.
    const auto event = [&](std::int64_t alert, const QString &kind, const QString &what,
                           bool notify = true) {
        std::int64_t id = 0;
        // The new event's id is needed for its notifications, so it comes back from the insert.
        // The change is reported also when notify is false; the comma expression only makes the
        // append count as true.
        return m_db->run("INSERT INTO alert_event (alert_id, at, kind, what) VALUES (?, ?, ?, "
                         "?) RETURNING event_id",
                         {alert, now, kind, what}, [&](const SqlRow &r) { id = r.integer(0); }) &&
               (!notify || queueNotifications(id, now)) &&
               (changes->append({alert, id, kind}), true);
    };
    // Replaces the alert's subscribers as a whole, so those who no longer take part disappear. An
    // absent latency is stored as NULL.
    const auto setParts = [&](std::int64_t alert, const outage::Suspect &x) {
        bool done = m_db->run("DELETE FROM alert_subscriber WHERE alert_id = ?", {alert});
        for (const outage::SubscriberPart &p : x.parts) {
            const auto real = [](const std::optional<double> &v) {
                return v ? SqlValue(*v) : SqlValue();
            };
            done = done && m_db->run("INSERT INTO alert_subscriber (alert_id, last_run_id, runs, "
                                     "loss_runs, window_ms, baseline_ms, first_run, last_run) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                     {alert, p.lastRunId, std::int64_t(p.runs),
                                      std::int64_t(p.lossRuns), real(p.windowMs),
                                      real(p.baselineMs), startText(p.first), startText(p.last)});
        }
        return done;
    };
    // Open alerts whose router the newest runs say is sound again close first, also while
    // the window still holds the runs that opened them.
    for (auto it = open.begin(); ok && it != open.end();) {
        // Split at the first space: "loss R1" gives "loss" and "R1". This holds as long as a
        // cause's name contains no space.
        const qsizetype space = it.key().indexOf(u' ');
        const QString cause = it.key().left(space), router = it.key().mid(space + 1);
        const outage::Cause c = cause == u"loss" ? outage::Cause::Loss : outage::Cause::Latency;
        std::int64_t lastSound = 0;
        // Not sound yet, so the alert stays in open, where the suspects below can find and update
        // it.
        if (!outage::soundAgain(s.runs, end, router, c, rules, &lastSound)) {
            ++it;
            continue;
        }
        const QString what =
            c == outage::Cause::Loss
                ? QStringLiteral("runs crossed %1 without loss starting there, the newest at %2")
                      .arg(router, startText(lastSound))
                : QStringLiteral("the added latency of the subscribers behind %1 is back "
                                 "within %2 ms of their earlier runs")
                      .arg(router)
                      .arg(rules.latencyRiseMs);
        // The later of the two texts, so last_run never moves back: an alert last seen at 14:00
        // with a sound run at 13:50 keeps 14:00.
        const QString until = std::max(it->lastRun, startText(lastSound));
        ok = m_db->run("UPDATE alert SET state = 'closed', updated_at = ?, closed_at = ?, "
                       "last_run = ? WHERE alert_id = ?",
                       {now, now, until, it->id}) &&
             event(it->id, QStringLiteral("closed"), what);
        // The closed alerts were read before this one closed, so it is added by hand; otherwise
        // the loop over the suspects could reopen it at once from the same runs.
        closedUntil[it.key()] = std::max(closedUntil.value(it.key()), until);
        // erase returns the next entry, which is why the loop header does not advance the
        // iterator.
        it = open.erase(it);
    }
    // One round per suspected router and cause. It updates the open alert, passes over a suspect
    // that brings nothing newer than a closed one, or opens a new alert.
    for (const outage::Suspect &x : outage::suspects(s.runs, end, rules)) {
        if (!ok)
            break;
        const QString cause = outage::causeName(x.cause);
        const QString key = cause + u' ' + x.router;
        const QString evidence = x.evidence.join(u'\n');
        const QString what = x.cause == outage::Cause::Loss
                                 ? partsWhat(x)
                                 : QStringLiteral("%1 subscribers, median rise %2 ms, last run %3")
                                       .arg(x.subscribers)
                                       .arg(ms(x.riseMs), startText(x.lastRun));
        const auto known = open.constFind(key);
        if (known != open.cend()) {
            // Same number of subscribers, no newer run and the same evidence: nothing is written,
            // so judging the same runs again adds no event.
            if (known->subscribers == x.subscribers && known->lastRun >= startText(x.lastRun) &&
                known->evidence == evidence)
                continue;
            // The first run stays the one the alert opened on.
            ok = m_db->run("UPDATE alert SET updated_at = ?, last_run = ?, subscribers = ?, "
                           "evidence = ? WHERE alert_id = ?",
                           {now, startText(x.lastRun), std::int64_t(x.subscribers), evidence,
                            known->id}) &&
                 setParts(known->id, x) &&
                 event(known->id, QStringLiteral("updated"), what,
                       known->subscribers != x.subscribers);
            // A failed update leaves ok false, and the check at the top of the next round ends the
            // loop.
            continue;
        }
        // An equal time is not newer: closed until 14:00:00, a suspect whose lastStart is 14:00:00
        // opens nothing, while one at 14:00:01 can.
        if (closedUntil.contains(key) && closedUntil.value(key) >= startText(x.lastStart))
            continue;
        std::int64_t id = 0;
        // At most one open alert may exist per router and cause. If one is already there, the
        // insert does nothing and returns no row, so id stays 0.
        ok = m_db->run("INSERT INTO alert (router, cause, state, opened_at, updated_at, "
                       "first_run, last_run, subscribers, evidence) VALUES (?, ?, 'open', ?, "
                       "?, ?, ?, ?, ?) ON CONFLICT (router, cause) WHERE state = 'open' DO "
                       "NOTHING RETURNING alert_id",
                       {x.router, cause, now, now, startText(x.firstRun), startText(x.lastRun),
                        std::int64_t(x.subscribers), evidence},
                       [&](const SqlRow &r) { id = r.integer(0); });
        // With id 0 no alert was opened here, so there are no subscribers to store and nothing to
        // announce, and this is not a failure.
        if (ok && id != 0)
            ok = setParts(id, x) && event(id, QStringLiteral("opened"), what);
    }
    return ok;
}

// A query that fails also gives 0.
int Store::openAlertCount()
{
    int n = 0;
    m_db->run("SELECT COUNT(*) FROM alert WHERE state = 'open'", {},
              [&](const SqlRow &r) { n = int(r.integer(0)); });
    return n;
}

// Closes an alert by hand, with its event and notifications in the same transaction. An id that is
// unknown or already closed is no error: the call returns true with *closed false.
bool Store::closeAlert(std::int64_t id, const QString &by, const QString &note, const QString &now,
                       bool *closed)
{
    *closed = false;
    std::int64_t changed = 0;
    const bool ok =
        m_db->begin() &&
        m_db->run("UPDATE alert SET state = 'closed', updated_at = ?, closed_at = ?, closed_by = "
                  "?, note = ? WHERE alert_id = ? AND state = 'open' RETURNING alert_id",
                  {now, now, by, note, id}, [&](const SqlRow &r) { changed = r.integer(0); });
    std::int64_t event = 0;
    // Nothing is logged when nothing was closed. The two-value arg fills both places in one pass,
    // so a "%2" inside the name is not taken for a place to fill.
    const bool logged =
        ok && (changed == 0 ||
               (m_db->run("INSERT INTO alert_event (alert_id, at, kind, actor, what) VALUES (?, "
                          "?, 'closed', ?, ?) RETURNING event_id",
                          {id, now, by, QStringLiteral("closed by %1: %2").arg(by, note)},
                          [&](const SqlRow &r) { event = r.integer(0); }) &&
                queueNotifications(event, now)));
    // *closed is set only after the commit, so it stays false when the closing was undone.
    if (!logged || !m_db->commit()) {
        m_db->rollback();
        return fail(QStringLiteral("cannot close the alert"));
    }
    *closed = changed != 0;
    return true;
}

namespace {

// alertOf reads these by position, 0 to 12, so a column added or moved here has to change there
// too.
constexpr const char *kAlertColumns =
    "alert_id, router, cause, state, opened_at, updated_at, closed_at, closed_by, note, "
    "first_run, last_run, subscribers, evidence";

Alert alertOf(const SqlRow &r)
{
    Alert a;
    a.id = r.integer(0);
    a.router = r.text(1);
    a.cause = r.text(2);
    a.state = r.text(3);
    a.opened = r.text(4);
    a.updated = r.text(5);
    // closed_at, closed_by and note can be NULL. An alert closed by judgeOutages has a closing
    // time but no one named as closing it.
    a.closed = r.isNull(6) ? QString() : r.text(6);
    a.closedBy = r.isNull(7) ? QString() : r.text(7);
    a.note = r.isNull(8) ? QString() : r.text(8);
    a.firstRun = r.text(9);
    a.lastRun = r.text(10);
    a.subscribers = int(r.integer(11));
    // judgeOutages joins the evidence with newlines. Skipping empty parts makes an empty text an
    // empty list, not a list of one empty line.
    a.evidence = r.text(12).split(u'\n', Qt::SkipEmptyParts);
    return a;
}

} // namespace

// Open alerts come first, then the latest updated, with the id deciding between equal times, so
// limit cuts off the oldest closed ones first. parts and history are not read here; alert does
// that.
bool Store::alerts(QList<Alert> *out, int limit)
{
    out->clear();
    return m_db->run(QByteArray("SELECT ") + kAlertColumns +
                         " FROM alert ORDER BY CASE WHEN state = 'open' THEN 0 ELSE 1 END, "
                         "updated_at DESC, alert_id DESC LIMIT ?",
                     {std::int64_t(limit)}, [&](const SqlRow &r) { out->append(alertOf(r)); }) ||
           fail(QStringLiteral("cannot read the alerts"));
}

// Reads one alert with its subscribers and its history. An unknown id succeeds with *found false
// and leaves *out as it was.
bool Store::alert(std::int64_t id, Alert *out, bool *found)
{
    *found = false;
    bool ok = m_db->run(QByteArray("SELECT ") + kAlertColumns + " FROM alert WHERE alert_id = ?",
                        {id}, [&](const SqlRow &r) {
                            *out = alertOf(r);
                            *found = true;
                        });
    // The details are read only for an alert that exists. The left join keeps a subscriber's row
    // although its run is gone, with the columns taken from run then NULL.
    ok = ok && (!*found ||
                (m_db->run("SELECT COALESCE(r.subscriber_key, r.email), s.runs, s.loss_runs, "
                           "s.window_ms, s.baseline_ms, s.first_run, s.last_run, s.last_run_id, "
                           "r.run_key FROM alert_subscriber s LEFT JOIN run r ON r.run_id = "
                           "s.last_run_id WHERE s.alert_id = ? ORDER BY s.first_run, s.last_run_id",
                           {id},
                           [&](const SqlRow &r) {
                               // A subscriber whose runs were removed since: nothing of them.
                               AlertSubscriber p;
                               p.subscriber = r.isNull(0) ? QString() : r.text(0);
                               p.runs = int(r.integer(1));
                               p.lossRuns = int(r.integer(2));
                               p.windowMs = r.optionalReal(3);
                               p.baselineMs = r.optionalReal(4);
                               p.firstRun = r.text(5);
                               p.lastRun = r.text(6);
                               // A missing run_key shows that the run is gone. The id in the
                               // subscriber's row may still be there, so 0 is given instead of a
                               // number that leads nowhere.
                               p.lastRunId = r.isNull(8) ? 0 : r.integer(7);
                               // trimmed drops any blanks around the stored key.
                               p.lastRunKey = r.isNull(8) ? QString() : r.text(8).trimmed();
                               out->parts << p;
                           }) &&
                 m_db->run("SELECT event_id, at, kind, actor, what FROM alert_event WHERE "
                           "alert_id = ? ORDER BY event_id",
                           {id}, [&](const SqlRow &r) {
                               out->history
                                   << AlertEvent{r.integer(0), r.text(1), r.text(2),
                                                 r.isNull(3) ? QString() : r.text(3), r.text(4)};
                           })));
    return ok || fail(QStringLiteral("cannot read the alert"));
}

} // namespace nt::reader
