// The verdicts on the route: where loss starts, routers that limit or refuse their
// answers, hops silent to the trace, a route that stops short, and where the RTT
// rises. Each pass over the route is linear in its hops and series.

#include "reader/verdicts.h"

#include "reader/sampling.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace nt::reader {

namespace {

QString hopName(const RouteRow &row)
{
    return QStringLiteral("hop %1 (%2)").arg(row.hop->number).arg(row.hop->address);
}

QString seriesFigures(const PingSeries &p)
{
    if (p.failed)
        return QStringLiteral("no answer to any probe (%1)").arg(p.failure);
    if (p.received == 0)
        return QStringLiteral("no answer to any of %1 probes").arg(p.sent);
    QString e = QStringLiteral("%1 of %2 probes lost (%3)")
                    .arg(p.sent - p.received)
                    .arg(p.sent)
                    .arg(percentText(p.lossPercent));
    if (p.avgMs)
        e += QStringLiteral(", RTT min/avg/max %1/%2/%3 ms")
                 .arg(*p.minMs)
                 .arg(*p.avgMs)
                 .arg(*p.maxMs);
    if (p.medianMs)
        e += QStringLiteral(", median %1 ms").arg(*p.medianMs);
    return e;
}

// "hop 3 (198.18.3.2)[, role]: 0 of 100 probes lost (0%), RTT ..."
QString lossEvidence(const RouteRow &row, const QString &role = {})
{
    return hopName(row) + (role.isEmpty() ? QString() : QStringLiteral(", ") + role) +
           QStringLiteral(": ") + seriesFigures(*row.ping);
}

// A place on the route with a loss figure: a hop whose series got answers, or the
// destination, whose series are taken together (the trace's heading names it, and
// so does its last hop when the trace reaches it).
struct Point {
    int row = -1; // index into the route; -1: the destination, which the trace did not reach
    int hop = 0;
    QString address;
    int sent = 0, lost = 0;
    std::optional<double> minMs, medianMs;
    bool destination = false;

    double share() const { return sent > 0 ? double(lost) / sent : 0; }
    bool showsLoss() const { return sampling::showsLoss(sent, lost); }
    QString name() const
    {
        return row >= 0 ? QStringLiteral("hop %1 (%2)").arg(hop).arg(address)
                        : QStringLiteral("the destination (%1)").arg(address);
    }
    QString number() const
    {
        return row >= 0 ? QStringLiteral("hop %1").arg(hop) : QStringLiteral("the destination");
    }
    QString lossFigures() const
    {
        return QStringLiteral("%1 of %2 probes lost (%3)")
            .arg(lost)
            .arg(sent)
            .arg(percentText(100.0 * lost / sent));
    }
};

// How many spreads b's loss lies above a's.
double above(const Point &a, const Point &b)
{
    return sampling::spreadsAbove(a.sent, a.lost, b.sent, b.lost);
}

QList<Point> pointsOf(const Run &run, const QList<RouteRow> &route, const Destination &dest)
{
    QList<Point> points;
    const bool reached = run.trace.reachedDestination && !route.isEmpty();
    const auto fromDestination = [&](Point &p) {
        p.sent = dest.sent;
        p.lost = dest.lost;
        p.minMs = dest.minMs;
        p.medianMs = dest.medianMs;
        p.destination = true;
    };
    for (int k = 0; k < route.size(); ++k) {
        const RouteRow &r = route[k];
        const bool last = reached && k == route.size() - 1 && !dest.series.isEmpty();
        if (!last && !(r.ping && answered(*r.ping)))
            continue;
        Point p;
        p.row = k;
        p.hop = r.hop->number;
        p.address = r.hop->address;
        if (last) {
            fromDestination(p);
        } else {
            p.sent = r.ping->sent;
            p.lost = r.ping->sent - r.ping->received;
            p.minMs = r.ping->minMs;
            p.medianMs = r.ping->medianMs;
        }
        points << p;
    }
    if (!reached && !dest.series.isEmpty()) {
        Point p;
        p.address = dest.address;
        fromDestination(p);
        points << p;
    }
    return points;
}

// The hops between two rows of the route that have no loss figure, and why.
QStringList unmeasuredBetween(const QList<RouteRow> &route, int from, int to)
{
    QStringList out;
    for (int k = from + 1; k < to; ++k) {
        const Hop &h = *route[k].hop;
        if (h.silent)
            out << QStringLiteral("hop %1 does not answer the trace").arg(h.number);
        else if (route[k].noAnswer)
            out << QStringLiteral("hop %1 (%2) does not answer pings").arg(h.number).arg(h.address);
        else if (!(route[k].ping && answered(*route[k].ping)))
            out << QStringLiteral("hop %1 (%2) has no usable ping series")
                       .arg(h.number)
                       .arg(h.address);
    }
    return out;
}

class RouteJudge {
public:
    RouteJudge(Run &run, const VerdictOptions &options)
        : run(run), options(options), route(routeOf(run)), dest(destinationOf(run, route)),
          points(pointsOf(run, route, dest))
    {
        // The series of each address that no hop took: those the heading named.
        for (const PingSeries *p : unmatchedSeries(run, route))
            heading[p->address] << p;
    }

    QSet<int> judge()
    {
        loss();
        rtt();
        silentHops();
        shortRoute();
        noAnswers();
        return covered;
    }

private:
    Run &run;
    const VerdictOptions &options;
    const QList<RouteRow> route;
    const Destination dest;
    const QList<Point> points;
    QHash<QString, QList<const PingSeries *>> heading;
    QSet<int> covered; // report lines of the ping failures a verdict speaks for

    bool toDestination() const { return !points.isEmpty() && points.last().destination; }
    QString end() const
    {
        return toDestination() ? QStringLiteral("the destination")
                               : QStringLiteral("the last hop measured");
    }
    // The evidence lines of a point: its hop's own series, and for the destination the
    // series the trace's heading named too.
    QStringList evidence(const Point &p, const QString &role = {}) const
    {
        QStringList out;
        const QString named = p.name() + (role.isEmpty() ? QString() : QStringLiteral(", ") + role);
        if (p.row >= 0 && route[p.row].ping && answered(*route[p.row].ping))
            out << named + QStringLiteral(": ") + seriesFigures(*route[p.row].ping);
        if (p.destination) {
            for (const PingSeries *s : heading.value(p.address)) {
                if (!answered(*s))
                    continue;
                out << (out.isEmpty() ? named + QStringLiteral(", named by the trace's heading: ")
                                      : p.name() + QStringLiteral(" again, named by the trace's "
                                                                  "heading: ")) +
                           seriesFigures(*s);
            }
        }
        return out;
    }

    void loss();
    void lossVerdict(int start, int clean, const QList<int> &lowest);
    void rtt();
    void silentHops();
    void shortRoute();
    void noAnswers();
};

// Loss that starts at a hop and persists to the destination, judged with the spread of
// the series: hop N is the first point that shows loss and whose loss no later point
// lies clearly below (the destination's own series showing loss too); hop M is the
// last point before it that shows none. Points in between, and any that show loss
// that later points do not carry, are routers limiting their own answers.
void RouteJudge::loss()
{
    const int m = int(points.size());
    // From each index on, the point with the lowest loss share (the most probes among
    // equal shares): the later figure most likely to lie below.
    QList<int> lowest(m + 1, -1);
    for (int i = m - 1; i >= 0; --i) {
        const int b = lowest[i + 1];
        const bool lower =
            b < 0 || points[i].share() < points[b].share() ||
            (points[i].share() == points[b].share() && points[i].sent > points[b].sent);
        lowest[i] = lower ? i : b;
    }
    const auto carried = [&](int i) {
        const int j = lowest[i + 1];
        return j < 0 || above(points[j], points[i]) <= sampling::kDiffer;
    };
    int start = -1;
    if (m > 0 && points.last().showsLoss()) {
        for (int i = 0; i < m && start < 0; ++i) {
            if (points[i].showsLoss() && carried(i))
                start = i;
        }
    }
    int clean = -1;
    for (int i = 0; i < start; ++i) {
        if (!points[i].showsLoss())
            clean = i;
    }
    if (start >= 0)
        lossVerdict(start, clean, lowest);

    // Loss at a point that is not carried on.
    const int limit = start >= 0 ? start : m;
    for (int i = 0; i < limit; ++i) {
        const Point &p = points[i];
        if (!p.showsLoss() || p.row < 0)
            continue;
        const Point &later = points[lowest[i + 1]];
        const double spreads = above(later, p);
        Verdict v;
        v.code = QStringLiteral("icmp_rate_limit");
        v.severity = QStringLiteral("info");
        v.hop = p.hop;
        v.address = p.address;
        v.text =
            QStringLiteral("loss only at hop %1 (%2), not carried on to later hops: that router "
                           "limits its ICMP answers; the line is fine there")
                .arg(v.hop)
                .arg(v.address);
        if (spreads <= sampling::kDiffer)
            v.text +=
                QStringLiteral(" (the figures are close: %1 shows no loss of its own)").arg(end());
        v.evidence << evidence(p) << QStringLiteral("later: ") + evidence(later).value(0);
        v.evidence << QStringLiteral("how sure: %1's loss lies %2 spreads above %3's")
                          .arg(p.number(), QString::number(spreads, 'f', 1), later.number());
        run.verdicts << v;
    }
}

void RouteJudge::lossVerdict(int start, int clean, const QList<int> &lowest)
{
    const Point &first = points[start];
    const Point *last = clean >= 0 ? &points[clean] : nullptr;
    Verdict v;
    v.code = QStringLiteral("loss_from_hop");
    v.severity = QStringLiteral("fault");
    v.hop = first.hop;
    v.address = first.address;
    const int firstRow = first.row >= 0 ? first.row : int(route.size());
    const QStringList gap = unmeasuredBetween(route, last ? last->row : -1, firstRow);
    const QString where =
        first.row >= 0 ? QStringLiteral("hop %1 (%2)").arg(v.hop).arg(v.address) : first.name();
    // The destination the trace did not reach ends the route itself.
    const QString tail =
        first.row >= 0 ? QStringLiteral(" and continues to %1").arg(end()) : QString();
    if (last) {
        v.cleanHop = last->hop;
        v.cleanAddress = last->address;
        v.text = QStringLiteral("loss starts between hop %1 (%2) and %3")
                     .arg(v.cleanHop)
                     .arg(v.cleanAddress, where) +
                 tail;
        v.evidence << evidence(*last, QStringLiteral("the last hop without loss"));
    } else if (firstRow == 0) {
        v.text = QStringLiteral("loss starts between this PC and hop %1 (%2), its first hop")
                     .arg(v.hop)
                     .arg(v.address) +
                 u',' + tail;
    } else {
        v.text = QStringLiteral("loss starts at or before %1").arg(where) + tail;
    }
    if (!gap.isEmpty())
        v.evidence << (last ? QStringLiteral("not measured in between: ")
                            : QStringLiteral("not measured before it: ")) +
                          gap.join(QStringLiteral("; "));
    for (int i = clean + 1; i < start; ++i)
        v.evidence << QStringLiteral("in between, limiting its own answers: ") +
                          evidence(points[i]).value(0);
    v.evidence << evidence(first, QStringLiteral("the first hop with loss"));
    for (int i = start + 1; i < points.size(); ++i)
        v.evidence << evidence(points[i]);

    // How sure the place is: the last hop without loss against the first with it, and
    // the later figure that lies lowest against the first with loss.
    if (last) {
        const double spreads = above(*last, first);
        QString sure = QStringLiteral("how sure: %1's loss lies %2 spreads above %3's")
                           .arg(first.number(), QString::number(spreads, 'f', 1), last->number());
        if (spreads >= sampling::kSure) {
            sure += QStringLiteral(": sure");
        } else if (spreads > sampling::kDiffer) {
            sure += QStringLiteral(": fairly sure");
            v.text += QStringLiteral(" (fairly sure: the figures are close)");
        } else {
            sure += QStringLiteral(": not sure; the loss may start before hop %1").arg(v.cleanHop);
            v.text += QStringLiteral(" (not sure: the figures are close; it may start before "
                                     "hop %1)")
                          .arg(v.cleanHop);
        }
        v.evidence << sure;
    }
    if (lowest[start + 1] >= 0) {
        const Point &low = points[lowest[start + 1]];
        const double below = above(low, first);
        v.evidence << (below > 0 ? QStringLiteral("carried on: the lowest later figure, %1's %2, "
                                                  "lies %3 spreads below it (more than %4 would "
                                                  "part them)")
                                       .arg(low.number(), percentText(100 * low.share()),
                                            QString::number(below, 'f', 1),
                                            QString::number(sampling::kDiffer))
                                 : QStringLiteral("carried on: no later figure lies below it (the "
                                                  "lowest is %1's %2)")
                                       .arg(low.number(), percentText(100 * low.share())));
    }
    if (last)
        v.evidence << QStringLiteral("where to look: what %1 forwards towards %2, the "
                                     "link between them, or %3 itself (a router answers its "
                                     "own pings even while it drops what it forwards)")
                          .arg(v.cleanAddress, first.number(), v.address);
    else if (firstRow == 0)
        v.evidence << QStringLiteral("where to look: the PC's own connection (cable, Wi-Fi) "
                                     "and its first router %1")
                          .arg(v.address);
    run.verdicts << v;
}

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
        Verdict v;
        v.code = QStringLiteral("rtt_rise");
        v.severity = QStringLiteral("fault");
        v.hop = to.hop;
        v.address = to.address;
        v.cleanHop = from.hop;
        v.cleanAddress = from.address;
        v.text = QStringLiteral("RTT rises by %1 ms between hop %2 and %3 and stays up to %4")
                     .arg(QString::number(std::lround(rise)), QString::number(from.hop),
                          to.row >= 0 ? to.number() : QStringLiteral("the destination"), end());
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
        Verdict v;
        v.code = QStringLiteral("slow_answer");
        v.severity = QStringLiteral("info");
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
        Verdict v;
        v.code = QStringLiteral("silent_hop");
        v.severity = QStringLiteral("info");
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
    Verdict v;
    if (!dest.series.isEmpty()) {
        v.code = QStringLiteral("destination_answers_pings");
        v.severity = QStringLiteral("info");
        v.address = t.destinationAddress;
        v.text = QStringLiteral("the destination does not answer the trace but answers pings");
        for (const PingSeries *s : dest.series)
            v.evidence << QStringLiteral("%1, named by the trace's heading: %2")
                              .arg(t.destinationAddress, seriesFigures(*s));
    } else {
        v.code = QStringLiteral("no_route_beyond_hop");
        v.severity = QStringLiteral("fault");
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
        if (v.code == u"no_route_beyond_hop") {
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
    } else if (v.code == u"no_route_beyond_hop") {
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
        Verdict v;
        v.code = QStringLiteral("no_ping_answer");
        v.severity = QStringLiteral("info");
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

} // namespace

QString percentText(double v)
{
    return QString::number(v, 'g', 4) + u'%';
}

QSet<int> routeVerdicts(Run &run, const VerdictOptions &options)
{
    return RouteJudge(run, options).judge();
}

} // namespace nt::reader
