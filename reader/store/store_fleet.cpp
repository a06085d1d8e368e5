// The fleet's tables, the same statements on both engines: where loss starts by day
// (the loss verdicts' stored pairs), throughput percentiles per access router, and
// the worst lines. Each is put in a full order here, so that both engines show the
// same rows in the same order.

#include "reader/store/store.h"

#include <QHash>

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

// The gravest faults first; between equals, the latest run.
bool graver(const WorstLine &a, const WorstLine &b)
{
    if (a.score != b.score)
        return a.score > b.score;
    if (a.faults.size() != b.faults.size())
        return a.faults.size() > b.faults.size();
    if (a.startTime != b.startTime)
        return a.startTime > b.startTime;
    return a.runKey < b.runKey;
}

} // namespace

int fleetScore(const QString &code)
{
    if (code == u"no_route_beyond_hop")
        return 4;
    if (code == u"loss_from_hop")
        return 3;
    if (code == u"download_below_upload")
        return 2;
    return 1;
}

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

    // Where loss starts, by day and over the period, and how many subscribers crossed
    // the router where it starts.
    for (const bool byDay : {true, false}) {
        const QByteArray day = byDay ? "substr(r.start_time, 1, 10)" : "''";
        QList<LossStartDay> &rows = byDay ? out->lossStarts : out->lossPlaces;
        QHash<std::pair<QString, QString>, int> crossed;
        ok = ok &&
             db.run(sql("SELECT " + day +
                        ", v.clean_address, CASE WHEN v.clean_address IS NULL AND "
                        "v.hop_number = 1 THEN 1 ELSE 0 END, v.address, COUNT(*), "
                        "COUNT(DISTINCT r.email), COUNT(DISTINCT substr(r.start_time, 1, 10)) "
                        "FROM verdict v JOIN run r ON r.run_key = v.run_key "
                        "WHERE v.code = 'loss_from_hop' AND v.address IS NOT NULL AND "
                        "r.start_time IS NOT NULL AND IN_PERIOD GROUP BY 1, 2, 3, 4"),
                    {since},
                    [&](const SqlRow &r) {
                        rows.append({r.text(0), r.text(1), r.integer(2) == 1, r.text(3),
                                     int(r.integer(4)), int(r.integer(5)), 0, int(r.integer(6))});
                    }) &&
             db.run(sql("SELECT " + day +
                        ", h.address, COUNT(DISTINCT r.email) FROM hop h JOIN run r ON "
                        "r.run_key = h.run_key WHERE r.start_time IS NOT NULL AND IN_PERIOD AND "
                        "h.address IN (SELECT v.address FROM verdict v WHERE v.code = "
                        "'loss_from_hop') GROUP BY 1, 2"),
                    {since}, [&](const SqlRow &r) {
                        crossed.insert({r.text(0), r.text(1)}, int(r.integer(2)));
                    });
        for (LossStartDay &d : rows)
            d.crossed = crossed.value({d.day, d.address});
        std::sort(rows.begin(), rows.end(), [](const LossStartDay &a, const LossStartDay &b) {
            return std::tuple(a.day, -a.subscribers, -a.runs, a.address, a.cleanAddress, a.fromPc) <
                   std::tuple(b.day, -b.subscribers, -b.runs, b.address, b.cleanAddress, b.fromPc);
        });
    }

    // The access router of each run: the first hop after hop 1 that answered the
    // trace. Percentiles by nearest rank: the value at rank ceil(q * n).
    QHash<QString, qsizetype> index;
    const auto router = [&](const QString &address) -> AccessRouter & {
        qsizetype k = index.value(address, -1);
        if (k < 0) {
            k = out->access.size();
            index.insert(address, k);
            out->access.append(AccessRouter{address, 0, 0, {}, {}});
        }
        return out->access[k];
    };
    static const char *const access =
        "WITH a AS (SELECT r.run_key, r.email, (SELECT h.address FROM hop h WHERE "
        "h.run_key = r.run_key AND h.hop_number > 1 AND h.address IS NOT NULL ORDER BY "
        "h.hop_number LIMIT 1) AS router FROM run r WHERE IN_PERIOD) ";
    ok =
        ok &&
        db.run(sql(QByteArray(access) + "SELECT router, COUNT(*), COUNT(DISTINCT email) FROM a "
                                        "WHERE router IS NOT NULL GROUP BY router"),
               {since},
               [&](const SqlRow &r) {
                   AccessRouter &a = router(r.text(0));
                   a.runs = int(r.integer(1));
                   a.subscribers = int(r.integer(2));
               }) &&
        db.run(sql(QByteArray(access) +
                   ", t AS (SELECT a.router, t.label, t.receiver_mbps AS mbps, ROW_NUMBER() "
                   "OVER (PARTITION BY a.router, t.label ORDER BY t.receiver_mbps) AS k, "
                   "COUNT(*) OVER (PARTITION BY a.router, t.label) AS n FROM a JOIN "
                   "throughput t ON t.run_key = a.run_key WHERE a.router IS NOT NULL AND "
                   "t.label IN ('UP', 'DOWN') AND t.failed = 0 AND t.receiver_mbps IS NOT "
                   "NULL) SELECT router, label, MAX(n), "
                   "MAX(CASE WHEN k = (n * 10 + 99) / 100 THEN mbps END), "
                   "MAX(CASE WHEN k = (n * 50 + 99) / 100 THEN mbps END), "
                   "MAX(CASE WHEN k = (n * 90 + 99) / 100 THEN mbps END) "
                   "FROM t GROUP BY router, label"),
               {since}, [&](const SqlRow &r) {
                   RatePercentiles &p =
                       r.text(1) == u"UP" ? router(r.text(0)).up : router(r.text(0)).down;
                   p = {int(r.integer(2)), r.optionalReal(3), r.optionalReal(4), r.optionalReal(5)};
               });
    std::sort(out->access.begin(), out->access.end(),
              [](const AccessRouter &a, const AccessRouter &b) {
                  return std::tuple(-a.runs, -a.subscribers, a.address) <
                         std::tuple(-b.runs, -b.subscribers, b.address);
              });

    // Each subscriber's gravest run of the period.
    QHash<QString, WorstLine> worst;
    ok = ok && db.run(sql("SELECT r.run_key, r.subscriber_id, r.email, r.name, r.phone, "
                          "r.start_time, r.source_path, v.code, v.text, v.seq "
                          "FROM run r JOIN verdict v ON v.run_key = r.run_key "
                          "WHERE v.severity = 'fault' AND IN_PERIOD"),
                      {since}, [&](const SqlRow &r) {
                          const QString key = r.text(0);
                          QHash<QString, WorstLine>::iterator line = worst.find(key);
                          if (line == worst.end())
                              line = worst.insert(key, WorstLine{r.text(1),
                                                                 r.text(2),
                                                                 r.text(3),
                                                                 r.text(4),
                                                                 r.text(5),
                                                                 key,
                                                                 r.text(6),
                                                                 0,
                                                                 {}});
                          line->score += fleetScore(r.text(7));
                          line->faults << QString::number(r.integer(9)) + u'\t' + r.text(8);
                      });
    QHash<QString, WorstLine> bySubscriber;
    for (WorstLine &line : worst) {
        // Faults in the run's order, without their numbers.
        std::sort(line.faults.begin(), line.faults.end(), [](const QString &a, const QString &b) {
            return a.section(u'\t', 0, 0).toInt() < b.section(u'\t', 0, 0).toInt();
        });
        for (QString &f : line.faults)
            f = f.section(u'\t', 1);
        const QString who = !line.email.isEmpty()          ? line.email
                            : !line.subscriberId.isEmpty() ? line.subscriberId
                                                           : line.runKey;
        const auto it = bySubscriber.find(who);
        if (it == bySubscriber.end() || graver(line, *it))
            bySubscriber.insert(who, line);
    }
    out->worst = bySubscriber.values();
    std::sort(out->worst.begin(), out->worst.end(), graver);
    if (out->worst.size() > kWorstLines)
        out->worst.resize(kWorstLines);
    return ok || fail(QStringLiteral("cannot read the fleet's tables"));
}

} // namespace nt::reader
