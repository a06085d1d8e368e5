// The fleet's tables, the same statements on both engines: where loss starts by day
// (the loss verdicts' stored pairs), throughput percentiles per access router (each
// run's access router as stored with it), and the worst lines. What the engines are
// good at (grouping, ranking) is done there; distinct subscribers and percentiles over
// a hundred thousand runs are counted here, with each subscriber as a number. Every
// table is put in a full order, so that both engines show the same rows alike.

#include "reader/store/store.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace nt::reader {

namespace {

// Runs of the period: every run when no date is given; a run without a start time
// only then.
constexpr const char *kInPeriod = "COALESCE(r.start_time, '') >= ?";

QByteArray sql(QByteArray text)
{
    return text.replace("IN_PERIOD", kInPeriod);
}

// Each distinct text a small number, for counting distinct subscribers.
class Numbers {
public:
    int of(const QString &s)
    {
        auto it = m_ids.constFind(s);
        if (it == m_ids.cend())
            it = m_ids.insert(s, int(m_ids.size()));
        return it.value();
    }

private:
    QHash<QString, int> m_ids;
};

} // namespace

bool Store::fleet(const QString &since, Fleet *out)
{
    *out = Fleet{};
    out->since = since;
    Database &db = *m_db;
    bool ok = db.run(sql("SELECT COUNT(*), COUNT(DISTINCT r.email), MIN(r.start_time), "
                         "MAX(r.start_time) FROM run r WHERE IN_PERIOD"),
                     {since}, [&](const SqlRow &r) {
                         out->runs = int(r.integer(0));
                         out->subscribers = int(r.integer(1));
                         out->first = r.text(2);
                         out->last = r.text(3);
                     });
    ok = ok && lossStarts(since, out) && accessRouters(since, out) && worstLines(since, out);
    return ok || fail(QStringLiteral("cannot read the fleet's tables"));
}

// Where loss starts, by day and over the period, and how many subscribers crossed the
// first hop with loss.
bool Store::lossStarts(const QString &since, Fleet *out)
{
    Database &db = *m_db;
    for (const bool byDay : {true, false}) {
        const QByteArray day = byDay ? "substr(r.start_time, 1, 10)" : "''";
        QList<LossStartDay> &rows = byDay ? out->lossStarts : out->lossPlaces;
        if (!db.run(sql("SELECT " + day +
                        ", v.clean_address, CASE WHEN v.clean_address IS NULL AND "
                        "v.hop_number = 1 THEN 1 ELSE 0 END, v.address, COUNT(*), "
                        "COUNT(DISTINCT r.email), COUNT(DISTINCT substr(r.start_time, 1, 10)) "
                        "FROM verdict v JOIN run r ON r.run_key = v.run_key "
                        "WHERE v.code = 'loss_from_hop' AND v.address IS NOT NULL AND "
                        "r.start_time IS NOT NULL AND IN_PERIOD GROUP BY 1, 2, 3, 4"),
                    {since}, [&](const SqlRow &r) {
                        rows.append({r.text(0), r.text(1), r.integer(2) == 1, r.text(3),
                                     int(r.integer(4)), int(r.integer(5)), 0, int(r.integer(6))});
                    }))
            return false;
    }
    // Every crossing of a router where some run's loss started, counted by day and
    // over the period at once.
    Numbers addresses, emails, days;
    QSet<quint64> byDay, overall;
    QHash<std::pair<QString, QString>, int> crossedOn;
    QHash<QString, int> crossed;
    const bool ok = db.run(
        sql("SELECT substr(r.start_time, 1, 10), h.address, r.email FROM hop h JOIN run r ON "
            "r.run_key = h.run_key WHERE r.start_time IS NOT NULL AND IN_PERIOD AND h.address IN "
            "(SELECT v.address FROM verdict v WHERE v.code = 'loss_from_hop')"),
        {since}, [&](const SqlRow &r) {
            const QString day = r.text(0), address = r.text(1);
            const quint64 a = quint64(addresses.of(address)), e = quint64(emails.of(r.text(2)));
            if (!byDay.contains(a << 44 | quint64(days.of(day)) << 28 | e)) {
                byDay.insert(a << 44 | quint64(days.of(day)) << 28 | e);
                ++crossedOn[{day, address}];
            }
            if (!overall.contains(a << 32 | e)) {
                overall.insert(a << 32 | e);
                ++crossed[address];
            }
        });
    for (LossStartDay &d : out->lossStarts)
        d.crossed = crossedOn.value({d.day, d.address});
    for (LossStartDay &d : out->lossPlaces)
        d.crossed = crossed.value(d.address);
    for (QList<LossStartDay> *rows : {&out->lossStarts, &out->lossPlaces}) {
        std::sort(rows->begin(), rows->end(), [](const LossStartDay &a, const LossStartDay &b) {
            return std::tuple(a.day, -a.subscribers, -a.runs, a.address, a.cleanAddress, a.fromPc) <
                   std::tuple(b.day, -b.subscribers, -b.runs, b.address, b.cleanAddress, b.fromPc);
        });
    }
    return ok;
}

// Each run's access router (stored with the run) with its runs and subscribers, and
// the percentiles of the rates received behind it, by nearest rank.
bool Store::accessRouters(const QString &since, Fleet *out)
{
    Database &db = *m_db;
    QHash<QString, qsizetype> index;
    bool ok = db.run(sql("SELECT r.access_address, COUNT(*), COUNT(DISTINCT r.email) FROM run r "
                         "WHERE r.access_address IS NOT NULL AND IN_PERIOD GROUP BY 1"),
                     {since}, [&](const SqlRow &r) {
                         index.insert(r.text(0), out->access.size());
                         out->access.append(
                             AccessRouter{r.text(0), int(r.integer(1)), int(r.integer(2)), {}, {}});
                     });
    QHash<QString, std::pair<QList<double>, QList<double>>> rates; // down, up
    ok = ok && db.run(sql("SELECT r.access_address, t.label, t.receiver_mbps FROM run r JOIN "
                          "throughput t ON t.run_key = r.run_key WHERE r.access_address IS NOT "
                          "NULL AND IN_PERIOD AND t.label IN ('UP', 'DOWN') AND t.failed = 0 AND "
                          "t.receiver_mbps IS NOT NULL"),
                      {since}, [&](const SqlRow &r) {
                          auto &both = rates[r.text(0)];
                          (r.text(1) == u"UP" ? both.second : both.first) << r.real(2);
                      });
    for (auto it = rates.begin(); it != rates.end(); ++it) {
        const qsizetype k = index.value(it.key(), -1);
        if (k < 0)
            continue;
        for (auto [values, into] : {std::pair(&it->first, &out->access[k].down),
                                    std::pair(&it->second, &out->access[k].up)}) {
            std::sort(values->begin(), values->end());
            if (!values->isEmpty())
                *into = {int(values->size()), quantile(*values, 0.1), quantile(*values, 0.5),
                         quantile(*values, 0.9)};
        }
    }
    std::sort(out->access.begin(), out->access.end(),
              [](const AccessRouter &a, const AccessRouter &b) {
                  return std::tuple(-a.runs, -a.subscribers, a.address) <
                         std::tuple(-b.runs, -b.subscribers, b.address);
              });
    return ok;
}

// Each subscriber's gravest run of the period, the gravest first: its fault verdicts
// weighed (no route 4, loss that starts at a hop 3, download far below upload 2, any
// other fault 1), then more faults, then the later run.
bool Store::worstLines(const QString &since, Fleet *out)
{
    Database &db = *m_db;
    const QByteArray inner =
        "s.score DESC, s.faults DESC, COALESCE(r.start_time, '') DESC, r.run_key";
    const QByteArray order = "score DESC, faults DESC, COALESCE(start_time, '') DESC, run_key";
    bool ok = db.run(
        sql("WITH s AS (SELECT v.run_key, SUM(CASE v.code WHEN 'no_route_beyond_hop' THEN 4 "
            "WHEN 'loss_from_hop' THEN 3 WHEN 'download_below_upload' THEN 2 ELSE 1 END) AS "
            "score, COUNT(*) AS faults FROM verdict v WHERE v.severity = 'fault' GROUP BY "
            "v.run_key), w AS (SELECT r.run_key, r.subscriber_id, r.email, r.name, r.phone, "
            "r.start_time, r.source_path, s.score, s.faults, ROW_NUMBER() OVER (PARTITION BY "
            "COALESCE(NULLIF(r.email, ''), NULLIF(r.subscriber_id, ''), r.run_key) ORDER BY " +
            inner +
            ") AS k FROM s JOIN run r ON r.run_key = s.run_key WHERE IN_PERIOD) SELECT run_key, "
            "subscriber_id, email, name, phone, start_time, source_path, score FROM w WHERE k = "
            "1 ORDER BY " +
            order + " LIMIT ?"),
        {since, std::int64_t(kWorstLines)}, [&](const SqlRow &r) {
            out->worst.append(WorstLine{r.text(1),
                                        r.text(2),
                                        r.text(3),
                                        r.text(4),
                                        r.text(5),
                                        r.text(0),
                                        r.text(6),
                                        int(r.integer(7)),
                                        {}});
        });
    if (!ok || out->worst.isEmpty())
        return ok;
    // Their verdicts' texts, in each run's order.
    QHash<QString, qsizetype> index;
    QList<SqlValue> keys;
    QByteArray marks;
    for (qsizetype k = 0; k < out->worst.size(); ++k) {
        index.insert(out->worst[k].runKey, k);
        keys << out->worst[k].runKey;
        marks += marks.isEmpty() ? "?" : ", ?";
    }
    return db.run("SELECT run_key, text FROM verdict WHERE severity = 'fault' AND run_key IN (" +
                      marks + ") ORDER BY run_key, seq",
                  keys,
                  [&](const SqlRow &r) { out->worst[index.value(r.text(0))].faults << r.text(1); });
}

} // namespace nt::reader
