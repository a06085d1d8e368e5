#include "run/run_driver.h"

#include "app/settings.h"
#include "run/records.h"
#include "run/renderings.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "run/run_ui.h"
#include "run/subscriber_summary.h"

namespace nt {

void openRun(RunContext &ctx)
{
    ctx.ui.statusClear();
    ctx.ui.setHeading(QStringLiteral("Test prebieha, prosím nevypínajte program"), 20, true);
    ctx.ui.outputReset();
    ctx.state.zaciatok_testu = WallClock::now();
    const QString start = renderTimestamp(toLocalStamp(*ctx.state.zaciatok_testu));
    const QString rule = records::longRule();
    ctx.ui.outputInsert(rule + QLatin1Char('\n'));
    // No blank between the colon and the time here, unlike the run header: the
    // system's own text, exactly as it must appear.
    ctx.ui.outputInsert(QString(17, QLatin1Char(' ')) + QStringLiteral("Začiatok testu:") + start +
                        QLatin1Char('\n'));
    ctx.ui.outputInsert(rule + QLatin1Char('\n'));
    // The summary at the finish is judged from this run's own records, from its header on.
    if (ctx.settings.subscriber_summary)
        ctx.report.keepGroups();
    ctx.report.append(records::runHeader(ctx.ui.readSubscriber(), start));
}

void finishRun(RunContext &ctx)
{
    ctx.ui.setProgress(1.0);
    ctx.ui.sidebarLabelDone();
    const auto end = WallClock::now();
    const auto total = std::chrono::duration_cast<std::chrono::microseconds>(
        end - ctx.state.zaciatok_testu.value_or(end));
    QString group = records::totalTime(renderDuration(total));
    QStringList summary;
    if (ctx.settings.subscriber_summary) {
        // Judged with the total time record, as a complete run; written in the same
        // group, after it.
        summary = summaryLines(judgeOwnRecords(ctx.report.keptGroups() + group, ctx.judgeRun));
        group += records::summary(summary);
    }
    ctx.report.append(group);
    ctx.ui.stopActivity();
    ctx.ui.hideOutput();
    // Saying the results were saved when a record group was lost would report a
    // failure as success; the subscriber is told where the file was expected.
    // "ukonceny" without its accents is the system's own text, exactly as it must appear.
    if (ctx.report.anyFailed())
        ctx.ui.statusAppend(QStringLiteral("TEST ukonceny\n\nVýsledky z testov sa nepodarilo "
                                           "uložiť celé do súboru:\n") +
                            ctx.report.path() + QLatin1Char('\n'));
    else
        ctx.ui.statusAppend(QStringLiteral("TEST ukonceny\n\nVýsledky z testov boli uložené.\n"));
    ctx.ui.statusScrollToEnd();
    ctx.ui.headingToFinished();
    if (ctx.settings.subscriber_summary)
        ctx.ui.showSummary(summary);
    ctx.ui.showEndPanel();
}

} // namespace nt
