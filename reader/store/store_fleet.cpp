// The fleet's tables: where loss starts by day (the loss verdicts' stored pairs),
// throughput and added latency percentiles per access router (each run's as stored
// with it, none where its hop 2 kept silent), the share of runs with a fault by day, and the worst
// lines. The same statements on both engines, each reading one table through once; the rows are
// joined here by the run's number, so that a hundred thousand runs take no lookup in the database
// per row. Every table is put in a full order, so that both engines show the same rows alike.

#include "probes/statistics.h"
#include "reader/judge/verdict_codes.h"
#include "reader/store/numbering.h"
#include "reader/store/store.h"

#include <QHash>

#include <algorithm>
#include <tuple>

namespace nt::reader {

// Texts one after another in one buffer, each found by its place: a hundred thousand
// runs' keys without an allocation each.
class Texts {
public:
    void add(QByteArrayView text)
    {
        m_bytes += text;
        m_ends.push_back(m_bytes.size());
    }
    QByteArrayView operator[](size_t k) const
    {
        const qsizetype begin = k == 0 ? 0 : m_ends[k - 1];
        return QByteArrayView(m_bytes).sliced(begin, m_ends[k] - begin);
    }

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_ends;
};

// The runs of the period, numbered in the order read.
struct FleetPeriod {
    RunIndex runs;
    Numbering emails, days, routers;
    QStringList dayNames, routerNames;
    struct RunOf {
        std::int64_t id = 0;
        int email = 0, day = -1, router = -1; // -1: no start time, no access router
    };
    std::vector<RunOf> of;
    Texts keys, starts; // by the run's place; no start time: empty
};

// 0: not weighed nor counted (a kind that restates other faults).
int fleetScore(const QString &code)
{
    const VerdictKind *kind = findVerdictKind(code);
    if (kind && kind->restates)
        return 0;
    return kind && kind->fleetWeight > 0 ? kind->fleetWeight : kOtherFaultWeight;
}

bool Store::fleet(const QString &since, Fleet *out, const QString &until)
{
    *out = Fleet{};
    out->since = since;
    // Every run when no date is given; a run without a start time only then.
    FleetPeriod p;
    QByteArray first, last;
    // The access router is hop 2 itself. The runs whose hop 2 kept silent have none
    // known: runs stored before kept the core router after it as theirs. Those few are
    // found in the index of addresses, not by a lookup in the hop table for each run.
    std::vector<std::int64_t> silentAccess;
    bool ok = m_db->run("SELECT run_id FROM hop WHERE address IS NULL AND hop_number = 2", {},
                        [&](const SqlRow &r) { silentAccess.push_back(r.integer(0)); });
    std::sort(silentAccess.begin(), silentAccess.end());
    const auto onRun = [&](const SqlRow &r) {
        FleetPeriod::RunOf run;
        run.id = r.integer(0);
        run.email = p.emails.of(r.view(2));
        const QByteArrayView start = r.isNull(3) ? QByteArrayView() : r.view(3);
        if (!r.isNull(3)) {
            const QByteArrayView day = start.first(std::min<qsizetype>(10, start.size()));
            run.day = p.days.of(day);
            if (run.day == p.dayNames.size())
                p.dayNames << QString::fromUtf8(day);
            if (first.isEmpty() || start < first)
                first = start.toByteArray();
            if (start > last)
                last = start.toByteArray();
        }
        if (!r.isNull(4) && !std::binary_search(silentAccess.begin(), silentAccess.end(), run.id)) {
            run.router = p.routers.of(r.view(4));
            if (run.router == p.routerNames.size())
                p.routerNames << r.text(4);
        }
        p.runs.add(run.id);
        p.of.push_back(run);
        p.keys.add(r.view(1));
        p.starts.add(start);
    };
    // A bounded period is a range of the start times' index.
    ok = ok && (until.isEmpty()
                    ? m_db->run("SELECT run_id, run_key, email, start_time, access_address FROM "
                                "run WHERE COALESCE(start_time, '') >= ?",
                                {since}, onRun)
                    : m_db->run("SELECT run_id, run_key, email, start_time, access_address FROM "
                                "run WHERE start_time >= ? AND start_time < ?",
                                {since, until}, onRun));
    p.runs.index();
    out->first = QString::fromUtf8(first);
    out->last = QString::fromUtf8(last);
    out->runs = int(p.of.size());
    out->subscribers = p.emails.size();
    if (!(ok && lossStarts(p, out) && accessRouters(p, out) && worstLines(p, out)))
        return fail(QStringLiteral("cannot read the fleet's tables"));
    return true;
}

// Where loss starts, by day and over the period, and how many subscribers crossed the
// first hop with loss.
bool Store::lossStarts(FleetPeriod &p, Fleet *out)
{
    const SqlValue lossCode = verdictKind(VerdictCode::LossFromHop).code;
    Numbering places, firsts;
    QList<LossStartDay> placeRows; // one a place, over the period
    QHash<quint64, qsizetype> dayRows;
    DistinctPairs subscribersOnDay, subscribersOfPlace, daysOfPlace;
    bool ok =
        m_db->run("SELECT run_id, clean_address, hop_number, address FROM verdict "
                  "WHERE code = ? AND address IS NOT NULL",
                  {lossCode}, [&](const SqlRow &r) {
                      const int run = p.runs.find(r.integer(0));
                      if (run < 0 || p.of[size_t(run)].day < 0)
                          return;
                      const FleetPeriod::RunOf &of = p.of[size_t(run)];
                      const bool fromPc = r.isNull(1) && r.integer(2) == 1;
                      const QByteArray key = r.view(1).toByteArray() +
                                             (fromPc ? "\x1f<\x1f" : "\x1f?\x1f") +
                                             r.view(3).toByteArray();
                      const int place = places.of(key);
                      if (place == placeRows.size())
                          placeRows.append({QString(), r.text(1), fromPc, r.text(3), 0, 0, 0, 0});
                      firsts.of(r.view(3));
                      ++placeRows[place].runs;
                      const quint64 day = quint64(of.day) << 32 | quint32(place);
                      auto it = dayRows.find(day);
                      if (it == dayRows.end()) {
                          it = dayRows.insert(day, out->lossStarts.size());
                          LossStartDay d = placeRows[place];
                          d.day = p.dayNames[of.day];
                          d.runs = 0;
                          out->lossStarts.append(d);
                      }
                      ++out->lossStarts[*it].runs;
                      subscribersOnDay.add(int(*it), of.email);
                      subscribersOfPlace.add(place, of.email);
                      daysOfPlace.add(place, of.day);
                  });
    const std::vector<int> onDay = subscribersOnDay.countByFirst(int(out->lossStarts.size()));
    const std::vector<int> ofPlace = subscribersOfPlace.countByFirst(int(placeRows.size()));
    const std::vector<int> days = daysOfPlace.countByFirst(int(placeRows.size()));
    for (qsizetype k = 0; k < out->lossStarts.size(); ++k)
        out->lossStarts[k].subscribers = onDay[size_t(k)];
    for (qsizetype k = 0; k < placeRows.size(); ++k) {
        placeRows[k].subscribers = ofPlace[size_t(k)];
        placeRows[k].days = days[size_t(k)];
    }
    out->lossPlaces = placeRows;

    // Every crossing of a router where some run's loss started, by day and over the
    // period.
    DistinctPairs crossedOnDay, crossed;
    const int dayCount = std::max(p.days.size(), 1);
    ok = ok && m_db->run("SELECT run_id, address FROM hop WHERE address IN "
                         "(SELECT address FROM verdict WHERE code = ?)",
                         {lossCode}, [&](const SqlRow &r) {
                             const int run = p.runs.find(r.integer(0));
                             const int first = firsts.find(r.view(1));
                             if (run < 0 || first < 0 || p.of[size_t(run)].day < 0)
                                 return;
                             const FleetPeriod::RunOf &of = p.of[size_t(run)];
                             crossedOnDay.add(first * dayCount + of.day, of.email);
                             crossed.add(first, of.email);
                         });
    const std::vector<int> onDays = crossedOnDay.countByFirst(firsts.size() * dayCount);
    const std::vector<int> over = crossed.countByFirst(firsts.size());
    for (LossStartDay &d : out->lossStarts) {
        const int first = firsts.find(d.address.toUtf8());
        const int day = p.days.find(d.day.toUtf8());
        d.crossed = first >= 0 && day >= 0 ? onDays[size_t(first * dayCount + day)] : 0;
    }
    for (LossStartDay &d : out->lossPlaces) {
        const int first = firsts.find(d.address.toUtf8());
        d.crossed = first >= 0 ? over[size_t(first)] : 0;
    }
    for (QList<LossStartDay> *rows : {&out->lossStarts, &out->lossPlaces}) {
        std::sort(rows->begin(), rows->end(), [](const LossStartDay &a, const LossStartDay &b) {
            return std::tuple(a.day, -a.subscribers, -a.runs, a.address, a.cleanAddress, a.fromPc) <
                   std::tuple(b.day, -b.subscribers, -b.runs, b.address, b.cleanAddress, b.fromPc);
        });
    }
    return ok;
}

// Each access router's runs and subscribers, and the percentiles of the rates received
// behind it, by nearest rank.
bool Store::accessRouters(FleetPeriod &p, Fleet *out)
{
    const int routers = p.routers.size();
    for (int k = 0; k < routers; ++k)
        out->access.append(AccessRouter{p.routerNames[k], 0, 0, {}, {}, {}});
    DistinctPairs subscribers;
    for (const FleetPeriod::RunOf &of : p.of) {
        if (of.router < 0)
            continue;
        ++out->access[of.router].runs;
        subscribers.add(of.router, of.email);
    }
    const std::vector<int> counted = subscribers.countByFirst(routers);
    for (int k = 0; k < routers; ++k)
        out->access[k].subscribers = counted[size_t(k)];
    // The rate received in each UP and DOWN run that did not fail, and the latency each
    // direction added under load where the report had the series: one reading of the
    // table for both.
    QList<QList<double>> down(routers), up(routers);
    std::array<QList<QList<double>>, 4> added;
    added.fill(QList<QList<double>>(routers));
    std::array<QByteArray, 4> labels;
    for (size_t k = 0; k < labels.size(); ++k)
        labels[k] = throughputLabels()[k].toUtf8();
    const auto onThroughput = [&](const SqlRow &r) {
        const int run = p.runs.find(r.integer(0));
        if (run < 0)
            return;
        const int router = p.of[size_t(run)].router;
        const auto it = std::find(labels.begin(), labels.end(), r.view(1));
        const size_t k = size_t(it - labels.begin());
        if (router >= 0 && !r.isNull(2) && k < labels.size() &&
            kThroughputRuns[k].server == ThroughputServer::Provider)
            (kThroughputRuns[k].direction == ThroughputDirection::Up ? up : down)[router]
                << r.real(2);
        if (r.isNull(3))
            return;
        out->latency = true;
        if (router >= 0 && k < labels.size())
            added[k][router] << r.real(3);
    };
    const bool ok = m_db->run(
        "SELECT run_id, label, CASE WHEN failed = 0 THEN receiver_mbps END, added_latency_ms "
        "FROM throughput WHERE (label IN ('UP', 'DOWN') AND failed = 0 AND receiver_mbps IS "
        "NOT NULL) OR added_latency_ms IS NOT NULL",
        {}, onThroughput);
    for (int k = 0; k < routers; ++k) {
        for (auto [values, into] :
             {std::pair(&down[k], &out->access[k].down), std::pair(&up[k], &out->access[k].up),
              std::pair(&added[0][k], &out->access[k].addedLatency[0]),
              std::pair(&added[1][k], &out->access[k].addedLatency[1]),
              std::pair(&added[2][k], &out->access[k].addedLatency[2]),
              std::pair(&added[3][k], &out->access[k].addedLatency[3])}) {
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

namespace {

// The runs of each day and those with a fault, over the fleet and per access router
// (in the order of out->access), days in order.
void faultDays(const FleetPeriod &p, const std::vector<int> &faults, Fleet *out)
{
    QStringList days = p.dayNames;
    std::sort(days.begin(), days.end());
    std::vector<int> rank(size_t(p.dayNames.size()));
    for (qsizetype k = 0; k < days.size(); ++k)
        rank[size_t(p.days.find(days[k].toUtf8()))] = int(k);
    std::vector<int> routerPlace(size_t(p.routerNames.size()), -1);
    for (qsizetype k = 0; k < out->access.size(); ++k)
        routerPlace[size_t(p.routers.find(out->access[k].address.toUtf8()))] = int(k);
    const qsizetype dayCount = days.size();
    std::vector<FaultDay> all(static_cast<size_t>(dayCount));
    std::vector<FaultDay> by(static_cast<size_t>(dayCount * out->access.size()));
    for (size_t run = 0; run < p.of.size(); ++run) {
        const FleetPeriod::RunOf &of = p.of[run];
        if (of.day < 0)
            continue;
        const int day = rank[size_t(of.day)];
        const bool faulty = faults[run] > 0;
        ++all[size_t(day)].runs;
        all[size_t(day)].faulty += faulty;
        if (of.router < 0)
            continue;
        FaultDay &d = by[size_t(routerPlace[size_t(of.router)] * dayCount + day)];
        ++d.runs;
        d.faulty += faulty;
    }
    for (qsizetype k = 0; k < dayCount; ++k) {
        all[size_t(k)].day = days[k];
        out->days.append(all[size_t(k)]);
    }
    for (qsizetype a = 0; a < out->access.size(); ++a) {
        for (qsizetype k = 0; k < dayCount; ++k) {
            FaultDay d = by[size_t(a * dayCount + k)];
            if (d.runs == 0)
                continue;
            d.day = days[k];
            d.address = out->access[a].address;
            out->accessDays.append(d);
        }
    }
}

} // namespace

// Each subscriber's gravest run of the period (fleetScore()), the gravest first;
// between equals the later run, then the run key, so that both engines agree.
bool Store::worstLines(FleetPeriod &p, Fleet *out)
{
    const SqlValue fault = severityText(Severity::Fault);
    std::vector<int> score(p.of.size(), 0), faults(p.of.size(), 0);
    Numbering codes;
    std::vector<int> scoreOf; // by code
    bool ok = m_db->run("SELECT run_id, code FROM verdict WHERE severity = ?", {fault},
                        [&](const SqlRow &r) {
                            const int run = p.runs.find(r.integer(0));
                            if (run < 0)
                                return;
                            const int code = codes.of(r.view(1));
                            if (code == int(scoreOf.size()))
                                scoreOf.push_back(fleetScore(r.text(1)));
                            if (scoreOf[size_t(code)] == 0)
                                return;
                            score[size_t(run)] += scoreOf[size_t(code)];
                            ++faults[size_t(run)];
                        });
    const auto graverRun = [&](int a, int b) {
        if (score[size_t(a)] != score[size_t(b)])
            return score[size_t(a)] > score[size_t(b)];
        if (faults[size_t(a)] != faults[size_t(b)])
            return faults[size_t(a)] > faults[size_t(b)];
        if (p.starts[size_t(a)] != p.starts[size_t(b)])
            return p.starts[size_t(a)] > p.starts[size_t(b)];
        return p.keys[size_t(a)] < p.keys[size_t(b)];
    };
    faultDays(p, faults, out);
    QHash<int, int> gravest; // subscriber -> run
    for (int run = 0; run < int(p.of.size()); ++run) {
        if (faults[size_t(run)] == 0)
            continue;
        const auto it = gravest.find(p.of[size_t(run)].email);
        if (it == gravest.end() || graverRun(run, *it))
            gravest.insert(p.of[size_t(run)].email, run);
    }
    out->faultLines = int(gravest.size());
    // Only the gravest few are put in order (the run key settles every tie).
    QList<int> chosen = gravest.values();
    const qsizetype shown = std::min<qsizetype>(kWorstLines, chosen.size());
    std::partial_sort(chosen.begin(), chosen.begin() + shown, chosen.end(), graverRun);
    chosen.resize(shown);
    if (!ok || chosen.isEmpty())
        return ok;

    // The chosen runs' subscribers and their fault verdicts' texts, in each run's order.
    QByteArray marks;
    QList<SqlValue> ids;
    QHash<std::int64_t, qsizetype> index;
    for (const int run : std::as_const(chosen)) {
        marks += marks.isEmpty() ? "?" : ", ?";
        ids << p.of[size_t(run)].id;
        index.insert(p.of[size_t(run)].id, out->worst.size());
        out->worst.append(WorstLine{{},
                                    {},
                                    {},
                                    {},
                                    {},
                                    QString::fromUtf8(p.keys[size_t(run)]),
                                    {},
                                    score[size_t(run)],
                                    {}});
    }
    return ok &&
           m_db->run("SELECT run_id, subscriber_id, email, name, phone, start_time, source_path "
                     "FROM run WHERE run_id IN (" +
                         marks + ")",
                     ids,
                     [&](const SqlRow &r) {
                         WorstLine &w = out->worst[index.value(r.integer(0))];
                         w.subscriberId = r.text(1);
                         w.email = r.text(2);
                         w.name = r.text(3);
                         w.phone = r.text(4);
                         w.startTime = r.text(5);
                         w.source = r.text(6);
                     }) &&
           m_db->run("SELECT run_id, text, code FROM verdict WHERE severity = ? AND run_id IN (" +
                         marks + ") ORDER BY run_id, seq",
                     QList<SqlValue>{fault} + ids, [&](const SqlRow &r) {
                         if (fleetScore(r.text(2)) > 0) // not what restates the others
                             out->worst[index.value(r.integer(0))].faults << r.text(1);
                     });
}

} // namespace nt::reader
