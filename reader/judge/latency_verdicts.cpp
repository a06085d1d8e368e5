#include "reader/judge/verdicts.h"

#include "reader/model/latency.h"

namespace nt::reader {

namespace b = latency_bands;

void latencyVerdicts(Run &run)
{
    for (size_t k = 0; k < run.loadedLatency.size(); ++k) {
        const LoadedLatency &l = run.loadedLatency[k];
        if (!l.present)
            continue;
        const bool up = kThroughputRuns[k].direction == ThroughputDirection::Up;
        const QString way = up ? QStringLiteral("upwards") : QStringLiteral("downwards");
        Verdict v = makeVerdict(VerdictCode::LatencyUnderLoad, Severity::Info);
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
            v.severity = severityText(Severity::Fault);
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
