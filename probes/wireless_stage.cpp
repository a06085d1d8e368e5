/*
 * Asks the platform's wireless probe for its interfaces, then for the link of each one, and
 * reports the outcome once. look() only gathers: it runs the listing command, then one link
 * command per name found, and stops at the first failure. wirelessStage() then turns that into a
 * failure, a "none" result or the joined parts.
 */
#include "probes/wireless_stage.h"

#include "app/settings.h"
#include "probes/platform.h"
#include "probes/system_probes.h"
#include "run/record_texts.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_ui.h"

#include <optional>

namespace nt {

namespace {

const QString kLabel = QStringLiteral("WiFi_check");
const QString kWhere = QStringLiteral("wireless link");

// The record's parts, or the failure of the command that went wrong. No parts: no
// wireless interface.
struct Look {
    QString parts;
    std::optional<Failure> failure;
    // Kept beside the failure because the failure record also takes the command's output and error
    // output; meaningful only when failure is set.
    CommandResult failed; // the command that failed
};

Look look(RunContext &ctx, const WirelessProbe &probe)
{
    Look l;
    if (probe.list.line.isEmpty())
        return l;
    const CommandResult r = ctx.runner.run(probe.list);
    // The probe's own parser judges the listing, not r.ok(): no value means failure, an empty list
    // means no interface.
    const std::optional<QStringList> names =
        probe.interfaces ? probe.interfaces(r) : std::optional<QStringList>();
    if (!names) {
        l.failure = r.failure(kWhere);
        l.failed = r;
        return l;
    }
    if (names->isEmpty())
        return l;
    l.parts = records::wirelessPart(probe.list.line, r.out);
    if (!probe.link)
        return l;
    for (const QString &name : *names) {
        const Command c = probe.link(name);
        const CommandResult link = ctx.runner.run(c);
        if (!link.ok()) {
            // Parts gathered so far stay in l, but the caller tests failure first and drops them.
            l.failure = link.failure(kWhere);
            l.failed = link;
            return l;
        }
        l.parts += records::wirelessPart(c.line, link.out);
    }
    return l;
}

} // namespace

void wirelessStage(RunContext &ctx)
{
    if (!ctx.settings.wireless)
        return;
    const Look l = look(ctx, ctx.platform.wireless());
    if (l.failure) {
        ctx.ui.queue(record_texts::wirelessFailure() + l.failure->description + u'\n');
        ctx.report.append(records::wirelessFailure(*l.failure, l.failed.err, l.failed.out));
        return;
    }
    const QString shown = l.parts.isEmpty() ? record_texts::wirelessNone() + u'\n' : l.parts;
    queueResult(ctx, kLabel, shown);
    ctx.ui.statusAppend(QStringLiteral("Úspešne vykonaný test: ") + kLabel + u'\n');
    ctx.report.append(l.parts.isEmpty() ? records::wirelessNone() : records::wireless(l.parts));
}

} // namespace nt
