#include "reader/verdicts.h"

#include <QSet>

namespace nt::reader {

namespace {

QString percent(double v)
{
    return QString::number(v, 'g', 4) + u'%';
}

QString mbps(double v)
{
    return QString::number(v, 'f', v < 10 ? 2 : 1) + QStringLiteral(" Mbit/s");
}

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
                    .arg(percent(p.lossPercent));
    if (p.avgMs)
        e += QStringLiteral(", RTT min/avg/max %1/%2/%3 ms")
                 .arg(*p.minMs)
                 .arg(*p.avgMs)
                 .arg(*p.maxMs);
    return e;
}

// "hop 3 (198.18.3.2)[, role]: 0 of 100 probes lost (0%), RTT ..."
QString lossEvidence(const RouteRow &row, const QString &role = {})
{
    return hopName(row) + (role.isEmpty() ? QString() : QStringLiteral(", ") + role) +
           QStringLiteral(": ") + seriesFigures(*row.ping);
}

// The hops between two rows of the route that have no loss figure, and why.
QStringList unmeasuredBetween(const QList<RouteRow> &route, int from, int to)
{
    QStringList out;
    for (int k = from + 1; k < to; ++k) {
        const Hop &h = *route[k].hop;
        out << (h.silent ? QStringLiteral("hop %1 does not answer the trace").arg(h.number)
                : route[k].noAnswer ? QStringLiteral("hop %1 (%2) does not answer pings")
                                          .arg(h.number)
                                          .arg(h.address)
                                    : QStringLiteral("hop %1 (%2) has no usable ping series")
                                          .arg(h.number)
                                          .arg(h.address));
    }
    return out;
}

bool lossy(const RouteRow &r)
{
    return r.loss && *r.loss >= thresholds::kLossPercent;
}

// A router answers its own pings even while it drops what it forwards, so the first
// hop with loss is not by itself the culprit: the loss lies between it and the last
// hop before it that lost nothing. The verdict names both and says where to look.
Verdict lossFromHop(const Run &run, const QList<RouteRow> &route, const QList<int> &measured,
                    int start)
{
    const RouteRow &first = route[measured[start]];
    const RouteRow *clean = start > 0 ? &route[measured[start - 1]] : nullptr;
    Verdict v;
    v.code = QStringLiteral("loss_from_hop");
    v.severity = QStringLiteral("fault");
    v.hop = first.hop->number;
    v.address = first.hop->address;
    const bool toDestination =
        run.trace.reachedDestination && route[measured.last()].hop == &run.trace.hops.last();
    const QString end =
        toDestination ? QStringLiteral("the destination") : QStringLiteral("the last hop measured");
    const QStringList gap =
        unmeasuredBetween(route, clean ? measured[start - 1] : -1, measured[start]);
    if (clean) {
        v.cleanHop = clean->hop->number;
        v.cleanAddress = clean->hop->address;
        v.text = QStringLiteral("loss starts between hop %1 (%2) and hop %3 (%4) and continues "
                                "to %5")
                     .arg(QString::number(v.cleanHop), v.cleanAddress, QString::number(v.hop),
                          v.address, end);
        v.evidence << lossEvidence(*clean, QStringLiteral("the last hop without loss"));
    } else if (gap.isEmpty()) {
        v.text = QStringLiteral("loss starts between this PC and hop %1 (%2), its first hop, "
                                "and continues to %3")
                     .arg(v.hop)
                     .arg(v.address, end);
    } else {
        v.text = QStringLiteral("loss starts at or before hop %1 (%2) and continues to %3")
                     .arg(v.hop)
                     .arg(v.address, end);
    }
    if (!gap.isEmpty())
        v.evidence << (clean ? QStringLiteral("not measured in between: ")
                             : QStringLiteral("not measured before it: ")) +
                          gap.join(QStringLiteral("; "));
    v.evidence << lossEvidence(first, QStringLiteral("the first hop with loss"));
    for (int m = start + 1; m < measured.size(); ++m)
        v.evidence << lossEvidence(route[measured[m]]);
    // The series the program ran for the trace's heading measured the same addresses.
    for (const PingSeries *p : unmatchedSeries(run, route)) {
        for (int m = start; m < measured.size(); ++m) {
            if (p->address == route[measured[m]].hop->address) {
                v.evidence << QStringLiteral("%1 again, named by the trace's heading: %2")
                                  .arg(hopName(route[measured[m]]), seriesFigures(*p));
                break;
            }
        }
    }
    if (clean)
        v.evidence << QStringLiteral("where to look: what %1 forwards towards hop %2, the "
                                     "link between them, or %3 itself (a router answers its "
                                     "own pings even while it drops what it forwards)")
                          .arg(v.cleanAddress, QString::number(v.hop), v.address);
    else if (gap.isEmpty())
        v.evidence << QStringLiteral("where to look: the PC's own connection (cable, Wi-Fi) "
                                     "and its first router %1")
                          .arg(v.address);
    return v;
}

// Routers that answer no ping: one info verdict each, in place of the failure of their
// series. Returns the report lines of the series it speaks for.
QSet<int> noAnswerVerdicts(Run &run, const QList<RouteRow> &route)
{
    QSet<int> covered;
    const QList<const PingSeries *> heading = unmatchedSeries(run, route);
    for (qsizetype k = 0; k < route.size(); ++k) {
        const RouteRow &row = route[k];
        if (!row.noAnswer)
            continue;
        const RouteRow *later = nullptr;
        for (qsizetype n = k + 1; n < route.size() && !later; ++n) {
            if (route[n].ping && answered(*route[n].ping))
                later = &route[n];
        }
        Verdict v;
        v.code = QStringLiteral("no_ping_answer");
        v.severity = QStringLiteral("info");
        v.hop = row.hop->number;
        v.address = row.hop->address;
        v.text = later ? QStringLiteral("hop %1 does not answer pings; later hops do, so it "
                                        "forwards: no fault")
                             .arg(v.hop)
                       : QStringLiteral("hop %1 does not answer pings; it answers the trace, so "
                                        "it is reached: no fault")
                             .arg(v.hop);
        v.evidence << lossEvidence(row);
        covered.insert(row.ping->line);
        for (const PingSeries *p : heading) {
            if (p->address == v.address && unanswered(*p)) {
                v.evidence << QStringLiteral("%1 again, named by the trace's heading: %2")
                                  .arg(hopName(row), seriesFigures(*p));
                covered.insert(p->line);
            }
        }
        if (later)
            v.evidence << QStringLiteral("later: ") + lossEvidence(*later);
        run.verdicts << v;
    }
    return covered;
}

QSet<int> routeVerdicts(Run &run)
{
    const QList<RouteRow> route = routeOf(run);
    QList<int> measured; // rows with a usable loss figure
    for (int k = 0; k < route.size(); ++k) {
        if (route[k].loss)
            measured << k;
    }
    // Loss that starts at a hop and holds to the last measured hop.
    int start = -1;
    for (int m = int(measured.size()) - 1; m >= 0 && lossy(route[measured[m]]); --m)
        start = m;
    if (start >= 0)
        run.verdicts << lossFromHop(run, route, measured, start);
    // Loss at a hop that later hops do not share.
    const int limit = start >= 0 ? start : int(measured.size());
    for (int m = 0; m < limit; ++m) {
        const RouteRow &row = route[measured[m]];
        if (!lossy(row))
            continue;
        int clean = -1;
        for (int n = m + 1; n < measured.size() && clean < 0; ++n) {
            if (!lossy(route[measured[n]]))
                clean = n;
        }
        if (clean < 0)
            continue;
        Verdict v;
        v.code = QStringLiteral("icmp_rate_limit");
        v.severity = QStringLiteral("info");
        v.hop = row.hop->number;
        v.address = row.hop->address;
        v.text =
            QStringLiteral("loss only at hop %1 (%2), not carried on to later hops: that router "
                           "limits its ICMP answers; the line is fine there")
                .arg(v.hop)
                .arg(v.address);
        v.evidence << lossEvidence(row)
                   << QStringLiteral("later: ") + lossEvidence(route[measured[clean]]);
        run.verdicts << v;
    }
    // Silent hops with answering hops after them.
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
                     .arg(v.hop)
                     .arg(hops[k].probes.join(u' '));
        v.evidence << QStringLiteral("hop %1 answers: %2")
                          .arg(hops[lastAnswer].number)
                          .arg(hops[lastAnswer].address);
        run.verdicts << v;
    }
    // A trace that stops short of its destination.
    if (run.trace.present && !run.trace.failed && run.trace.understood &&
        !run.trace.reachedDestination && !run.trace.destinationAddress.isEmpty()) {
        Verdict v;
        v.code = QStringLiteral("no_route_beyond_hop");
        v.severity = QStringLiteral("fault");
        if (lastAnswer >= 0) {
            v.hop = hops[lastAnswer].number;
            v.address = hops[lastAnswer].address;
            v.text = QStringLiteral(
                         "no route beyond hop %1 (%2): the trace to %3 got no answer after it")
                         .arg(v.hop)
                         .arg(v.address, run.trace.destinationAddress);
            v.evidence << QStringLiteral("hop %1 (%2): %3 %4")
                              .arg(v.hop)
                              .arg(v.address, hops[lastAnswer].probes.join(u' '),
                                   hops[lastAnswer].annotation)
                              .trimmed();
        } else {
            v.text = QStringLiteral("no route: no hop of the trace to %1 answered")
                         .arg(run.trace.destinationAddress);
        }
        const int silentAfter = int(hops.size()) - 1 - lastAnswer;
        if (silentAfter > 0)
            v.evidence << QStringLiteral("%1 silent hop(s) after it, up to hop %2")
                              .arg(silentAfter)
                              .arg(hops.last().number);
        run.verdicts << v;
    }
    return noAnswerVerdicts(run, route);
}

void throughputVerdicts(Run &run)
{
    for (int up : {0, 2}) {
        const Throughput &u = run.throughput[up];
        const Throughput &d = run.throughput[up + 1];
        if (!u.understood || !d.understood || !u.receiverMbps || !d.receiverMbps)
            continue;
        if (*d.receiverMbps >= thresholds::kDownloadShare * *u.receiverMbps)
            continue;
        Verdict v;
        v.code = QStringLiteral("download_below_upload");
        v.severity = QStringLiteral("fault");
        v.text = QStringLiteral("%1 far below %2: %3 against %4 (%5 of it)")
                     .arg(d.label == u"DOWN" ? QStringLiteral("download")
                                             : QStringLiteral("backbone download"),
                          u.label == u"UP" ? QStringLiteral("upload")
                                           : QStringLiteral("backbone upload"),
                          mbps(*d.receiverMbps), mbps(*u.receiverMbps),
                          percent(100.0 * *d.receiverMbps / *u.receiverMbps));
        v.evidence << QStringLiteral("%1: sender %2, receiver %3")
                          .arg(u.label, u.senderRate, u.receiverRate)
                   << QStringLiteral("%1: sender %2, receiver %3")
                          .arg(d.label, d.senderRate, d.receiverRate);
        run.verdicts << v;
    }
}

void counterVerdicts(Run &run)
{
    const CounterGrowth &c = run.counters;
    QStringList grew;
    static const char *const names[6] = {"bytes in",     "bytes out", "discards in",
                                         "discards out", "errors in", "errors out"};
    for (int k = 2; k < 6; ++k) {
        if (c.values[k] && *c.values[k] > 0)
            grew << QStringLiteral("%1 +%2").arg(QLatin1String(names[k])).arg(*c.values[k]);
    }
    if (grew.isEmpty())
        return;
    Verdict v;
    v.code = QStringLiteral("counters_grew");
    v.severity = QStringLiteral("fault");
    v.text = QStringLiteral("errors or discards grew during the test: ") +
             grew.join(QStringLiteral(", "));
    if (c.values[0] && c.values[1])
        v.evidence
            << QStringLiteral("bytes in +%1, bytes out +%2").arg(*c.values[0]).arg(*c.values[1]);
    run.verdicts << v;
}

void failureVerdicts(Run &run, const QSet<int> &covered)
{
    for (const StageFailure &f : run.failures) {
        if (covered.contains(f.line))
            continue;
        Verdict v;
        v.code = QStringLiteral("stage_failed");
        const bool mail = f.stage == u"mail";
        v.severity = (f.optional || mail) ? QStringLiteral("info") : QStringLiteral("fault");
        QString stage = f.stage;
        if (f.optional)
            stage += QStringLiteral(" (optional test)");
        if (mail)
            stage = QStringLiteral("sending the report by e-mail");
        v.text = QStringLiteral("stage %1 failed: %2").arg(stage, f.description.left(300));
        if (!f.details.isEmpty())
            v.evidence << f.details.split(u'\n');
        v.evidence << QStringLiteral("report line %1").arg(f.line);
        run.verdicts << v;
    }
}

} // namespace

void addVerdicts(Run &run)
{
    run.verdicts.clear();
    const QSet<int> covered = routeVerdicts(run);
    throughputVerdicts(run);
    counterVerdicts(run);
    failureVerdicts(run, covered);
}

} // namespace nt::reader
