#include "probes/throughput_stage.h"

#include "app/settings.h"
#include "probes/carried_files.h"
#include "probes/echo_times.h"
#include "probes/latency_series.h"
#include "probes/platform.h"
#include "run/failure.h"
#include "run/records.h"
#include "run/renderings.h"
#include "run/report_file.h"
#include "run/run_ui.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace nt {

namespace {

const QString kWhere = QStringLiteral("throughput stage start");

void removeFping(RunContext &ctx, const QString &where)
{
    if (const auto failure = removeIfPresent(ctx.settings.fping_cesta, where))
        ctx.ui.queue(QStringLiteral("Chyba pri odstraňovaní programu Fping: ") +
                     failure->description + u'\n');
}

// Trouble with the program files is shown in the output box only: the report keeps
// its fixed groups, and a run that then cannot start records its own failure. The
// latency series need Fping until the last run has ended.
void prepareFiles(RunContext &ctx)
{
    if (!ctx.settings.latency_under_load)
        removeFping(ctx, kWhere);
    if (!ctx.platform.carriesPrograms())
        return;
    if (const auto failure = writeCarriedProgram(ctx.settings, QStringLiteral("iperf3.exe"),
                                                 ctx.settings.iperf_cesta, kWhere))
        ctx.ui.queue(QStringLiteral("Chyba pri príprave programu iperf3: ") + failure->description +
                     u'\n');
}

} // namespace

QString iperfFailureStatus(int row, const QString &label)
{
    if (!kThroughputRuns[size_t(row)].optional)
        return QStringLiteral("Test Iperf ") + label + QStringLiteral(" zlyhal\n");
    if (row == 2)
        return QStringLiteral("Nepovinný test: Iperf ") + label + QStringLiteral(" nevykonaný\n");
    // The "(" after "nevykonaný" is the system's own text, exactly as it must appear.
    return QStringLiteral("Nepovinný test: Iperf ") + label + QStringLiteral(" nevykonaný(\n");
}

void iperf_exception(RunContext &ctx, const Failure &failure, const QString &err,
                     const QString &label, const QString &out)
{
    ctx.report.append(records::throughputFailure(label, failure, err, out));
    if (err.contains(QLatin1String("Connection reset by peer"))) {
        // "obnovené" for a reset connection: the system's own text, exactly as it must appear.
        ctx.ui.queue(
            QStringLiteral("Chyba: Nepodarilo sa pripojiť k serveru, spojenie bolo obnovené.\n"));
    } else if (err.contains(QLatin1String("Connection timed out"))) {
        ctx.ui.queue(QStringLiteral("Chyba: Nepodarilo sa pripojiť k serveru, čas prekročený.\n"));
    } else {
        ctx.ui.queue(QStringLiteral("Chyba pri spúšťaní iperfu ") + label + QStringLiteral(": ") +
                     failure.description + u'\n');
        ctx.ui.queue(QStringLiteral("Chybový výstup: ") + err + u'\n');
    }
}

namespace {

// Waits for the line to settle; a closing window ends the wait at once.
void settle(RunContext &ctx, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (ctx.stopping.load())
            throw RunStopped{};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool refusedAsBusy(const CommandResult &r)
{
    return r.status == CommandResult::Status::NonZeroExit && r.err.contains(kIperfBusyText);
}

std::chrono::milliseconds busyPause(const IperfBusyRetry &busy)
{
    const auto spread = std::max<qint64>(0, (busy.pauseMax - busy.pauseMin).count());
    return busy.pauseMin +
           std::chrono::milliseconds(QRandomGenerator::global()->bounded(spread + 1));
}

// The loaded latency series to run beside each attempt of a run, and what it gave
// beside the last one.
struct BesideSeries {
    Command command;
    std::chrono::milliseconds start{0};
    CommandResult result;
};

// One attempt: the run alone, or with the series beside it.
CommandResult attempt(RunContext &ctx, const Command &command, BesideSeries *series)
{
    if (!series)
        return ctx.runner.run(command);
    BesideResults both = ctx.runner.runBeside(command, series->command, series->start);
    series->result = std::move(both.beside);
    return both.command;
}

// One run of the table: its first port, and while the servers refuse it as busy the
// further ports and further rounds, within the bound. Returns the last attempt.
CommandResult runOnFreePort(RunContext &ctx, const IperfRun &run,
                            std::chrono::milliseconds runLimit, const IperfBusyRetry &busy,
                            BesideSeries *series)
{
    QList<IperfPortCommand> ports{{run.port, run.command}};
    ports += run.otherPorts;
    const auto until = std::chrono::steady_clock::now() + busy.bound;
    for (;;) {
        CommandResult last;
        for (const IperfPortCommand &p : ports) {
            Command command = p.command;
            command.timeLimit = runLimit;
            last = attempt(ctx, command, series);
            if (!ctx.settings.iperf_busy_retry || !refusedAsBusy(last))
                return last;
            ctx.report.append(
                records::throughputBusy(run.label, p.port, last.description, last.err));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return last;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        settle(ctx, int(std::min(busyPause(busy), left).count()));
    }
}

// A series cut short by the end of its run is kept with the echoes it got, recorded
// as any series: without the statistics it never printed, its loss stays unknown.
// Cut before any answer, it failed as before.
bool failedBeside(const CommandResult &r)
{
    if (r.ok())
        return false;
    return r.status != CommandResult::Status::EndedWithCommand ||
           readEchoTimes(r.out).rttMs.isEmpty();
}

QString loadedWhere(const QString &label)
{
    return QStringLiteral("loaded latency series ") + label;
}

} // namespace

void throughputStage(RunContext &ctx, std::chrono::milliseconds runLimit,
                     const IperfBusyRetry &busy)
{
    prepareFiles(ctx);

    const QString zaciatok_iperfu = renderTimestamp(toLocalStamp(WallClock::now()));
    ctx.report.append(records::throughputStart(zaciatok_iperfu));

    const bool latency = ctx.settings.latency_under_load;
    EchoTimes idle; // of the server the current runs measure
    const auto runs = ctx.platform.iperfRuns(ctx.settings);
    for (int row = 0; row < int(runs.size()); ++row) {
        const IperfRun &run = runs[row];
        const QString &server = iperfServer(ctx.settings, kThroughputRuns[size_t(row)].server);
        settle(ctx, run.settleMs);
        if (latency && firstAgainstItsServer(size_t(row)))
            idle = idleSeries(ctx, server);
        SeriesOutcome series;
        std::optional<BesideSeries> beside;
        if (latency) {
            series.failure = prepareSeriesProgram(ctx, loadedWhere(run.label));
            if (!series.failure) {
                const LatencySeries plan = ctx.platform.latencySeries(ctx.settings, server);
                beside = BesideSeries{plan.loaded, plan.loadedStart, {}};
            }
        }
        const CommandResult r =
            runOnFreePort(ctx, run, runLimit, busy, beside ? &*beside : nullptr);
        if (beside) {
            series.out = beside->result.out;
            if (failedBeside(beside->result))
                series.failure = beside->result.failure(loadedWhere(run.label));
        }
        if (!r.ok()) {
            // A run stopped at its limit printed its interval lines until then: they
            // show how far it came.
            const bool stalled = r.status == CommandResult::Status::TimedOut;
            iperf_exception(ctx, r.failure(QStringLiteral("throughput run ") + run.label), r.err,
                            run.label, stalled ? r.out : QString());
            ctx.ui.statusAppend(iperfFailureStatus(row, run.label));
        } else {
            ctx.ui.queue(records::longRule() + u'\n');
            ctx.ui.queue(r.out + u'\n');
            // "Iperfu" is the system's own text, exactly as it must appear.
            ctx.ui.statusAppend(QStringLiteral("Úspešne vykonaný test: Iperfu ") + run.label +
                                u'\n');
            ctx.ui.setProgress(run.progress);
            ctx.report.append(records::throughput(run.label, r.out));
        }
        if (latency)
            loadedSeriesDone(ctx, run.label, server, series, idle);
    }
    if (latency)
        removeFping(ctx, QStringLiteral("throughput stage end"));
}

} // namespace nt
