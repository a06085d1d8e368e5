// What the line is good for: video calls, online games and streaming, each rated on
// the figures that matter to it (use_case_bands in diagnosis.h), the worst one deciding.

#include "reader/judge/diagnosis.h"

#include "reader/model/route.h"
#include "reader/model/sampling.h"
#include "reader/text/figures.h"

#include <algorithm>
#include <cmath>

namespace nt::reader {

namespace {

namespace u = use_case_bands;

// good 0, fair 1, poor 2
int band(double v, const u::Bands &b)
{
    return v < b.good ? 0 : v < b.fair ? 1 : 2;
}

const char *const kRatings[3] = {"good", "fair", "poor"};

// The figures the view rests on; unset where the run did not measure them.
struct Figures {
    std::optional<double> lossPercent, jitterMs, rttMs, addedMs, downMbps;
    QString downFrom;
};

Figures figuresOf(const Run &run)
{
    Figures f;
    const Destination d = destinationOf(run, routeOf(run));
    if (d.sent > 0) // loss within what a sound line's series shows counts as none
        f.lossPercent = sampling::showsLoss(d.sent, d.lost) ? 100.0 * d.lost / d.sent : 0.0;
    f.jitterMs = d.jitterMs;
    f.rttMs = d.medianMs; // else the idle series' before the throughput runs
    for (const LoadedLatency &l : run.loadedLatency) {
        if (!f.rttMs && l.idleMedianMs)
            f.rttMs = l.idleMedianMs;
        if (l.addedMs)
            f.addedMs = std::max(f.addedMs.value_or(*l.addedMs), *l.addedMs);
    }
    // DOWN, else BB DOWN.
    for (const ThroughputServer server : {ThroughputServer::Provider, ThroughputServer::Backbone}) {
        const Throughput &t = run.throughput[throughputRow(server, ThroughputDirection::Down)];
        if (!f.downMbps && t.understood && t.receiverMbps) {
            f.downMbps = t.receiverMbps;
            f.downFrom = t.label;
        }
    }
    return f;
}

struct Rated {
    int worst = -1;
    QStringList parts, missing;

    void rate(const char *name, const std::optional<double> &v, const u::Bands &b,
              const QString &shown)
    {
        if (!v) {
            missing << QLatin1String(name);
            return;
        }
        const int r = band(*v, b);
        worst = std::max(worst, r);
        parts << QStringLiteral("%1 %2 (%3)")
                     .arg(QLatin1String(name), shown, QLatin1String(kRatings[r]));
    }

    Diagnosis::UseCase result(const char *name) const
    {
        Diagnosis::UseCase c;
        c.name = QLatin1String(name);
        if (worst >= 0)
            c.rating = QLatin1String(kRatings[worst]);
        c.why = parts.isEmpty() ? QStringLiteral("not measured") : parts.join(QStringLiteral(", "));
        if (!parts.isEmpty() && !missing.isEmpty())
            c.why += QStringLiteral("; not measured: ") + missing.join(QStringLiteral(", "));
        return c;
    }
};

Diagnosis::UseCase interactive(const char *name, const Figures &f, const u::Bands &rtt,
                               const u::Bands &loss, const u::Bands &jitter)
{
    Rated r;
    r.rate("loss", f.lossPercent, loss, f.lossPercent ? percentText(*f.lossPercent) : QString());
    r.rate("jitter", f.jitterMs, jitter, f.jitterMs ? tenthMs(*f.jitterMs) : QString());
    r.rate("RTT", f.rttMs, rtt, f.rttMs ? tenthMs(*f.rttMs) : QString());
    r.rate("added under load", f.addedMs, u::kAddedMs, f.addedMs ? tenthMs(*f.addedMs) : QString());
    return r.result(name);
}

} // namespace

QString tenthMs(double v)
{
    return figure(std::round(v * 10) / 10) + QStringLiteral(" ms");
}

QList<Diagnosis::UseCase> useCasesOf(const Run &run)
{
    const Figures f = figuresOf(run);
    QList<Diagnosis::UseCase> out;
    out << interactive("video calls", f, u::kCallRttMs, u::kCallLossPercent, u::kCallJitterMs);
    out << interactive("online games", f, u::kGameRttMs, u::kGameLossPercent, u::kGameJitterMs);
    // A stream is buffered: only the rate it can be fed at counts.
    Diagnosis::UseCase s;
    s.name = QStringLiteral("streaming");
    if (f.downMbps) {
        const double v = *f.downMbps;
        s.rating = QLatin1String(kRatings[v >= u::kStreamGoodMbps   ? 0
                                          : v >= u::kStreamFairMbps ? 1
                                                                    : 2]);
        s.why = QStringLiteral("%1 received %2 Mbit/s").arg(f.downFrom, figure(v));
    } else {
        s.why = QStringLiteral("not measured: no download run was understood");
    }
    out << s;
    return out;
}

} // namespace nt::reader
