#pragma once

#include "reader/model/model.h"

#include <QList>

#include <optional>

namespace nt::reader {

// One row of the route: a hop of the trace with the ping series that measured its
// address, if any.
struct RouteRow {
    const Hop *hop = nullptr;
    const PingSeries *ping = nullptr;
    // Loss in percent as the series printed it; nullopt where there is no usable
    // series, and where the series got no answer at all (see noAnswer).
    std::optional<double> loss;
    // The series got no answer to any probe (fping's exit status 1, on Linux and from
    // the carried Fping.exe alike, or every probe lost): the router does not answer
    // pings. That is no loss figure: it may forward everything.
    bool noAnswer = false;
};

// Hops in trace order, each with its series. The program pings the addresses in the
// order the trace output names them, and tracert's heading names the destination
// first; so series are matched to hops in order, each hop taking the next series of
// its address. Linear in the trace and the series: the series are looked up by
// address. In a run whose records are interleaved with another run's, no series is
// matched: which series belongs to which trace cannot be told.
QList<RouteRow> routeOf(const Run &run);

// Series that belong to no hop (the destination named by the trace heading), given
// the run's route.
QList<const PingSeries *> unmatchedSeries(const Run &run, const QList<RouteRow> &route);
inline QList<const PingSeries *> unmatchedSeries(const Run &run)
{
    return unmatchedSeries(run, routeOf(run));
}

// The destination as its ping series measured it: every series of the address the
// trace's heading names that got answers (the heading's, and its last hop's when the
// trace reaches it), taken together.
struct Destination {
    QString address;
    QList<const PingSeries *> series;
    int sent = 0, lost = 0;
    std::optional<double> minMs;
    // Over the answers of the series that list each answer's RTT: their median, and
    // the jitter, the mean difference between consecutive answers of a series.
    std::optional<double> medianMs, jitterMs;
    int timed = 0; // answers with an RTT
};
Destination destinationOf(const Run &run, const QList<RouteRow> &route);

// A series that got answers and whose figures were understood.
bool answered(const PingSeries &p);
// A series that got no answer at all.
bool unanswered(const PingSeries &p);
// The row's series got answers and shows loss (see sampling.h).
bool showsLoss(const RouteRow &row);

// The provider's access router: hop 2, the provider's first router right after the
// home router (hop 1). Its address is empty when it kept silent in the trace: the next
// hop is a core router, not the access router, so its address is unknown, while its
// place on the route is still hop 2. nullptr for a route that ends before hop 2.
const RouteRow *accessRouterOf(const QList<RouteRow> &route);

} // namespace nt::reader
