#include "reader/latency.h"

#include "probes/echo_times.h"
#include "reader/render.h"
#include "reader/verdicts.h"

#include <algorithm>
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
        const qsizetype k =
            std::find(throughputLabels().begin(), throughputLabels().end(), r.label) -
            throughputLabels().begin();
        if (k >= 4)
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

QString addedText(double addedMs)
{
    // Down to the tenth below, so that a figure under the fault's bound never shows as
    // the bound itself; the small term keeps a whole figure whole.
    return figure(std::floor(addedMs * 10 + 1e-6) / 10);
}

void latencyVerdicts(Run &run)
{
    for (const LoadedLatency &l : run.loadedLatency) {
        if (!l.present)
            continue;
        const bool up = !l.label.endsWith(QStringLiteral("DOWN"));
        const QString way = up ? QStringLiteral("upwards") : QStringLiteral("downwards");
        Verdict v;
        v.code = QStringLiteral("latency_under_load");
        v.severity = QStringLiteral("info");
        const auto ms = [](const std::optional<double> &x) {
            return x ? addedText(*x) + QStringLiteral(" ms") : QStringLiteral("none");
        };
        v.evidence << QStringLiteral("%1: idle median %2, loaded median %3, loaded 90th "
                                     "percentile %4, loss under load %5 (report line %6)")
                          .arg(l.label, ms(l.idleMedianMs), ms(l.loadedMedianMs), ms(l.loadedP90Ms),
                               l.lossPercent ? percentText(*l.lossPercent) : QStringLiteral("none"),
                               QString::number(l.line));
        if (!l.addedMs) {
            v.text = QStringLiteral("latency under load %1 (%2) not measured: %3")
                         .arg(way, l.label, l.why);
        } else if (*l.addedMs >= b::kFaultMs) {
            v.severity = QStringLiteral("fault");
            v.text = QStringLiteral("the line's queue adds %1 ms while it is loaded %2: calls and "
                                    "games will suffer when someone %3")
                         .arg(addedText(*l.addedMs), way,
                              up ? QStringLiteral("uploads") : QStringLiteral("downloads"));
            v.evidence << QStringLiteral("%1: grade %2; from %3 ms added, calls and games suffer")
                              .arg(l.label, l.grade, figure(b::kFaultMs));
        } else {
            v.text = QStringLiteral("the line's queue adds %1 ms while it is loaded %2 (%3): "
                                    "grade %4, below the %5 ms at which calls and games suffer")
                         .arg(addedText(*l.addedMs), way, l.label, l.grade, figure(b::kFaultMs));
        }
        run.verdicts << v;
    }
}

} // namespace nt::reader
