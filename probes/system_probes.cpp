#include "probes/system_probes.h"

#include "app/settings.h"
#include "probes/carried_files.h"
#include "probes/counters.h"
#include "probes/platform.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_ui.h"

namespace nt {

namespace {

const QString kIndent(17, u' ');

} // namespace

// "powershellu" on every platform, also where no PowerShell runs: the system's own
// texts, exactly as they must appear.
void queueResult(RunContext &ctx, const QString &label, const QString &out)
{
    ctx.ui.queue(records::longRule() + u'\n');
    ctx.ui.queue(kIndent + QStringLiteral("Výsledok powershellu (") + label +
                 QStringLiteral("):\n") + out + u'\n');
}

void zapis_powershell(RunContext &ctx, const QString &out, const QString &successLabel)
{
    queueResult(ctx, successLabel, out);
    ctx.ui.statusAppend(QStringLiteral("Úspešne vykonaný test: ") + successLabel + u'\n');
    ctx.report.append(records::command(out));
}

void exception_powershell(RunContext &ctx, const Failure &failure, const QString &failureLabel)
{
    ctx.ui.queue(QStringLiteral("Chyba pri spúšťaní powershellu ") + failureLabel +
                 QStringLiteral(": ") + failure.description + u'\n');
    ctx.report.append(records::commandFailure(failureLabel, failure));
}

void systemProbesStage(RunContext &ctx)
{
    const auto rows = ctx.platform.systemCommands();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SystemCommand &row = rows[i];
        const CommandResult r = ctx.runner.run(row.command);
        if (!r.ok()) {
            exception_powershell(ctx,
                                 r.failure(QStringLiteral("system command ") + row.failureLabel),
                                 row.failureLabel);
            continue;
        }
        // The last row is netstat: its counters are the start snapshot. An output
        // that does not match leaves the snapshot as it was, without a word.
        if (i == rows.size() - 1) {
            if (const auto counters = readCounters(r.out))
                ctx.state.startSnapshot = counters;
        }
        zapis_powershell(ctx, r.out, row.successLabel);
    }
}

void closingStage(RunContext &ctx)
{
    // Removed on every platform: a copy left by an earlier, interrupted program
    // start goes as well. A failure is shown but kept out of the report's groups.
    if (const auto failure =
            removeIfPresent(ctx.settings.iperf_cesta, QStringLiteral("closing stage start"))) {
        ctx.ui.queue(QStringLiteral("Chyba pri odstraňovaní programu iperf3: ") +
                     failure->description + u'\n');
    }

    const CommandResult r = ctx.runner.run(ctx.platform.counters());
    if (!r.ok()) {
        const Failure failure = r.failure(QStringLiteral("closing counters"));
        ctx.ui.queue(QStringLiteral("Chyba pri spúšťaní powershellu: ") + failure.description +
                     u'\n');
        ctx.report.append(records::closingFailure(failure));
        return;
    }
    queueResult(ctx, QStringLiteral("IF_ERR_check_END"), r.out);
    ctx.ui.statusAppend(QStringLiteral("Úspešne vykonaný test: IF_ERR_check_END\n"));
    const std::optional<Counters> end = readCounters(r.out);
    std::optional<std::array<std::int64_t, 6>> growth;
    if (end && ctx.state.startSnapshot)
        growth = differences(*end, *ctx.state.startSnapshot);
    ctx.report.append(records::closingCounters(r.out, growth));
}

} // namespace nt
