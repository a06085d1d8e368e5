#include "probes/lookup_stage.h"

#include "app/settings.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "run/run_ui.h"

namespace nt {

void lookupStage(RunContext &ctx, const LookupLimits &limits)
{
    const LookupOutcome outcome =
        fetchLookup(ctx.settings.ip_lookup_url, ctx.settings.ca_bundle, limits, &ctx.stopping);

    // "vykonani" without its accent and "addressu", "addressa" with two d's are the
    // system's own texts, exactly as they must appear.
    if (!outcome.ok) {
        const QString text = QStringLiteral("Chyba pri vykonani žiadosti o IP addressu");
        ctx.ui.statusAppend(text + QLatin1Char('\n'));
        ctx.ui.outputInsert(text + QStringLiteral(": ") + outcome.failure.description +
                            QLatin1Char('\n'));
        ctx.report.append(records::lookupFailure(outcome.failure));
        return;
    }

    if (const auto ip = usableMember(outcome.value, "ip")) {
        ctx.ui.statusAppend(QStringLiteral("IP addressa: ") + *ip + QLatin1Char('\n'));
    } else {
        // No line break: the next text continues the same line.
        const QString text = QStringLiteral("IP addressu nie je možné zistiť");
        ctx.ui.outputInsert(text);
        ctx.ui.statusAppend(text);
    }
    const QString rendering = renderLookup(outcome.value);
    ctx.ui.outputInsert(QStringLiteral("IP address:\n") + rendering + QLatin1Char('\n'));
    ctx.report.append(records::lookup(rendering));
}

} // namespace nt
