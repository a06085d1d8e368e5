// Where loss starts, judged with the spread of the series, and routers that limit their
// own answers; the helpers of every route verdict.

#include "reader/judge/route_judge.h"

#include <algorithm>
#include <cmath>

namespace nt::reader {

namespace judge {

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
QString lossEvidence(const RouteRow &row, const QString &role)
{
    return hopName(row) + (role.isEmpty() ? QString() : QStringLiteral(", ") + role) +
           QStringLiteral(": ") + seriesFigures(*row.ping);
}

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
        Verdict v = makeVerdict(VerdictCode::IcmpRateLimit, Severity::Info);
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
    Verdict v = makeVerdict(VerdictCode::LossFromHop, Severity::Fault);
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

} // namespace judge

QSet<int> routeVerdicts(Run &run, const VerdictOptions &options)
{
    if (run.trace.hops.isEmpty() && run.pings.isEmpty())
        return {}; // no route to judge: most runs of a damaged file
    return judge::RouteJudge(run, options).judge();
}

} // namespace nt::reader
