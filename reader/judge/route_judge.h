#pragma once

// The route's verdicts, made in two files (route_verdicts.cpp: where loss starts and
// routers that limit their answers; route_checks.cpp: RTT, silent hops, a route that
// stops short, routers that answer no ping). Each pass is linear in hops and series.

#include "reader/judge/verdicts.h"
#include "reader/model/sampling.h"

#include <QHash>

namespace nt::reader::judge {

QString hopName(const RouteRow &row);
QString seriesFigures(const PingSeries &p);
// "hop 3 (198.18.3.2)[, role]: 0 of 100 probes lost (0%), RTT ..."
QString lossEvidence(const RouteRow &row, const QString &role = {});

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
};

// How many spreads b's loss lies above a's.
double above(const Point &a, const Point &b);
QList<Point> pointsOf(const Run &run, const QList<RouteRow> &route, const Destination &dest);
// The hops between two rows of the route that have no loss figure, and why.
QStringList unmeasuredBetween(const QList<RouteRow> &route, int from, int to);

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

} // namespace nt::reader::judge
