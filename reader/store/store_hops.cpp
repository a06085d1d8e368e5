// hops: the router addresses across all stored runs and the places where loss starts,
// the same statements on both engines. Rows come in whatever order the engine finds
// them; what is shown is put in order here.

#include "probes/statistics.h"
#include "reader/store/store.h"

#include "reader/judge/verdict_codes.h"
#include "reader/model/sampling.h"
#include "reader/store/numbering.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace nt::reader {

namespace {

// A run's loss verdict: where its loss starts, and the loss at the first hop with it
// (found when the hops are read).
struct LossStart {
    int run = 0, hop = 0;
    int next = -1; // the run's next loss verdict
    QString address, cleanAddress;
    bool fromPc = false;
    std::optional<double> loss;
};

// The places where loss starts across the runs, the most runs first.
QList<LossPlace> lossPlaces(const std::vector<LossStart> &starts,
                            const std::vector<int> &subscriberOf)
{
    QList<LossPlace> out;
    QHash<QString, qsizetype> index;
    DistinctPairs subscribers;
    for (const LossStart &s : starts) {
        const QString key = s.cleanAddress + (s.fromPc ? u'<' : u'?') + s.address;
        qsizetype k = index.value(key, -1);
        if (k < 0) {
            k = out.size();
            index.insert(key, k);
            out.append(LossPlace{s.cleanAddress, s.fromPc, s.address, 0, 0, {}, {}, {}});
        }
        LossPlace &p = out[k];
        ++p.runs;
        subscribers.add(int(k), subscriberOf[size_t(s.run)]);
        if (s.loss)
            p.losses << *s.loss;
    }
    const std::vector<int> counted = subscribers.countByFirst(int(out.size()));
    for (qsizetype k = 0; k < out.size(); ++k) {
        LossPlace &p = out[k];
        p.subscribers = counted[size_t(k)];
        std::sort(p.losses.begin(), p.losses.end());
        if (!p.losses.isEmpty()) {
            p.lossMedian = quantile(p.losses, 0.5);
            p.lossMax = p.losses.last();
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const LossPlace &a, const LossPlace &b) {
        if (a.runs != b.runs)
            return a.runs > b.runs;
        if (a.subscribers != b.subscribers)
            return a.subscribers > b.subscribers;
        if (a.lossMedian.value_or(-1) != b.lossMedian.value_or(-1))
            return a.lossMedian.value_or(-1) > b.lossMedian.value_or(-1);
        return std::tie(a.address, a.cleanAddress, a.fromPc) <
               std::tie(b.address, b.cleanAddress, b.fromPc);
    });
    return out;
}

} // namespace

bool Store::hops(QList<HopSummary> *out, QList<LossPlace> *places, const QString &since,
                 int *runCount)
{
    out->clear();
    // Each run's subscriber as a number, found by the run's number: the hop table is
    // then read through once, without a lookup of its run in the database for each row.
    // A period is chosen as fleet() chooses it; the rows of the other runs' hops and
    // verdicts are passed over as they are read.
    RunIndex runs;
    Numbering emails, addresses;
    std::vector<int> subscriberOf;
    const auto onRun = [&](const SqlRow &r) {
        runs.add(r.integer(0));
        subscriberOf.push_back(emails.of(r.view(1)));
    };
    const bool period = !since.isEmpty();
    bool ok = period
                  ? m_db->run("SELECT run_id, email FROM run WHERE COALESCE(start_time, '') >= ?",
                              {since}, onRun)
                  : m_db->run("SELECT run_id, email FROM run", {}, onRun);
    runs.index();
    if (runCount)
        *runCount = runs.size();
    // Each run's place as its loss verdict found it: the first hop with loss and the
    // last hop without loss before it. The loss there is found as the hops are read.
    std::vector<LossStart> starts;
    std::vector<int> startOf(size_t(runs.size()), -1); // by run: its first loss verdict
    ok = ok && m_db->run("SELECT run_id, address, hop_number, clean_address FROM verdict "
                         "WHERE code = ? AND address IS NOT NULL",
                         {verdictKind(VerdictCode::LossFromHop).code}, [&](const SqlRow &r) {
                             const int run = runs.find(r.integer(0));
                             if (run < 0)
                                 return;
                             LossStart s;
                             s.run = run;
                             s.hop = int(r.integer(2));
                             s.next = startOf[size_t(run)];
                             s.address = r.text(1);
                             s.cleanAddress = r.text(3);
                             s.fromPc = s.cleanAddress.isEmpty() && s.hop == 1;
                             startOf[size_t(run)] = int(starts.size());
                             starts.push_back(s);
                         });
    DistinctPairs crossings;
    QList<QList<double>> avgs;
    // Most series have the same length and lose alike: the last judgement is kept.
    int lastSent = -1, lastLost = -1;
    bool lastShows = false;
    const auto showsLoss = [&](int sent, int lost) {
        if (sent != lastSent || lost != lastLost) {
            lastSent = sent;
            lastLost = lost;
            lastShows = sampling::showsLoss(sent, lost);
        }
        return lastShows;
    };
    const auto onHop = [&](const SqlRow &st) {
        const int run = runs.find(st.integer(0));
        if (run < 0 && period)
            return;
        const int k = addresses.of(st.view(2));
        if (k == out->size()) {
            out->append(HopSummary{});
            out->last().address = st.text(2);
            avgs.append(QList<double>());
        }
        HopSummary &h = (*out)[k];
        ++h.runs;
        if (run >= 0)
            crossings.add(k, subscriberOf[size_t(run)]);
        const std::optional<double> loss = st.optionalReal(3);
        if (loss) {
            ++h.measuredRuns;
            h.losses << *loss;
            if (!st.isNull(7) && showsLoss(int(st.integer(7)), int(st.integer(7) - st.integer(8))))
                ++h.lossyRuns;
        }
        if (st.integer(9) == 1)
            ++h.noReplyRuns;
        if (const auto v = st.optionalReal(4))
            h.rttMin = h.rttMin ? std::min(*h.rttMin, *v) : *v;
        if (const auto v = st.optionalReal(5))
            avgs[k] << *v;
        if (const auto v = st.optionalReal(6))
            h.rttMax = h.rttMax ? std::max(*h.rttMax, *v) : *v;
        for (int s = run >= 0 ? startOf[size_t(run)] : -1; s >= 0; s = starts[size_t(s)].next) {
            if (starts[size_t(s)].hop == st.integer(1))
                starts[size_t(s)].loss = loss;
        }
    };
    ok = ok && m_db->run("SELECT run_id, hop_number, address, loss_percent, rtt_min_ms, "
                         "rtt_avg_ms, rtt_max_ms, sent, received, no_reply FROM hop "
                         "WHERE address IS NOT NULL",
                         {}, onHop);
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

    *places = lossPlaces(starts, subscriberOf);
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
