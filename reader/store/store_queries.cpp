// The fleet's questions to the store, the same statements on both engines. Rows come
// in whatever order the engine finds them; what is shown is put in order here.

#include "reader/store/store.h"

#include "reader/sampling.h"
#include "reader/store/numbering.h"

#include <QHash>

#include <algorithm>
#include <tuple>

namespace nt::reader {

bool Store::lossPlaces(const RunIndex &runs, const std::vector<int> &subscriberOf,
                       QList<LossPlace> *out)
{
    out->clear();
    // Each run's place as its loss verdict found it: the first hop with loss and the
    // last hop without loss before it.
    const QByteArray sql =
        "SELECT v.run_id, v.address, h.loss_percent, v.hop_number, v.clean_address "
        "FROM verdict v LEFT JOIN hop h ON h.run_id = v.run_id AND h.hop_number = v.hop_number "
        "WHERE v.code = 'loss_from_hop' AND v.address IS NOT NULL";
    QHash<QString, qsizetype> index;
    DistinctPairs subscribers;
    const bool ok = m_db->run(sql, {}, [&](const SqlRow &st) {
        const int run = runs.find(st.integer(0));
        if (run < 0)
            return;
        LossPlace place;
        place.address = st.text(1);
        place.cleanAddress = st.text(4);
        place.fromPc = place.cleanAddress.isEmpty() && st.integer(3) == 1;
        const QString key = place.cleanAddress + (place.fromPc ? u'<' : u'?') + place.address;
        qsizetype k = index.value(key, -1);
        if (k < 0) {
            k = out->size();
            index.insert(key, k);
            out->append(place);
        }
        LossPlace &p = (*out)[k];
        ++p.runs;
        subscribers.add(int(k), subscriberOf[size_t(run)]);
        if (const auto loss = st.optionalReal(2))
            p.losses << *loss;
    });
    if (!ok)
        return fail(QStringLiteral("cannot read where loss starts"));
    const std::vector<int> counted = subscribers.countByFirst(int(out->size()));
    for (qsizetype k = 0; k < out->size(); ++k) {
        LossPlace &p = (*out)[k];
        p.subscribers = counted[size_t(k)];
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
        if (a.lossMedian.value_or(-1) != b.lossMedian.value_or(-1))
            return a.lossMedian.value_or(-1) > b.lossMedian.value_or(-1);
        return std::tie(a.address, a.cleanAddress, a.fromPc) <
               std::tie(b.address, b.cleanAddress, b.fromPc);
    });
    return true;
}

bool Store::hops(QList<HopSummary> *out, QList<LossPlace> *places)
{
    out->clear();
    // Each run's subscriber as a number, found by the run's number: the hop table is
    // then read through once, without a lookup of its run in the database for each row.
    RunIndex runs;
    Numbering emails, addresses;
    std::vector<int> subscriberOf;
    bool ok = m_db->run("SELECT run_id, email FROM run", {}, [&](const SqlRow &r) {
        runs.add(r.integer(0));
        subscriberOf.push_back(emails.of(r.view(1)));
    });
    runs.index();
    DistinctPairs crossings;
    QList<QList<double>> avgs;
    ok =
        ok && m_db->run("SELECT run_id, address, loss_percent, rtt_min_ms, rtt_avg_ms, rtt_max_ms, "
                        "sent, received, no_reply FROM hop WHERE address IS NOT NULL",
                        {}, [&](const SqlRow &st) {
                            const int k = addresses.of(st.view(1));
                            if (k == out->size()) {
                                out->append(HopSummary{});
                                out->last().address = st.text(1);
                                avgs.append(QList<double>());
                            }
                            HopSummary &h = (*out)[k];
                            ++h.runs;
                            if (const int run = runs.find(st.integer(0)); run >= 0)
                                crossings.add(k, subscriberOf[size_t(run)]);
                            if (const auto loss = st.optionalReal(2)) {
                                ++h.measuredRuns;
                                h.losses << *loss;
                                if (!st.isNull(6) &&
                                    sampling::showsLoss(int(st.integer(6)),
                                                        int(st.integer(6) - st.integer(7))))
                                    ++h.lossyRuns;
                            }
                            if (st.integer(8) == 1)
                                ++h.noReplyRuns;
                            if (const auto v = st.optionalReal(3))
                                h.rttMin = h.rttMin ? std::min(*h.rttMin, *v) : *v;
                            if (const auto v = st.optionalReal(4))
                                avgs[k] << *v;
                            if (const auto v = st.optionalReal(5))
                                h.rttMax = h.rttMax ? std::max(*h.rttMax, *v) : *v;
                        });
    if (!ok)
        return fail(QStringLiteral("cannot read the hops"));
    const std::vector<int> subscribers = crossings.countByFirst(int(out->size()));
    for (qsizetype k = 0; k < out->size(); ++k) {
        HopSummary &h = (*out)[k];
        h.subscribers = subscribers[size_t(k)];
        std::sort(h.losses.begin(), h.losses.end());
        if (!h.losses.isEmpty()) {
            h.lossMedian = quantile(h.losses, 0.5);
            h.lossP90 = quantile(h.losses, 0.9);
            h.lossMax = h.losses.last();
        }
        QList<double> &a = avgs[k];
        std::sort(a.begin(), a.end());
        if (!a.isEmpty())
            h.rttAvgMedian = quantile(a, 0.5);
    }

    if (!lossPlaces(runs, subscriberOf, places))
        return false;
    for (const LossPlace &p : *places) {
        const int here = addresses.find(p.address.toUtf8());
        if (here >= 0)
            (*out)[here].lossStartsHere += p.runs;
        const int after = addresses.find(p.cleanAddress.toUtf8());
        if (after >= 0 && !p.cleanAddress.isEmpty())
            (*out)[after].lossStartsAfter += p.runs;
    }
    // Ranked by the runs whose loss started at the router, as their loss verdicts
    // found it: a router on either side of such a place first, the side with loss
    // before the one without. Loss in a router's own answers (it limits them) ranks
    // nothing: the line through it is fine.
    std::sort(out->begin(), out->end(), [](const HopSummary &a, const HopSummary &b) {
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
