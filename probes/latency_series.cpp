#include "probes/latency_series.h"

#include "app/settings.h"
#include "probes/carried_files.h"
#include "run/record_texts.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_ui.h"

#include <cmath>
#include <exception>

namespace nt {

namespace {

// Shows and records one series; its echo times when it went through.
EchoTimes seriesDone(RunContext &ctx, const QString &heading, const SeriesOutcome &outcome)
{
    if (outcome.failure) {
        ctx.ui.queue(record_texts::latencyFailure() + heading + QStringLiteral(": ") +
                     outcome.failure->description + u'\n');
        ctx.report.append(records::latencyFailure(heading, *outcome.failure, outcome.out));
        return {};
    }
    ctx.ui.queue(records::longRule() + u'\n');
    ctx.ui.queue(heading + u'\n');
    ctx.ui.queue(outcome.out + u'\n');
    ctx.report.append(records::latency(heading, outcome.out));
    return readEchoTimes(outcome.out);
}

} // namespace

std::optional<Failure> prepareSeriesProgram(RunContext &ctx, const QString &where)
{
    if (!ctx.platform.carriesPrograms())
        return std::nullopt;
    return writeCarriedProgram(ctx.settings, QStringLiteral("Fping.exe"), ctx.settings.fping_cesta,
                               where);
}

EchoTimes idleSeries(RunContext &ctx, const QString &server)
{
    const QString where = QStringLiteral("idle latency series ") + server;
    SeriesOutcome outcome;
    try {
        outcome.failure = prepareSeriesProgram(ctx, where);
        if (!outcome.failure) {
            const CommandResult r =
                ctx.runner.run(ctx.platform.latencySeries(ctx.settings, server).idle);
            outcome.out = r.out;
            if (!r.ok())
                outcome.failure = r.failure(where);
        }
    } catch (const std::exception &e) {
        // RunStopped is no std::exception: a closing program still unwinds.
        outcome.failure =
            Failure{QStringLiteral("Exception"), QString::fromLocal8Bit(e.what()), where};
    }
    return seriesDone(ctx, records::latencyIdleHeading(server), outcome);
}

void loadedSeriesDone(RunContext &ctx, const QString &label, const QString &server,
                      const SeriesOutcome &outcome, const EchoTimes &idle)
{
    const EchoTimes loaded = seriesDone(ctx, records::latencyLoadedHeading(label, server), outcome);
    ctx.ui.statusAppend(latencyStatus(label, addedLatency(idle, loaded)));
}

QString latencyStatus(const QString &label, const std::optional<double> &addedMs)
{
    const QString line =
        QStringLiteral("Iperf ") + label + QStringLiteral(": odozva pri zaťažení ");
    if (!addedMs)
        return line + QStringLiteral("nezmeraná\n");
    const long long ms = std::llround(*addedMs);
    return line + (ms >= 0 ? QStringLiteral("+") : QString()) + QString::number(ms) +
           QStringLiteral(" ms\n");
}

} // namespace nt
