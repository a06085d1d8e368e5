#include "probes/trace_stage.h"

#include "app/settings.h"
#include "probes/address_extract.h"
#include "probes/carried_files.h"
#include "probes/platform.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_ui.h"

#include <exception>

namespace nt {

namespace {

// Runs the series; nothing when it and its texts and record went through.
std::optional<Failure> runSeries(RunContext &ctx, const QString &address)
{
    const QString where = QStringLiteral("ping series ") + address;
    if (ctx.platform.carriesPrograms()) {
        // Before every series: a copy changed since the last one is replaced.
        if (auto failure = writeCarriedProgram(ctx.settings, QStringLiteral("Fping.exe"),
                                               ctx.settings.fping_cesta, where))
            return failure;
    }
    const CommandResult r = ctx.runner.run(ctx.platform.ping(ctx.settings, address));
    if (!r.ok())
        return r.failure(where);

    ctx.ui.queue(records::longRule() + u'\n');
    ctx.ui.queue(r.out + u'\n');
    ctx.ui.statusAppend(QStringLiteral("Vykonaný test: Ping na IP adresu ") + address + u'\n');
    if (!ctx.report.append(records::ping(r.out))) {
        QString why = ctx.report.lastError();
        if (why.isEmpty())
            why = QStringLiteral("Cannot write '%1'").arg(ctx.report.path());
        return Failure{QStringLiteral("OSError"), why, where};
    }
    return std::nullopt;
}

} // namespace

void ping_ip(RunContext &ctx, const QString &address)
{
    std::optional<Failure> failure;
    try {
        failure = runSeries(ctx, address);
    } catch (const std::exception &e) {
        // RunStopped is no std::exception: a closing program still unwinds.
        failure = Failure{QStringLiteral("Exception"), QString::fromLocal8Bit(e.what()),
                          QStringLiteral("ping series ") + address};
    }
    if (!failure)
        return;
    ctx.ui.queue(QStringLiteral("Chyba pri spúšťaní Fping: ") + failure->description + u'\n');
    ctx.ui.statusAppend(QStringLiteral("Chyba pri vykonávaní testu: Fping na IP adrese ") +
                        address + u'\n');
    ctx.report.append(records::pingFailure(*failure));
}

void traceStage(RunContext &ctx)
{
    const QString &destination = ctx.settings.destination_ip;
    const CommandResult r = ctx.runner.run(ctx.platform.trace(destination));
    if (r.ok()) {
        ctx.ui.queue(QStringLiteral("\n\n"));
        ctx.ui.queue(QStringLiteral("Tracert to ") + destination + QStringLiteral(":\n"));
        ctx.ui.queue(r.out + u'\n');
        const QStringList addresses = extractAddresses(r.out);
        ctx.ui.setProgress(0.2);
        ctx.ui.statusAppend(QStringLiteral("Vykonaný test: Tracert\n"));
        ctx.report.append(records::trace(destination, r.out));
        ctx.ui.outputScrollToEnd();
        ctx.ui.setProgress(0.3);
        for (const QString &address : addresses)
            ping_ip(ctx, address);
    } else {
        // A trace that never started has no error output of its own; its description
        // says why.
        const QString err = r.status == CommandResult::Status::FailedToStart && r.err.isEmpty()
                                ? r.description
                                : r.err;
        ctx.ui.queue(QStringLiteral("Error during tracert to ") + destination +
                     QStringLiteral(": ") + err + u'\n');
        ctx.ui.statusAppend(QStringLiteral("Chyba pri vykonávaní testu: Tracert\n"));
        ctx.report.append(
            records::traceFailure(destination, err, r.failure(QStringLiteral("route trace"))));
    }
    ctx.ui.setProgress(0.5);
}

} // namespace nt
