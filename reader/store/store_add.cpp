// Storing runs, and with them the mark of the mailbox they came from: each table's
// rows go out in statements of many rows, so that a database server across the network
// is asked once per few dozen rows, not per row.

#include "reader/store/store.h"

#include "reader/judge/throughput_history.h"
#include "reader/model/route.h"
#include "reader/text/packed_text.h"
#include "reader/text/search_keys.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace nt::reader {

namespace {

// Turns parsed runs into rows of the run table and its detail tables. Store::insert first sends
// the run rows and learns from the database which were new, then queues hops, throughput,
// failures, verdicts and name words for those alone, since the details need the run_id just given.
// The batch form of Store::add wraps this, the mailbox mark and the skipped messages in one
// transaction and retries it on a conflict; insert and the single-run add open none themselves.
// The widest table, run, binds 64 × 29 = 1856 values in one full statement.
constexpr int kRowsPerStatement = 64;

// An empty text is stored as NULL unless the caller asks to keep it.
SqlValue text(const QString &v, bool nullIfEmpty = true)
{
    if (v.isEmpty() && nullIfEmpty)
        return {};
    return v;
}

// No value becomes NULL, while a measured 0 stays 0; the same holds for real below.
SqlValue integer(const std::optional<std::int64_t> &v)
{
    return v ? SqlValue(*v) : SqlValue();
}

SqlValue real(const std::optional<double> &v)
{
    return v ? SqlValue(*v) : SqlValue();
}

// Rows for one table, sent as "INSERT INTO t (...) VALUES (...), (...) tail".
class Rows {
public:
    // The columns number must equal the length of the column list in head, since both the
    // placeholders and the slicing of values are worked out from it. A tail has to begin with its
    // own space.
    Rows(Database &db, const char *head, int columns, const char *tail = "")
        : m_db(db), m_head(head), m_tail(tail), m_columns(columns)
    {
    }

    void add(QList<SqlValue> &&row)
    {
        // The values lie in one flat list, so a row of the wrong length would shift each row after
        // it into the wrong columns. The check is there in debug builds only.
        Q_ASSERT(row.size() == m_columns);
        m_values += row;
        ++m_rows;
    }

    // Sends the queued rows in order, 150 rows going out as 64, 64 and 22. With no rows it sends
    // nothing and succeeds. It stops at the first failing statement and leaves the earlier ones to
    // the caller's rollback. The rows stay queued, so a second call would send them again.
    bool send(const SqlRowHandler &onRow = {})
    {
        for (int first = 0; first < m_rows; first += kRowsPerStatement) {
            // The last statement takes what is left. With 29 columns the second one starts at
            // value 64 × 29 = 1856.
            const int n = std::min(kRowsPerStatement, m_rows - first);
            if (!m_db.run(statement(n),
                          m_values.mid(qsizetype(first) * m_columns, qsizetype(n) * m_columns),
                          onRow))
                return false;
        }
        return true;
    }

private:
    // For 3 columns and 2 rows this gives head, then " VALUES (?, ?, ?), (?, ?, ?)", then the
    // tail.
    QByteArray statement(int rows) const
    {
        QByteArray group = "(?";
        for (int c = 1; c < m_columns; ++c)
            group += ", ?";
        group += ')';
        QByteArray sql = m_head + " VALUES " + group;
        for (int r = 1; r < rows; ++r)
            sql += ", " + group;
        return sql + m_tail;
    }

    Database &m_db;
    QByteArray m_head, m_tail;
    int m_columns;
    QList<SqlValue> m_values;
    int m_rows = 0;
};

// The run's access router for the fleet (accessRouterOf); none where it kept silent.
SqlValue accessAddress(const QList<RouteRow> &route)
{
    // There may be no access router at all, or one without an address; both are stored as NULL,
    // which detectOutages reads back as an empty router.
    const RouteRow *access = accessRouterOf(route);
    return access && !access->hop->address.isEmpty() ? SqlValue(access->hop->address) : SqlValue();
}

// The run's text as the store keeps it; NULL when the run's text was not kept.
SqlValue storedText(const Run &run)
{
    // Text that is already packed is stored as it is, so it is not packed twice.
    if (!run.packedText.isEmpty())
        return run.packedText;
    if (run.text.isEmpty())
        return {};
    return packText(run.text);
}

// Only queues the rows of one new run; nothing reaches the database until insert sends each table.
// The id must be the one the store returned for this run.
void addChildren(const Run &run, std::int64_t id, const QList<RouteRow> &route, Rows &hops,
                 Rows &throughput, Rows &failures, Rows &verdicts, Rows &words)
{
    // Built from the same two fields as subscriber_key in the run's own row, so words and runs
    // agree on the subscriber.
    const QString subscriber = subscriberKey(run.email, run.subscriberId);
    for (const QString &w : nameWords(run.name))
        words.add({w, subscriber, id});
    QSet<int> numbers;
    for (const RouteRow &h : route) {
        // A trace that repeats a hop number keeps the first one.
        if (numbers.contains(h.hop->number))
            continue;
        numbers.insert(h.hop->number);
        // Ping figures count only if the ping's output was understood; otherwise the counts and
        // times are NULL rather than 0, which would read as a measurement.
        const PingSeries *p = h.ping && h.ping->understood ? h.ping : nullptr;
        hops.add({id, std::int64_t(h.hop->number), text(h.hop->address),
                  std::int64_t(h.hop->silent ? 1 : 0),
                  p ? SqlValue(std::int64_t(p->sent)) : SqlValue(),
                  p ? SqlValue(std::int64_t(p->received)) : SqlValue(), real(h.loss),
                  real(p ? p->minMs : std::nullopt), real(p ? p->avgMs : std::nullopt),
                  real(p ? p->maxMs : std::nullopt), std::int64_t(h.noAnswer ? 1 : 0)});
    }
    // All four slots get a row, also those that did not run, which are marked present 0. Slot k of
    // loadedLatency belongs to slot k of throughput.
    for (int k = 0; k < 4; ++k) {
        const Throughput &t = run.throughput[k];
        throughput.add({id, t.label, std::int64_t(t.present ? 1 : 0),
                        std::int64_t(t.failed ? 1 : 0), real(t.senderMbps), real(t.receiverMbps),
                        integer(t.retransmissions), text(t.failure),
                        real(run.loadedLatency[k].addedMs), text(throughputServer(t))});
    }
    // seq starts at 1 and keeps the order of the list.
    for (int k = 0; k < run.failures.size(); ++k) {
        const StageFailure &f = run.failures[k];
        failures.add({id, std::int64_t(k + 1), f.stage, f.description, std::int64_t(f.line)});
    }
    // The order matters to readers: judgeOutages sorts by seq and takes a run's first loss verdict
    // as the place where its loss starts. A hop number of 0 or less means that no hop is named and
    // is stored as NULL.
    for (int k = 0; k < run.verdicts.size(); ++k) {
        const Verdict &v = run.verdicts[k];
        verdicts.add({id, std::int64_t(k + 1), v.code, v.severity, v.text,
                      v.hop > 0 ? SqlValue(std::int64_t(v.hop)) : SqlValue(), text(v.address),
                      v.cleanHop > 0 ? SqlValue(std::int64_t(v.cleanHop)) : SqlValue(),
                      text(v.cleanAddress)});
    }
}

} // namespace

// Runs go in by the order of their keys: two desks storing the same runs at once then
// wait on each other in one order and never deadlock.
bool Store::insert(const QList<const Run *> &runs, QList<bool> *added)
{
    added->fill(false, runs.size());
    // Positions are sorted rather than the runs, so that added and routes keep the caller's order.
    QList<qsizetype> order(runs.size());
    for (qsizetype k = 0; k < runs.size(); ++k)
        order[k] = k;
    // Stable, so of two runs with the same key the one given first is stored, and the second is
    // the one skipped below.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return runs[a]->key < runs[b]->key; });

    Database &db = *m_db;
    // RETURNING gives back only rows that were really inserted; a key already in the table yields
    // no row, which is how new runs are told from old ones. The 29 values are appended below in
    // exactly this column order.
    Rows runRows(db,
                 "INSERT INTO run (run_key, source_path, first_line, last_line, subscriber_id, "
                 "email, name, phone, start_time, total_time, complete, public_address, "
                 "trace_destination, trace_reached, bytes_in, bytes_out, discards_in, "
                 "discards_out, errors_in, errors_out, access_address, report_text, mail_mailbox, "
                 "mail_uidvalidity, mail_uid, mail_file, email_key, phone_key, subscriber_key)",
                 29, " ON CONFLICT (run_key) DO NOTHING RETURNING run_key, run_id");
    QList<QList<RouteRow>> routes(runs.size());
    QSet<QString> keys;
    for (const qsizetype k : order) {
        const Run &run = *runs[k];
        if (keys.contains(run.key))
            continue; // the same run twice in one batch
        keys.insert(run.key);
        // Stays NULL when there was no trace or it failed, so "not reached" is said only of a
        // trace that ran.
        SqlValue reached;
        if (run.trace.present && !run.trace.failed)
            reached = std::int64_t(run.trace.reachedDestination ? 1 : 0);
        QList<SqlValue> row = {run.key,
                               run.file,
                               std::int64_t(run.firstLine),
                               std::int64_t(run.lastLine),
                               run.subscriberId,
                               run.email,
                               run.name,
                               run.phone,
                               text(run.startTime),
                               text(run.totalTime),
                               std::int64_t(run.complete ? 1 : 0),
                               text(run.lookup.publicAddress),
                               text(run.trace.destination),
                               reached};
        // Fills the six columns from bytes_in to errors_out, so the counters must be six and in
        // that order.
        for (const auto &v : run.counters.values)
            row << integer(v);
        // Kept for the second pass, where addChildren makes the hop rows from the same route.
        routes[k] = routeOf(run);
        row << accessAddress(routes[k]) << storedText(run);
        // Four values go in on either branch, or the row would fall short of its 29 columns.
        if (run.mail.uid > 0)
            row << run.mail.mailbox << run.mail.uidvalidity << run.mail.uid
                << text(run.mail.savedFile);
        else
            row << SqlValue() << SqlValue() << SqlValue() << SqlValue();
        row << text(emailKey(run.email)) << text(phoneKey(run.phone))
            << subscriberKey(run.email, run.subscriberId);
        runRows.add(std::move(row));
    }
    // The runs that were new, with the numbers the store gave them.
    QHash<QString, std::int64_t> fresh;
    if (!runRows.send([&](const SqlRow &r) { fresh.insert(r.text(0), r.integer(1)); }))
        return fail(QStringLiteral("cannot store the runs"));

    Rows hops(db,
              "INSERT INTO hop (run_id, hop_number, address, silent, sent, received, "
              "loss_percent, rtt_min_ms, rtt_avg_ms, rtt_max_ms, no_reply)",
              11);
    Rows throughput(db,
                    "INSERT INTO throughput (run_id, label, present, failed, sender_mbps, "
                    "receiver_mbps, retransmissions, failure, added_latency_ms, server)",
                    10);
    Rows failures(db, "INSERT INTO stage_failure (run_id, seq, stage, description, report_line)",
                  5);
    Rows verdicts(db,
                  "INSERT INTO verdict (run_id, seq, code, severity, text, hop_number, address, "
                  "clean_hop_number, clean_address)",
                  9);
    Rows words(db, "INSERT INTO name_word (word, subscriber_key, run_id)", 3);
    // The same key order again, so the detail rows are also sent in one order by every desk.
    for (const qsizetype k : order) {
        const Run &run = *runs[k];
        if (!fresh.contains(run.key))
            continue; // stored before, or earlier in this batch
        (*added)[k] = true;
        // take removes the key, so a later run with the same key finds nothing in fresh, adds no
        // details and keeps its added flag false.
        addChildren(run, fresh.take(run.key), routes[k], hops, throughput, failures, verdicts,
                    words);
    }
    // The run rows are already in, so a failure here has to be undone by the caller's rollback, or
    // runs would stand without their details.
    if (!hops.send() || !throughput.send() || !failures.send() || !verdicts.send() || !words.send())
        return fail(QStringLiteral("cannot store the runs' details"));
    return true;
}

bool Store::begin()
{
    return m_db->begin() || fail(QStringLiteral("cannot open a transaction"));
}

bool Store::commit()
{
    if (m_db->commit())
        return true;
    // Ends the failed transaction, so that the next begin does not start inside it.
    m_db->rollback();
    return fail(QStringLiteral("cannot commit"));
}

// Opens no transaction of its own; the caller puts begin and commit around one or more of these
// calls.
bool Store::add(const Run &run, bool *added)
{
    QList<bool> flags;
    if (!insert({&run}, &flags))
        return false;
    *added = flags.value(0);
    return true;
}

bool Store::add(const QList<Run> &runs, int *added, const MailboxMark *mark,
                const QList<SkippedMessage> &skipped)
{
    QList<const Run *> all;
    // Pointers into the caller's list, which does not change during the call, so every attempt can
    // use them again.
    for (const Run &r : runs)
        all << &r;
    for (int attempt = 1;; ++attempt) {
        QList<bool> flags;
        // One transaction for all of it: were the mark saved without the runs, later reading would
        // start beyond messages whose runs were never stored.
        const bool ok = m_db->begin() && insert(all, &flags) && (!mark || setMark(*mark)) &&
                        insertSkipped(skipped) && m_db->commit();
        if (ok) {
            *added = int(flags.count(true));
            return true;
        }
        // At most five attempts, each redoing the whole batch with fresh flags; an error other
        // than a conflict ends it at once. The conflict is asked about before the rollback, while
        // the failed step is still the last one on the connection.
        const bool again = m_db->conflict() && attempt < 5;
        m_db->rollback();
        if (!again)
            return fail(QStringLiteral("nothing of this batch stored"));
    }
}

bool Store::mailboxMark(const QString &mailbox, MailboxMark *out)
{
    *out = MailboxMark{mailbox, 0, 0};
    // A mailbox without a row leaves the mark at 0, 0 and is still a success.
    return m_db->run("SELECT uidvalidity, last_uid FROM mailbox WHERE mailbox = ?", {mailbox},
                     [&](const SqlRow &r) {
                         out->uidvalidity = r.integer(0);
                         out->lastUid = r.integer(1);
                     }) ||
           fail(QStringLiteral("cannot read the mailbox's mark"));
}

// Two desks reading one mailbox at once: the mark only moves forward while the
// mailbox keeps its UIDVALIDITY, and starts again with a new one.
bool Store::setMark(const MailboxMark &m)
{
    // With (7, 120) stored, writing (7, 100) keeps 120, and writing (8, 3) stores 8 and 3. The
    // CASE compares with the old uidvalidity although the same statement replaces it, because an
    // UPDATE reads the row as it was before.
    return m_db->run("INSERT INTO mailbox (mailbox, uidvalidity, last_uid) VALUES (?, ?, ?) "
                     "ON CONFLICT (mailbox) DO UPDATE SET last_uid = CASE WHEN "
                     "mailbox.uidvalidity = excluded.uidvalidity AND mailbox.last_uid > "
                     "excluded.last_uid THEN mailbox.last_uid ELSE excluded.last_uid END, "
                     "uidvalidity = excluded.uidvalidity",
                     {m.mailbox, m.uidvalidity, m.lastUid}) ||
           fail(QStringLiteral("cannot store the mailbox's mark"));
}

} // namespace nt::reader
