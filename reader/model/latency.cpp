#include "reader/model/latency.h"

#include "probes/statistics.h"

#include <cmath>

namespace nt::reader {

namespace b = latency_bands;

QString latencyGrade(double addedMs)
{
    if (addedMs < b::kAPlusMs)
        return QStringLiteral("A+");
    if (addedMs < b::kAMs)
        return QStringLiteral("A");
    if (addedMs < b::kBMs)
        return QStringLiteral("B");
    if (addedMs < b::kCMs)
        return QStringLiteral("C");
    if (addedMs < b::kDMs)
        return QStringLiteral("D");
    return QStringLiteral("F");
}

namespace {

// Why a series gave no figure, in a few words; empty when it gave one.
QString unmeasured(const LatencyRecord &r, const QString &which)
{
    if (r.failed)
        return which + QStringLiteral(" failed: ") + r.failure;
    if (r.rttMs.isEmpty())
        return which + QStringLiteral(" got no answer");
    return {};
}

} // namespace

void summarizeLatency(Run &run)
{
    const LatencyRecord *idle = nullptr;
    for (const LatencyRecord &r : run.latency) {
        if (r.label.isEmpty()) {
            idle = &r;
            continue;
        }
        const int k = throughputRunIndex(r.label);
        if (k < 0)
            continue;
        LoadedLatency &l = run.loadedLatency[k];
        l = LoadedLatency{};
        l.label = r.label;
        l.present = true;
        l.line = r.line;
        if (r.counted && r.sent > 0)
            l.lossPercent = 100.0 * (r.sent - r.received) / r.sent;
        l.loadedMedianMs = median(r.rttMs);
        l.loadedP90Ms = percentile(r.rttMs, b::kUpperPercentile);
        if (idle)
            l.idleMedianMs = median(idle->rttMs);
        QString why = unmeasured(r, QStringLiteral("the series under load"));
        if (why.isEmpty())
            why = idle ? unmeasured(*idle, QStringLiteral("the idle series"))
                       : QStringLiteral("no idle series before it");
        if (!why.isEmpty()) {
            l.why = why;
            continue;
        }
        l.addedMs = *l.loadedMedianMs - *l.idleMedianMs;
        l.grade = latencyGrade(*l.addedMs);
    }
}

} // namespace nt::reader
