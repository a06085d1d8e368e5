#include "reader/store.h"

#include "reader/sampling.h"
#include "reader/schema_sql.h"
#include "reader/verdicts.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>

namespace nt::reader {

namespace {

// Binds by position; an empty text or a missing figure is NULL unless told otherwise.
class Binder {
public:
    explicit Binder(sqlite3_stmt *s) : st(s)
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    Binder &text(const QString &v, bool nullIfEmpty = true)
    {
        if (v.isEmpty() && nullIfEmpty) {
            sqlite3_bind_null(st, ++i);
        } else {
            const QByteArray b = v.toUtf8();
            sqlite3_bind_text(st, ++i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Binder &integer(std::int64_t v)
    {
        sqlite3_bind_int64(st, ++i, v);
        return *this;
    }
    Binder &integer(const std::optional<std::int64_t> &v)
    {
        v ? sqlite3_bind_int64(st, ++i, *v) : sqlite3_bind_null(st, ++i);
        return *this;
    }
    Binder &real(const std::optional<double> &v)
    {
        v ? sqlite3_bind_double(st, ++i, *v) : sqlite3_bind_null(st, ++i);
        return *this;
    }
    Binder &null()
    {
        sqlite3_bind_null(st, ++i);
        return *this;
    }
    int step() { return sqlite3_step(st); }

private:
    sqlite3_stmt *st;
    int i = 0;
};

std::optional<double> columnReal(sqlite3_stmt *st, int c)
{
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(st, c);
}

QString columnText(sqlite3_stmt *st, int c)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(st, c)) : QString();
}

} // namespace

Store::~Store()
{
    for (sqlite3_stmt *s : {m_run, m_hop, m_throughput, m_failure, m_verdict})
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close(m_db);
}

bool Store::fail(const QString &what)
{
    m_error =
        what + (m_db ? QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)) : QString());
    return false;
}

bool Store::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        m_error = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        return false;
    }
    return true;
}

sqlite3_stmt *Store::prepare(const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
        fail(QStringLiteral("cannot prepare a statement"));
        return nullptr;
    }
    return st;
}

bool Store::open(const QString &path, bool create)
{
    if (!create && !QFileInfo::exists(path)) {
        m_error = QStringLiteral("%1: no such database").arg(path);
        return false;
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot open %1").arg(path));
    sqlite3_busy_timeout(m_db, 5000);
    if (!exec("PRAGMA foreign_keys = ON") || !exec(kSchemaSql) || !addMissingColumns())
        return false;
    m_run = prepare(
        "INSERT INTO run (run_key, source_path, first_line, last_line, subscriber_id, email, "
        "name, phone, start_time, total_time, complete, public_address, trace_destination, "
        "trace_reached, bytes_in, bytes_out, discards_in, discards_out, errors_in, errors_out) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (run_key) DO NOTHING");
    m_hop = prepare("INSERT INTO hop (run_key, hop_number, address, silent, sent, received, "
                    "loss_percent, rtt_min_ms, rtt_avg_ms, rtt_max_ms, no_reply) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    m_throughput =
        prepare("INSERT INTO throughput (run_key, label, present, failed, sender_mbps, "
                "receiver_mbps, retransmissions, failure) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    m_failure = prepare("INSERT INTO stage_failure (run_key, seq, stage, description, report_line) "
                        "VALUES (?, ?, ?, ?, ?)");
    m_verdict =
        prepare("INSERT INTO verdict (run_key, seq, code, severity, text, hop_number, address, "
                "clean_hop_number, clean_address) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return m_run && m_hop && m_throughput && m_failure && m_verdict;
}

bool Store::begin()
{
    return exec("BEGIN");
}

bool Store::commit()
{
    return exec("COMMIT");
}

bool Store::add(const Run &run, bool *added)
{
    *added = false;
    Binder r(m_run);
    r.text(run.key)
        .text(run.file, false)
        .integer(run.firstLine)
        .integer(run.lastLine)
        .text(run.subscriberId, false)
        .text(run.email, false)
        .text(run.name, false)
        .text(run.phone, false)
        .text(run.startTime)
        .text(run.totalTime)
        .integer(run.complete ? 1 : 0)
        .text(run.lookup.publicAddress)
        .text(run.trace.destination);
    if (run.trace.present && !run.trace.failed)
        r.integer(run.trace.reachedDestination ? 1 : 0);
    else
        r.null();
    for (int k = 0; k < 6; ++k)
        r.integer(run.counters.values[k]);
    if (r.step() != SQLITE_DONE)
        return fail(QStringLiteral("cannot store run %1 of %2").arg(run.index).arg(run.file));
    if (sqlite3_changes(m_db) == 0)
        return true; // stored already
    *added = true;

    QSet<int> numbers;
    for (const RouteRow &h : routeOf(run)) {
        // A trace that repeats a hop number keeps the first one.
        if (numbers.contains(h.hop->number))
            continue;
        numbers.insert(h.hop->number);
        const PingSeries *p = h.ping && h.ping->understood ? h.ping : nullptr;
        Binder b(m_hop);
        b.text(run.key).integer(h.hop->number).text(h.hop->address).integer(h.hop->silent ? 1 : 0);
        if (p)
            b.integer(p->sent).integer(p->received);
        else
            b.null().null();
        b.real(h.loss)
            .real(p ? p->minMs : std::nullopt)
            .real(p ? p->avgMs : std::nullopt)
            .real(p ? p->maxMs : std::nullopt)
            .integer(h.noAnswer ? 1 : 0);
        if (b.step() != SQLITE_DONE)
            return fail(QStringLiteral("cannot store a hop"));
    }
    for (const Throughput &t : run.throughput) {
        Binder b(m_throughput);
        b.text(run.key)
            .text(t.label)
            .integer(t.present ? 1 : 0)
            .integer(t.failed ? 1 : 0)
            .real(t.senderMbps)
            .real(t.receiverMbps)
            .integer(t.retransmissions)
            .text(t.failure);
        if (b.step() != SQLITE_DONE)
            return fail(QStringLiteral("cannot store a throughput run"));
    }
    for (int k = 0; k < run.failures.size(); ++k) {
        const StageFailure &f = run.failures[k];
        Binder b(m_failure);
        b.text(run.key)
            .integer(k + 1)
            .text(f.stage, false)
            .text(f.description, false)
            .integer(f.line);
        if (b.step() != SQLITE_DONE)
            return fail(QStringLiteral("cannot store a failure"));
    }
    for (int k = 0; k < run.verdicts.size(); ++k) {
        const Verdict &v = run.verdicts[k];
        Binder b(m_verdict);
        b.text(run.key)
            .integer(k + 1)
            .text(v.code, false)
            .text(v.severity, false)
            .text(v.text, false);
        if (v.hop > 0)
            b.integer(v.hop);
        else
            b.null();
        b.text(v.address);
        if (v.cleanHop > 0)
            b.integer(v.cleanHop);
        else
            b.null();
        b.text(v.cleanAddress);
        if (b.step() != SQLITE_DONE)
            return fail(QStringLiteral("cannot store a verdict"));
    }
    return true;
}

bool Store::hasColumn(const char *table, const char *column)
{
    const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ')';
    sqlite3_stmt *st = prepare(sql.constData());
    bool found = false;
    while (st && sqlite3_step(st) == SQLITE_ROW)
        found = found || columnText(st, 1) == QLatin1String(column);
    sqlite3_finalize(st);
    return found;
}

bool Store::addMissingColumns()
{
    // A store made before these columns existed gets them, filled from what it holds,
    // each in one transaction.
    const auto change = [this](const char *sql) {
        if (exec(sql))
            return true;
        const QString why = m_error;
        exec("ROLLBACK");
        m_error = why;
        return false;
    };
    if (!hasColumn("verdict", "clean_address")) {
        // Its loss verdicts named the last hop with a loss figure before the first hop
        // with loss as the last hop without: the hop table holds that hop.
        static const char *const sql =
            "BEGIN;"
            "ALTER TABLE verdict ADD COLUMN clean_hop_number INTEGER;"
            "ALTER TABLE verdict ADD COLUMN clean_address TEXT;"
            "UPDATE verdict SET clean_hop_number = (SELECT c.hop_number FROM hop c WHERE "
            "c.run_key = verdict.run_key AND c.hop_number < verdict.hop_number AND "
            "c.loss_percent IS NOT NULL ORDER BY c.hop_number DESC LIMIT 1) "
            "WHERE code = 'loss_from_hop';"
            "UPDATE verdict SET clean_address = (SELECT c.address FROM hop c WHERE c.run_key = "
            "verdict.run_key AND c.hop_number = verdict.clean_hop_number) "
            "WHERE code = 'loss_from_hop';"
            "COMMIT;";
        if (!change(sql))
            return false;
    }
    if (!hasColumn("hop", "no_reply")) {
        // Such a store kept a series without any answer as a loss of 100 % without the
        // count of probes.
        static const char *const sql =
            "BEGIN;"
            "ALTER TABLE hop ADD COLUMN no_reply SMALLINT NOT NULL DEFAULT 0;"
            "UPDATE hop SET no_reply = 1, loss_percent = NULL "
            "WHERE loss_percent = 100 AND sent IS NULL;"
            "COMMIT;";
        if (!change(sql))
            return false;
    }
    return true;
}

int Store::runCount()
{
    sqlite3_stmt *st = prepare("SELECT COUNT(*) FROM run");
    int n = -1;
    if (st && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
}

bool Store::lossPlaces(QList<LossPlace> *out)
{
    out->clear();
    // Each run's place as its loss verdict found it: the first hop with loss and the
    // last hop without loss before it.
    sqlite3_stmt *st =
        prepare("SELECT v.address, r.email, h.loss_percent, v.hop_number, v.clean_address "
                "FROM verdict v JOIN run r ON r.run_key = v.run_key "
                "LEFT JOIN hop h ON h.run_key = v.run_key AND h.hop_number = v.hop_number "
                "WHERE v.code = 'loss_from_hop' AND v.address IS NOT NULL");
    if (!st)
        return false;
    QHash<QString, qsizetype> index;
    QHash<QString, QSet<QString>> subscribers;
    while (sqlite3_step(st) == SQLITE_ROW) {
        LossPlace place;
        place.address = columnText(st, 0);
        place.cleanAddress = columnText(st, 4);
        place.fromPc = place.cleanAddress.isEmpty() && sqlite3_column_int(st, 3) == 1;
        const QString key = place.cleanAddress + (place.fromPc ? u'<' : u'?') + place.address;
        qsizetype k = index.value(key, -1);
        if (k < 0) {
            k = out->size();
            index.insert(key, k);
            out->append(place);
        }
        LossPlace &p = (*out)[k];
        ++p.runs;
        subscribers[key].insert(columnText(st, 1));
        if (const auto loss = columnReal(st, 2))
            p.losses << *loss;
    }
    sqlite3_finalize(st);
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        LossPlace &p = (*out)[it.value()];
        p.subscribers = int(subscribers.value(it.key()).size());
        std::sort(p.losses.begin(), p.losses.end());
        if (!p.losses.isEmpty()) {
            p.lossMedian = quantile(p.losses, 0.5);
            p.lossMax = p.losses.last();
        }
    }
    std::stable_sort(out->begin(), out->end(), [](const LossPlace &a, const LossPlace &b) {
        if (a.runs != b.runs)
            return a.runs > b.runs;
        if (a.subscribers != b.subscribers)
            return a.subscribers > b.subscribers;
        return a.lossMedian.value_or(-1) > b.lossMedian.value_or(-1);
    });
    return true;
}

bool Store::hops(QList<HopSummary> *out, QList<LossPlace> *places)
{
    out->clear();
    sqlite3_stmt *st = prepare(
        "SELECT h.address, r.email, h.loss_percent, h.rtt_min_ms, h.rtt_avg_ms, h.rtt_max_ms, "
        "h.sent, h.received, h.no_reply FROM hop h JOIN run r ON r.run_key = h.run_key "
        "WHERE h.address IS NOT NULL ORDER BY h.address");
    if (!st)
        return false;
    QHash<QString, qsizetype> index;
    QHash<QString, QSet<QString>> subscribers;
    QHash<QString, QList<double>> avgs;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString address = columnText(st, 0);
        qsizetype k = index.value(address, -1);
        if (k < 0) {
            k = out->size();
            index.insert(address, k);
            out->append(HopSummary{});
            (*out)[k].address = address;
        }
        HopSummary &h = (*out)[k];
        ++h.runs;
        subscribers[address].insert(columnText(st, 1));
        if (const auto loss = columnReal(st, 2)) {
            ++h.measuredRuns;
            h.losses << *loss;
            const int sent = sqlite3_column_int(st, 6);
            if (sqlite3_column_type(st, 6) != SQLITE_NULL &&
                sampling::showsLoss(sent, sent - sqlite3_column_int(st, 7)))
                ++h.lossyRuns;
        }
        if (sqlite3_column_int(st, 8) == 1)
            ++h.noReplyRuns;
        if (const auto v = columnReal(st, 3))
            h.rttMin = h.rttMin ? std::min(*h.rttMin, *v) : *v;
        if (const auto v = columnReal(st, 4))
            avgs[address] << *v;
        if (const auto v = columnReal(st, 5))
            h.rttMax = h.rttMax ? std::max(*h.rttMax, *v) : *v;
    }
    sqlite3_finalize(st);

    if (!lossPlaces(places))
        return false;
    for (const LossPlace &p : *places) {
        const qsizetype here = index.value(p.address, -1);
        if (here >= 0)
            (*out)[here].lossStartsHere += p.runs;
        const qsizetype after = index.value(p.cleanAddress, -1);
        if (after >= 0 && !p.cleanAddress.isEmpty())
            (*out)[after].lossStartsAfter += p.runs;
    }

    for (HopSummary &h : *out) {
        h.subscribers = int(subscribers.value(h.address).size());
        std::sort(h.losses.begin(), h.losses.end());
        if (!h.losses.isEmpty()) {
            h.lossMedian = quantile(h.losses, 0.5);
            h.lossP90 = quantile(h.losses, 0.9);
            h.lossMax = h.losses.last();
        }
        QList<double> a = avgs.value(h.address);
        std::sort(a.begin(), a.end());
        if (!a.isEmpty())
            h.rttAvgMedian = quantile(a, 0.5);
    }
    // Ranked by the runs whose loss started at the router, as their loss verdicts
    // found it: a router on either side of such a place first, the side with loss
    // before the one without. Loss in a router's own answers (it limits them) ranks
    // nothing: the line through it is fine.
    std::stable_sort(out->begin(), out->end(), [](const HopSummary &a, const HopSummary &b) {
        const int sa = a.lossStartsHere + a.lossStartsAfter;
        const int sb = b.lossStartsHere + b.lossStartsAfter;
        if (sa != sb)
            return sa > sb;
        if (a.lossStartsHere != b.lossStartsHere)
            return a.lossStartsHere > b.lossStartsHere;
        if (a.runs != b.runs)
            return a.runs > b.runs;
        return a.address < b.address;
    });
    return true;
}

} // namespace nt::reader
