// The route's other verdicts: a rise of RTT and slow answers, hops silent to the trace,
// a trace that stops short, routers that answer no ping.

#include "reader/judge/route_judge.h"

#include <algorithm>
#include <cmath>

namespace nt::reader::judge {

// A rise of RTT that persists: from each point on, the lowest median (and minimum)
// of it and every later point. Where that level steps up by the threshold between two
// points in the median, and by half of it in the minimum, the rise starts there. A
// point whose own median stands the threshold above every later one answers slowly
// itself.
void RouteJudge::rtt()
{
    QList<int> timed;
    for (int i = 0; i < points.size(); ++i) {
        if (points[i].medianMs && points[i].minMs)
            timed << i;
    }
    const int n = int(timed.size());
    QList<double> med(n), min(n);
    for (int q = n - 1; q >= 0; --q) {
        const Point &p = points[timed[q]];
        med[q] = q + 1 < n ? std::min(*p.medianMs, med[q + 1]) : *p.medianMs;
        min[q] = q + 1 < n ? std::min(*p.minMs, min[q + 1]) : *p.minMs;
    }
    const double threshold = options.rttRiseMs;
    const auto ms = [](double v) { return QString::number(std::round(v * 10) / 10); };
    for (int q = 1; q < n; ++q) {
        const double rise = med[q] - med[q - 1];
        const double floor = min[q] - min[q - 1];
        if (rise < threshold || floor < threshold * thresholds::kRttFloorShare)
            continue;
        const Point &from = points[timed[q - 1]];
        const Point &to = points[timed[q]];
        Verdict v = makeVerdict(VerdictCode::RttRise, Severity::Fault);
        v.hop = to.hop;
        v.address = to.address;
        v.cleanHop = from.hop;
        v.cleanAddress = from.address;
        // The destination the trace did not reach ends the route itself.
        v.text = to.row >= 0
                     ? QStringLiteral("RTT rises by %1 ms between hop %2 and %3 and "
                                      "stays up to %4")
                           .arg(QString::number(std::lround(rise)), QString::number(from.hop),
                                to.number(), end())
                     : QStringLiteral("RTT rises by %1 ms between hop %2 and the "
                                      "destination")
                           .arg(QString::number(std::lround(rise)), QString::number(from.hop));
        v.evidence << QStringLiteral("%1: RTT min %2 ms, median %3 ms")
                          .arg(from.name(), ms(*from.minMs), ms(*from.medianMs))
                   << QStringLiteral("%1: RTT min %2 ms, median %3 ms")
                          .arg(to.name(), ms(*to.minMs), ms(*to.medianMs))
                   << QStringLiteral("from %1 on to %2 no median is below %3 ms and no minimum "
                                     "below %4 ms: the median rises by %5 ms, the minimum by "
                                     "%6 ms (at least %7 and %8 ms count)")
                          .arg(to.number(), end(), ms(med[q]), ms(min[q]), ms(rise), ms(floor),
                               ms(threshold), ms(threshold * thresholds::kRttFloorShare));
        run.verdicts << v;
    }
    for (int q = 0; q + 1 < n; ++q) {
        const Point &p = points[timed[q]];
        const double excess = *p.medianMs - med[q + 1];
        if (p.row < 0 || excess < threshold)
            continue;
        Verdict v = makeVerdict(VerdictCode::SlowAnswer, Severity::Info);
        v.hop = p.hop;
        v.address = p.address;
        v.text = QStringLiteral("hop %1 (%2) answers slowly (median %3 ms) but later hops do "
                                "not (%4 ms): that router's own slow answer; no fault")
                     .arg(QString::number(v.hop), v.address, ms(*p.medianMs), ms(med[q + 1]));
        v.evidence << evidence(p);
        run.verdicts << v;
    }
}

void RouteJudge::silentHops()
{
    const QList<Hop> &hops = run.trace.hops;
    int lastAnswer = -1;
    for (int k = 0; k < hops.size(); ++k) {
        if (!hops[k].silent)
            lastAnswer = k;
    }
    for (int k = 0; k < lastAnswer; ++k) {
        if (!hops[k].silent)
            continue;
        Verdict v = makeVerdict(VerdictCode::SilentHop, Severity::Info);
        v.hop = hops[k].number;
        v.text = QStringLiteral("hop %1 does not answer the trace (%2); later hops answer, so the "
                                "route goes on through it: no fault")
                     .arg(QString::number(v.hop), hops[k].probes.join(u' '));
        v.evidence << QStringLiteral("hop %1 answers: %2")
                          .arg(QString::number(hops[lastAnswer].number), hops[lastAnswer].address);
        run.verdicts << v;
    }
}

// A trace that stops short of its destination: no route beyond its last answer,
// unless the destination answers pings, which only a working route carries.
void RouteJudge::shortRoute()
{
    const Trace &t = run.trace;
    if (!t.present || t.failed || !t.understood || t.reachedDestination ||
        t.destinationAddress.isEmpty())
        return;
    const QList<Hop> &hops = t.hops;
    int lastAnswer = -1;
    for (int k = 0; k < hops.size(); ++k) {
        if (!hops[k].silent)
            lastAnswer = k;
    }
    const bool noRoute = dest.series.isEmpty();
    Verdict v;
    if (!noRoute) {
        v = makeVerdict(VerdictCode::DestinationAnswersPings, Severity::Info);
        v.address = t.destinationAddress;
        v.text = QStringLiteral("the destination does not answer the trace but answers pings");
        for (const PingSeries *s : dest.series)
            v.evidence << QStringLiteral("%1, named by the trace's heading: %2")
                              .arg(t.destinationAddress, seriesFigures(*s));
    } else {
        v = makeVerdict(VerdictCode::NoRouteBeyondHop, Severity::Fault);
        // The destination's own series failed with the route: this verdict says why.
        for (const PingSeries *s : heading.value(t.destinationAddress)) {
            if (unanswered(*s)) {
                v.evidence << QStringLiteral("%1, named by the trace's heading: %2")
                                  .arg(t.destinationAddress, seriesFigures(*s));
                covered.insert(s->line);
            }
        }
    }
    if (lastAnswer >= 0) {
        const Hop &h = hops[lastAnswer];
        if (noRoute) {
            v.hop = h.number;
            v.address = h.address;
            v.text = QStringLiteral(
                         "no route beyond hop %1 (%2): the trace to %3 got no answer after it")
                         .arg(QString::number(v.hop), v.address, t.destinationAddress);
        }
        v.evidence << QStringLiteral("hop %1 (%2): %3 %4")
                          .arg(QString::number(h.number), h.address, h.probes.join(u' '),
                               h.annotation)
                          .trimmed();
    } else if (noRoute) {
        v.text = QStringLiteral("no route: no hop of the trace to %1 answered")
                     .arg(t.destinationAddress);
    }
    const int silentAfter = int(hops.size()) - 1 - lastAnswer;
    if (silentAfter > 0)
        v.evidence << QStringLiteral("%1 silent hop(s) after it, up to hop %2")
                          .arg(silentAfter)
                          .arg(hops.last().number);
    run.verdicts << v;
}

// Routers that answer no ping: one info verdict each, in place of the failure of their
// series. Returns the report lines of the series it speaks for.
void RouteJudge::noAnswers()
{
    // From each row on, the first row whose series got answers.
    QList<int> nextAnswer(route.size() + 1, -1);
    for (qsizetype k = route.size() - 1; k >= 0; --k)
        nextAnswer[k] = route[k].ping && answered(*route[k].ping) ? int(k) : nextAnswer[k + 1];
    for (qsizetype k = 0; k < route.size(); ++k) {
        const RouteRow &row = route[k];
        if (!row.noAnswer)
            continue;
        const int later = nextAnswer[k + 1];
        Verdict v = makeVerdict(VerdictCode::NoPingAnswer, Severity::Info);
        v.hop = row.hop->number;
        v.address = row.hop->address;
        v.text = later >= 0 ? QStringLiteral("hop %1 does not answer pings; later hops do, so it "
                                             "forwards: no fault")
                                  .arg(v.hop)
                            : QStringLiteral("hop %1 does not answer pings; it answers the "
                                             "trace, so it is reached: no fault")
                                  .arg(v.hop);
        v.evidence << lossEvidence(row);
        covered.insert(row.ping->line);
        for (const PingSeries *p : heading.value(v.address)) {
            if (unanswered(*p)) {
                v.evidence << QStringLiteral("%1 again, named by the trace's heading: %2")
                                  .arg(hopName(row), seriesFigures(*p));
                covered.insert(p->line);
            }
        }
        if (later >= 0)
            v.evidence << QStringLiteral("later: ") + lossEvidence(route[later]);
        run.verdicts << v;
    }
}

} // namespace nt::reader::judge
