// What the served desk asks of the store: the inbox and its marks, a subscriber by the
// number in a desk's address, the neighbours behind the same access router, the view of
// one router. Each question reads an index in order and stops at a limit; the rows of
// the runs found are then read by their numbers.

#include "reader/store/store.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace nt::reader {

namespace {

// Builds the larger answers in two steps: a query first collects run numbers up to a limit, then
// byRunIds fetches the details of those runs, and hash maps from run number to list position put
// the rows where they belong. Because the maps hold positions, a list may be sorted or cut only
// after the rows placed through them are in. A subscriber is reached from a run number by way of
// its key, and the history read for it is what neighbours takes its routers and days from. A
// failed query is reported through fail, and the output may then be partly filled.
std::optional<double> median(QList<double> values)
{
    // An empty list would otherwise reach index (0 - 1) / 2 = 0 and read past its end.
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    // An even count takes the lower of the two middle values, so the answer is one of the values
    // given, not an average: 10, 20, 30, 40 give index (4 - 1) / 2 = 1, which is 20.
    return values[(values.size() - 1) / 2];
}

QString dayOf(const QString &startTime)
{
    // Counts on a start time that begins with its date, as in 2024-05-10. A shorter or empty text
    // comes back as it is, so callers test for that.
    return startTime.left(10);
}

QString shiftedDay(const QString &day, int days)
{
    // ISO days have a fixed width, so the results compare as text in date order; the joining of
    // spans and the range query in neighbours depend on it. Text that is not a date gives an empty
    // string.
    return QDate::fromString(day, Qt::ISODate).addDays(days).toString(Qt::ISODate);
}

// The newest runs through an address that the search reads for its subscribers.
constexpr std::int64_t kCrossingRuns = 1000;

std::int64_t before(std::int64_t cursor)
{
    // Zero or less means no cursor: the largest number then stands in, so that the same "run_id <
    // ?" serves the first page and the later ones.
    return cursor > 0 ? cursor : std::numeric_limits<std::int64_t>::max();
}

} // namespace

bool losesFrom(const Verdict &v, const QString &router)
{
    // The callers turn a NULL address into an empty string, so without the test for an empty
    // router a verdict with no address would match a run with no access router.
    return v.code == u"loss_from_hop" && !router.isEmpty() &&
           (v.address == router || v.cleanAddress == router);
}

// Runs head and tail around an IN list, in batches of perStatement numbers, which must be
// positive. The tail follows the closing bracket directly, so it begins with a space and may add
// conditions or an order. An ORDER BY there holds within one batch only; the rows of one run still
// arrive in order, since its number sits in a single batch as long as ids has no duplicates.
bool Store::byRunIds(const QList<std::int64_t> &ids, const QByteArray &head, const QByteArray &tail,
                     const SqlRowHandler &onRow, qsizetype perStatement)
{
    for (qsizetype first = 0; first < ids.size(); first += perStatement) {
        // The last batch takes what is left: 5 numbers at 2 a statement go out as 2, 2 and 1.
        const qsizetype n = std::min<qsizetype>(perStatement, ids.size() - first);
        QByteArray marks = "?";
        // The text of the statement gets question marks alone while the numbers are bound, so
        // marks and values must grow together.
        QList<SqlValue> values = {ids[first]};
        for (qsizetype k = 1; k < n; ++k) {
            marks += ", ?";
            values << ids[first + k];
        }
        if (!m_db->run(head + " WHERE run_id IN (" + marks + ")" + tail, values, onRow))
            return false;
    }
    // An empty ids list also ends here, without a statement having been run.
    return true;
}

// Maps each key to the lowest run number stored under it, which gives a subscriber the same
// reference whichever of its runs is being shown. Keys without runs get no entry, and entries
// already in out are not cleared.
bool Store::subscriberRefs(const QStringList &subscriberKeys, QHash<QString, SubscriberRef> *out)
{
    // One statement for them all: each key's few runs come from the index of the key.
    QByteArray marks;
    QList<SqlValue> values;
    for (const QString &key : subscriberKeys) {
        // Inbox pages often repeat a subscriber; one placeholder a key is enough. Empty keys are
        // left out, so inbox can count on finding no entry for them.
        if (key.isEmpty() || values.contains(SqlValue(key)))
            continue;
        marks += marks.isEmpty() ? "?" : ", ?";
        values << key;
    }
    return values.isEmpty() ||
           m_db->run("SELECT subscriber_key, MIN(run_id) FROM run WHERE subscriber_key IN (" +
                         marks + ") GROUP BY subscriber_key",
                     values, [&](const SqlRow &r) { out->insert(r.text(0), r.integer(1)); });
}

// Pages backwards through run numbers. A verdict code in the filter takes precedence over the
// fault flag, and with neither set the runs are listed unfiltered. The limit must be at least 1,
// because the cursor for the next page is the last run kept.
bool Store::inbox(const InboxFilter &filter, Inbox *out)
{
    *out = Inbox{};
    // One row more than the page holds is asked for, which shows whether another page follows
    // without a count.
    const SqlValue cursor = before(filter.before), enough = std::int64_t(filter.limit) + 1;
    QList<std::int64_t> ids;
    QHash<std::int64_t, qsizetype> at;
    const auto onId = [&](const SqlRow &r) { ids << r.integer(0); };
    bool ok = true;
    if (!filter.verdict.isEmpty())
        ok = m_db->run("SELECT DISTINCT run_id FROM verdict WHERE code = ? AND run_id < ? ORDER "
                       "BY run_id DESC LIMIT ?",
                       {filter.verdict, cursor, enough}, onId);
    else if (filter.fault)
        ok = m_db->run("SELECT DISTINCT run_id FROM verdict WHERE severity = 'fault' AND run_id "
                       "< ? ORDER BY run_id DESC LIMIT ?",
                       {cursor, enough}, onId);
    else
        ok = m_db->run("SELECT run_id FROM run WHERE run_id < ? ORDER BY run_id DESC LIMIT ?",
                       {cursor, enough}, onId);
    if (ids.size() > filter.limit) {
        // With a limit of 2 and the numbers 9, 7, 4 found, 9 and 7 stay and next becomes 7; the
        // following page asks for run_id < 7 and so begins at 4.
        ids.resize(filter.limit);
        out->next = ids.last();
    }
    // The rows of the page are laid out in the order of ids before the details are read, so the
    // order in which the detail rows come back does not matter.
    for (std::int64_t id : ids) {
        at.insert(id, out->runs.size());
        InboxRun run;
        run.id = id;
        out->runs.append(std::move(run));
    }
    QStringList keys;
    QHash<std::int64_t, QString> keyOf;
    ok = ok && byRunIds(ids,
                        "SELECT run_id, run_key, start_time, subscriber_id, email, name, phone, "
                        "subscriber_key FROM run",
                        "", [&](const SqlRow &r) {
                            InboxRun &run = out->runs[at.value(r.integer(0))];
                            run.key = r.text(1).trimmed();
                            run.startTime = r.isNull(2) ? QString() : r.text(2);
                            run.subscriberId = r.text(3);
                            run.email = r.text(4);
                            run.name = r.text(5);
                            run.phone = r.text(6);
                            // A run without a key gets no entry in keyOf. The lookup at the end
                            // then finds nothing for it and falls back on the run's own number as
                            // the reference.
                            if (!r.isNull(7)) {
                                keyOf.insert(run.id, r.text(7));
                                keys << r.text(7);
                            }
                        });
    ok = ok && byRunIds(ids, "SELECT run_id, code, severity, text FROM verdict",
                        " ORDER BY run_id, seq", [&](const SqlRow &r) {
                            Verdict v;
                            v.code = r.text(1);
                            v.severity = r.text(2);
                            v.text = r.text(3);
                            out->runs[at.value(r.integer(0))].verdicts << v;
                        });
    ok = ok && byRunIds(ids, "SELECT run_id, user_name, note, marked_at FROM run_mark",
                        " ORDER BY run_id, mark_id", [&](const SqlRow &r) {
                            out->runs[at.value(r.integer(0))].marks.append(
                                {r.integer(0), r.text(1), r.text(2), r.text(3)});
                        });
    QHash<QString, SubscriberRef> refs;
    ok = ok && subscriberRefs(keys, &refs);
    // Waits for subscriberRefs, as the references come from one statement for the whole page.
    for (InboxRun &run : out->runs)
        run.subscriber = refs.value(keyOf.value(run.id), run.id);
    return ok || fail(QStringLiteral("cannot read the inbox"));
}

// Fills out before the insert, so the caller gets the same UTC time that is stored, to the second.
// Since out is set even when the insert fails, the return value decides whether the mark exists.
bool Store::markRun(std::int64_t runId, const QString &user, const QString &note, RunMark *out)
{
    *out = {runId, user, note,
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))};
    return m_db->run("INSERT INTO run_mark (run_id, user_name, note, marked_at) VALUES (?, ?, "
                     "?, ?)",
                     {runId, user, note, out->at}) ||
           fail(QStringLiteral("cannot mark the run"));
}

bool Store::runMarks(std::int64_t runId, QList<RunMark> *out)
{
    out->clear();
    return m_db->run("SELECT user_name, note, marked_at FROM run_mark WHERE run_id = ? ORDER BY "
                     "mark_id",
                     {runId},
                     [&](const SqlRow &r) {
                         out->append({runId, r.text(0), r.text(1), r.text(2)});
                     }) ||
           fail(QStringLiteral("cannot read the run's marks"));
}

// Takes the number of any of the subscriber's runs, finds the key and loads the whole history. An
// unknown number, or a run without a key, is not an error: the result is true with an empty
// history, so callers must look at the contents too.
bool Store::subscriber(SubscriberRef ref, SubscriberHistory *out)
{
    *out = SubscriberHistory{};
    QString key;
    if (!m_db->run("SELECT subscriber_key FROM run WHERE run_id = ?", {std::int64_t(ref)},
                   [&](const SqlRow &r) { key = r.isNull(0) ? QString() : r.text(0); }))
        return fail(QStringLiteral("cannot look the subscriber up"));
    return key.isEmpty() || history(key, out);
}

// Expects runs in the order history gives them, oldest first. For each access router the
// subscriber was behind, it looks for other subscribers' runs there on nearby days and sets them
// beside the subscriber's own figures. A history without a usable router and day gives an empty
// list and true.
bool Store::neighbours(const SubscriberHistory &h, QList<Neighbourhood> *out)
{
    out->clear();
    // This subscriber's days behind each access router, the newest router first.
    QStringList routers;
    QHash<QString, QSet<QString>> days;
    // Walking from the end meets the newest run first, which puts the routers in the promised
    // order.
    for (qsizetype k = h.runs.size() - 1; k >= 0; --k) {
        const HistoryRun &r = h.runs[k];
        // A start time without a full ten-character date cannot be turned into a span of days.
        if (r.accessAddress.isEmpty() || r.startTime.size() < 10)
            continue;
        if (!routers.contains(r.accessAddress))
            routers << r.accessAddress;
        days[r.accessAddress].insert(dayOf(r.startTime));
    }
    for (const QString &router : routers) {
        Neighbourhood n;
        n.router = router;
        // The days around this subscriber's runs, joined where they touch.
        QStringList sorted = days.value(router).values();
        std::sort(sorted.begin(), sorted.end());
        QList<std::pair<QString, QString>> spans; // [from, to) as days
        // The end of a span is exclusive, hence the extra day. If kNeighbourDays were 3, a run on
        // 2024-05-10 would give 05-07 to 05-14; one on 05-17 starts at 05-14, touches it, and the
        // two become 05-07 to 05-21. Joined spans do not overlap, so no run is read twice.
        for (const QString &d : sorted) {
            const QString from = shiftedDay(d, -kNeighbourDays),
                          to = shiftedDay(d, kNeighbourDays + 1);
            if (!spans.isEmpty() && from <= spans.last().second)
                spans.last().second = to;
            else
                spans.append({from, to});
        }
        // There is at least one span, because a router enters the list together with a day. The
        // end shown is the last day included, so the exclusive bound goes back by one; gaps
        // between spans are not searched although they lie inside from and to.
        n.from = spans.first().first;
        n.to = shiftedDay(spans.last().second, -1);
        struct Other {
            QString key, id, email, name;
            QList<std::int64_t> runs;
            QList<double> down, up;
            QSet<std::int64_t> losing;
        };
        QList<Other> others;
        QHash<QString, qsizetype> otherAt;
        // Holds positions in others as they are before the sort, so it serves the loss rows only;
        // listedOf is built anew for the sorted and shortened list.
        QHash<std::int64_t, qsizetype> runOf;
        QList<std::int64_t> ids;
        bool ok = true;
        // The runs of others from the index alone (it holds the subscriber), the newest
        // span first; whether each lost from the router; the details and rates only of
        // the neighbours listed.
        for (qsizetype s = spans.size() - 1; ok && s >= 0 && !n.more; --s)
            ok = m_db->run(
                "SELECT run_id, subscriber_key FROM run WHERE access_address = ? AND start_time "
                ">= ? AND start_time < ? ORDER BY start_time DESC LIMIT ?",
                {router, spans[s].first, spans[s].second, std::int64_t(kNeighbourRuns + 1)},
                [&](const SqlRow &r) {
                    // Runs without a key share the empty one and so are gathered into a single
                    // entry.
                    const QString key = r.isNull(1) ? QString() : r.text(1);
                    if (key == h.key || n.more)
                        return;
                    // ids carries over from span to span, so the cap is for the router as a whole.
                    // Setting more also ends the loop over the older spans.
                    if (ids.size() >= kNeighbourRuns) {
                        n.more = true;
                        return;
                    }
                    if (!otherAt.contains(key)) {
                        otherAt.insert(key, others.size());
                        Other o;
                        o.key = key;
                        others.append(std::move(o));
                    }
                    runOf.insert(r.integer(0), otherAt.value(key));
                    // Spans are read newest first and each in falling start time, so the first
                    // number in runs stays the neighbour's newest; the link and the details below
                    // use it.
                    others[otherAt.value(key)].runs << r.integer(0);
                    ids << r.integer(0);
                });
        ok = ok && byRunIds(
                       ids, "SELECT run_id, code, address, clean_address FROM verdict",
                       " AND code = 'loss_from_hop'",
                       [&](const SqlRow &r) {
                           Verdict v;
                           v.code = r.text(1);
                           v.address = r.isNull(2) ? QString() : r.text(2);
                           v.cleanAddress = r.isNull(3) ? QString() : r.text(3);
                           // losing is a set, so a run with several matching verdicts counts once.
                           if (losesFrom(v, router))
                               others[runOf.value(r.integer(0))].losing.insert(r.integer(0));
                       },
                       kRunsPerDeskStatement);
        // The most runs first. A neighbour's link names its newest run here: any of a
        // subscriber's runs' numbers opens the subscriber.
        std::stable_sort(others.begin(), others.end(), [](const Other &a, const Other &b) {
            return a.runs.size() > b.runs.size();
        });
        // Both counts are taken before the list is cut, so they cover neighbours that are not
        // listed. othersLosing counts neighbours with at least one losing run, not runs.
        n.count = int(others.size());
        for (const Other &o : others)
            n.othersLosing += !o.losing.isEmpty();
        others.resize(std::min<qsizetype>(others.size(), kNeighboursListed));
        QList<std::int64_t> listedRuns, firstRuns;
        QHash<std::int64_t, qsizetype> listedOf;
        for (qsizetype k = 0; k < others.size(); ++k) {
            // An entry is created together with its first run, so first() has something to return.
            firstRuns << others[k].runs.first();
            for (std::int64_t id : others[k].runs) {
                listedRuns << id;
                listedOf.insert(id, k);
            }
        }
        ok = ok && byRunIds(
                       firstRuns, "SELECT run_id, subscriber_id, email, name FROM run", "",
                       [&](const SqlRow &r) {
                           Other &o = others[listedOf.value(r.integer(0))];
                           o.id = r.text(1);
                           o.email = r.text(2);
                           o.name = r.text(3);
                       },
                       kRunsPerDeskStatement);
        ok = ok && byRunIds(
                       listedRuns, "SELECT run_id, label, receiver_mbps FROM throughput",
                       " AND label IN ('DOWN', 'UP') AND receiver_mbps IS NOT NULL",
                       [&](const SqlRow &r) {
                           // The query lets through two labels and no NULL rate, so whatever is
                           // not DOWN is UP and the value can be read directly.
                           Other &o = others[listedOf.value(r.integer(0))];
                           (r.text(1) == u"DOWN" ? o.down : o.up) << r.real(2);
                       },
                       kRunsPerDeskStatement);
        if (!ok)
            return fail(QStringLiteral("cannot read the neighbours"));
        for (const Other &o : others)
            n.others.append({o.runs.first(), o.id, o.email, o.name, int(o.runs.size()),
                             int(o.losing.size()), median(o.down), median(o.up)});
        QList<double> down, up;
        n.self.subscriber = subscriberRef(h);
        // The subscriber's own figures come from the history already in memory and take in its
        // runs behind this router from the whole history, without the cap put on the others.
        for (const HistoryRun &r : h.runs) {
            if (r.accessAddress != router)
                continue;
            // Overwritten run by run, so the values of the newest run remain.
            n.self.subscriberId = r.subscriberId;
            n.self.email = r.email;
            n.self.name = r.name;
            ++n.self.runs;
            if (r.downMbps)
                down << *r.downMbps;
            if (r.upMbps)
                up << *r.upMbps;
            n.self.losing += std::any_of(r.verdicts.cbegin(), r.verdicts.cend(),
                                         [&](const Verdict &v) { return losesFrom(v, router); });
        }
        n.self.downMbps = median(down);
        n.self.upMbps = median(up);
        out->append(std::move(n));
    }
    return true;
}

// Reads the newest runs that passed the address and groups them by subscriber, by day and by the
// place where they break. The counts describe those runs only; more says that older ones were left
// out.
bool Store::router(const QString &address, RouterView *out)
{
    *out = RouterView{};
    out->address = address;
    QList<std::int64_t> ids;
    bool ok = m_db->run("SELECT run_id FROM hop WHERE address = ? ORDER BY run_id DESC LIMIT ?",
                        {address, std::int64_t(kRouterRuns + 1)},
                        [&](const SqlRow &r) { ids << r.integer(0); });
    if (ids.size() > kRouterRuns) {
        ids.resize(kRouterRuns);
        out->more = true;
    }
    out->runs = int(ids.size());
    struct RunOf {
        // Stays -1 for a run whose row was not read, which the loss branch below tests before it
        // uses the position.
        qsizetype subscriber = -1;
        QString day;
    };
    QHash<std::int64_t, RunOf> runs;
    QHash<QString, qsizetype> subscriberAt, dayAt, placeAt;
    ok = ok && byRunIds(
                   ids,
                   "SELECT run_id, subscriber_key, subscriber_id, email, name, start_time "
                   "FROM run",
                   "",
                   [&](const SqlRow &r) {
                       const QString key = r.isNull(1) ? QString() : r.text(1);
                       // The identity shown comes from whichever run of the subscriber is read
                       // first. Runs without a key fall together under the empty one.
                       if (!subscriberAt.contains(key)) {
                           subscriberAt.insert(key, out->subscribers.size());
                           RouterSubscriber s;
                           s.subscriber = r.integer(0); // one of its runs names it
                           s.subscriberId = r.text(2);
                           s.email = r.text(3);
                           s.name = r.text(4);
                           out->subscribers.append(std::move(s));
                       }
                       RouterSubscriber &s = out->subscribers[subscriberAt.value(key)];
                       ++s.runs;
                       const QString start = r.isNull(5) ? QString() : r.text(5);
                       // The rows come in no set order, so the latest start is found by comparing
                       // the texts.
                       if (start > s.last)
                           s.last = start;
                       RunOf of{subscriberAt.value(key), dayOf(start)};
                       if (!of.day.isEmpty()) {
                           if (!dayAt.contains(of.day)) {
                               dayAt.insert(of.day, out->days.size());
                               out->days.append({of.day});
                           }
                           ++out->days[dayAt.value(of.day)].runs;
                       }
                       // Kept for the verdict pass, which needs the run's subscriber and day; the
                       // positions hold until the sorts after it.
                       runs.insert(r.integer(0), of);
                   },
                   kRunsPerDeskStatement);
    ok = ok && byRunIds(
                   ids, "SELECT run_id, code, text, address, clean_address FROM verdict",
                   " AND code IN ('loss_from_hop', 'where_it_breaks')",
                   [&](const SqlRow &r) {
                       const RunOf of = runs.value(r.integer(0));
                       Verdict v;
                       v.code = r.text(1);
                       v.text = r.text(2);
                       v.address = r.isNull(3) ? QString() : r.text(3);
                       v.cleanAddress = r.isNull(4) ? QString() : r.text(4);
                       if (v.code == u"where_it_breaks") {
                           // The place, without how sure and why: "on the access line".
                           const qsizetype cut = v.text.indexOf(QStringLiteral(" ("));
                           // Text with no " (" after its first character is used whole, so runs
                           // differing only in the bracketed part count as one place.
                           const QString place = cut > 0 ? v.text.left(cut) : v.text;
                           if (!placeAt.contains(place)) {
                               placeAt.insert(place, out->places.size());
                               out->places.append({place});
                           }
                           ++out->places[placeAt.value(place)].runs;
                       } else if (v.address == address && of.subscriber >= 0) {
                           // The query admits two codes, so this branch is loss_from_hop, counted
                           // when the loss is placed at this very address.
                           ++out->subscribers[of.subscriber].losing;
                           // A run without a start time has no day; without the test, value()
                           // would give position 0 and charge the first day.
                           if (dayAt.contains(of.day))
                               ++out->days[dayAt.value(of.day)].losing;
                       }
                   },
                   kRunsPerDeskStatement);
    if (!ok)
        return fail(QStringLiteral("cannot read the router's runs"));
    std::stable_sort(
        out->subscribers.begin(), out->subscribers.end(),
        [](const RouterSubscriber &a, const RouterSubscriber &b) { return a.runs > b.runs; });
    // The full number is noted before the list is cut to kRouterListed.
    out->subscriberCount = int(out->subscribers.size());
    if (out->subscribers.size() > kRouterListed)
        out->subscribers.resize(kRouterListed);
    std::sort(out->days.begin(), out->days.end(),
              [](const RouterDay &a, const RouterDay &b) { return a.day < b.day; });
    std::stable_sort(out->places.begin(), out->places.end(),
                     [](const RouterPlace &a, const RouterPlace &b) { return a.runs > b.runs; });
    return true;
}

// Lists the subscribers whose runs passed an address, the most recently seen first, with their
// whole histories. Runs without a subscriber key are passed over. more, which may be null, tells
// that limit cut the list.
bool Store::crossing(const QString &address, QList<SubscriberHistory> *out, int limit, bool *more)
{
    out->clear();
    if (more)
        *more = false;
    QStringList keys;
    QSet<QString> seen;
    bool ok = m_db->run("SELECT r.subscriber_key FROM hop h JOIN run r ON r.run_id = h.run_id "
                        "WHERE h.address = ? ORDER BY h.run_id DESC LIMIT ?",
                        {address.trimmed(), std::int64_t(kCrossingRuns)}, [&](const SqlRow &r) {
                            if (r.isNull(0) || seen.contains(r.text(0)))
                                return;
                            seen.insert(r.text(0));
                            keys << r.text(0);
                        });
    if (!ok)
        return fail(QStringLiteral("cannot search the router's runs"));
    // keys is in order of first appearance, so the cut to limit drops those seen longest ago.
    return histories(keys, limit, out, more);
}

} // namespace nt::reader
