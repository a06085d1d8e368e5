#include "app/settings.h"
#include "probes/platform.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "run/run_driver.h"

#include "support/recording_ui.h"
#include "support/scripted_runner.h"
#include "support/summary_runs.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace nt {
namespace {

struct DriverFixture : ::testing::Test, test::RunParts {
    // The opening and the finish without the subscriber's summary, which has tests of
    // its own (report_summary_test).
    DriverFixture() { settings.subscriber_summary = false; }

    QString reportText() const
    {
        return QString::fromUtf8(folder.read(QStringLiteral("TEST_OUTPUT.txt")));
    }
};

TEST_F(DriverFixture, OpeningWritesTheRunStartLinesAndTheHeader)
{
    ui.subscriber = Subscriber{"123", "jan@example.sk", "Jan Novak", ""};
    openRun(ctx);
    const QStringList calls = ui.calls();
    ASSERT_GE(calls.size(), 7);
    EXPECT_EQ(calls[0], "statusClear");
    EXPECT_EQ(calls[1], "heading|Test prebieha, prosím nevypínajte program|20|bold");
    EXPECT_EQ(calls[2], "outputReset");
    const QString rule(79, QLatin1Char('='));
    EXPECT_EQ(calls[3], "outputInsert|" + rule + "\n");
    // No blank between the colon and the time on screen.
    EXPECT_TRUE(QRegularExpression(
                    "^outputInsert\\| {17}Začiatok testu:\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"
                    "(\\.\\d{6})?\\n$")
                    .match(calls[4])
                    .hasMatch())
        << calls[4].toStdString();
    EXPECT_EQ(calls[5], "outputInsert|" + rule + "\n");
    EXPECT_EQ(calls[6], "readSubscriber");
    ASSERT_TRUE(state.zaciatok_testu.has_value());

    // The file holds exactly the run header with the same start time (one blank here).
    const QString stamp = calls[4].mid(QStringLiteral("outputInsert|").size() + 17 + 15).trimmed();
    const QByteArray expected = encodeForReport(records::runHeader(ui.subscriber, stamp));
    EXPECT_EQ(folder.read("TEST_OUTPUT.txt"), expected);
    EXPECT_TRUE(reportText().contains("Začiatok testu: " + stamp + "\r\n"));
}

TEST_F(DriverFixture, FinishWritesTotalTimeAndTheFinishedScreenInOrder)
{
    state.zaciatok_testu = WallClock::now() - std::chrono::seconds(3);
    finishRun(ctx);
    const QStringList expected = {
        "progress|1",
        "sidebarLabelDone",
        "stopActivity",
        "hideOutput",
        "statusAppend|TEST ukonceny\n\nVýsledky z testov boli uložené.\n",
        "statusScrollToEnd",
        "headingToFinished",
        "showEndPanel",
    };
    EXPECT_EQ(ui.calls(), expected);
    const QString text = reportText();
    EXPECT_TRUE(QRegularExpression("^Celkový čas trvania testu: 0:00:0[34](\\.\\d{6})?\\r\\n={63}"
                                   "\\r\\n={63}\\r\\n$")
                    .match(text)
                    .hasMatch())
        << text.toStdString();
}

TEST_F(DriverFixture, AnUnwritableReportIsNotReportedAsSaved)
{
    // A folder in place of the report file: no record group can be written.
    ASSERT_TRUE(QDir(folder.path()).mkdir("TEST_OUTPUT.txt"));
    ui.subscriber.email = "jan@example.sk";
    openRun(ctx);
    finishRun(ctx);
    const QString status = ui.statusText();
    EXPECT_FALSE(status.contains("boli uložené"));
    EXPECT_EQ(status, "TEST ukonceny\n\nVýsledky z testov sa nepodarilo uložiť celé do súboru:\n" +
                          settings.cesta_k_vystupnemu_suboru + "\n");
    // The run still reached the finished screen and the end panel.
    EXPECT_TRUE(ui.calls().contains("showEndPanel"));
}

} // namespace
} // namespace nt
