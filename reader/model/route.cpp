#include "reader/model/route.h"

#include "probes/address_extract.h"
#include "probes/statistics.h"
#include "reader/model/sampling.h"

#include <QHash>

#include <algorithm>

namespace nt::reader {

bool answered(const PingSeries &p)
{
    return !p.failed && p.understood && p.sent > 0 && p.received > 0;
}

bool unanswered(const PingSeries &p)
{
    return (p.failed && p.noReply) || (!p.failed && p.understood && p.sent > 0 && p.received == 0);
}

bool showsLoss(const RouteRow &row)
{
    return row.ping && answered(*row.ping) &&
           sampling::showsLoss(row.ping->sent, row.ping->sent - row.ping->received);
}

const RouteRow *accessRouterOf(const QList<RouteRow> &route)
{
    for (const RouteRow &h : route) {
        if (h.hop->number == 2)
            return &h;
    }
    return nullptr;
}

QList<RouteRow> routeOf(const Run &run)
{
    if (run.trace.hops.isEmpty())
        return {};
    // Series k measured the k-th dotted quad of the trace output; a hop's series is
    // the first one of its address from the quads of its own line on.
    QHash<QString, QList<qsizetype>> byAddress;
    if (!run.interleaved()) {
        for (qsizetype k = 0; k < run.pings.size(); ++k)
            byAddress[run.pings[k].address] << k;
    }
    const QStringList output = run.trace.output.split(u'\n');
    const int outputLine = run.trace.line + 1;
    QList<RouteRow> rows;
    rows.reserve(run.trace.hops.size());
    qsizetype counted = 0, before = 0;
    for (const Hop &hop : run.trace.hops) {
        RouteRow row;
        row.hop = &hop;
        for (; counted < hop.line - outputLine && counted < output.size(); ++counted)
            before += extractAddresses(output[counted]).size();
        if (!hop.address.isEmpty()) {
            const auto it = byAddress.constFind(hop.address);
            if (it != byAddress.cend()) {
                const auto k = std::lower_bound(it->cbegin(), it->cend(), before);
                if (k != it->cend())
                    row.ping = &run.pings[*k];
            }
        }
        if (row.ping) {
            if (unanswered(*row.ping))
                row.noAnswer = true;
            else if (!row.ping->failed && row.ping->understood)
                row.loss = row.ping->lossPercent;
        }
        rows << row;
    }
    return rows;
}

QList<const PingSeries *> unmatchedSeries(const Run &run, const QList<RouteRow> &route)
{
    QList<bool> used(run.pings.size(), false);
    for (const RouteRow &r : route) {
        if (r.ping)
            used[r.ping - run.pings.constData()] = true;
    }
    QList<const PingSeries *> out;
    for (qsizetype k = 0; k < run.pings.size(); ++k) {
        if (!used[k])
            out << &run.pings[k];
    }
    return out;
}

Destination destinationOf(const Run &run, const QList<RouteRow> &route)
{
    Destination d;
    d.address = run.trace.destinationAddress;
    if (d.address.isEmpty() || run.pings.isEmpty() || run.interleaved())
        return d;
    QList<const PingSeries *> candidates = unmatchedSeries(run, route);
    if (run.trace.reachedDestination && !route.isEmpty() && route.last().ping)
        candidates << route.last().ping;
    QList<double> times;
    double steps = 0;
    int stepCount = 0;
    for (const PingSeries *p : candidates) {
        if (p->address != d.address || !answered(*p))
            continue;
        d.series << p;
        d.sent += p->sent;
        d.lost += p->sent - p->received;
        if (p->minMs)
            d.minMs = d.minMs ? std::min(*d.minMs, *p->minMs) : *p->minMs;
        times << p->timesMs;
        if (p->jitterMs) {
            steps += *p->jitterMs * double(p->timesMs.size() - 1);
            stepCount += int(p->timesMs.size()) - 1;
        }
    }
    d.timed = int(times.size());
    d.medianMs = median(std::move(times));
    if (stepCount > 0)
        d.jitterMs = steps / stepCount;
    return d;
}

} // namespace nt::reader
