// A whole run of the real stages with the Windows command lines, answered by a
// scripted runner. With the latency series switched off it is held against what the
// program wrote before they were added: the report and every change to the window,
// byte for byte. Switched on, the series add their records and lines and nothing else.

#include "probes/system_probes.h"
#include "probes/throughput_stage.h"
#include "probes/trace_stage.h"
#include "probes/wireless_stage.h"
#include "run/records.h"
#include "run/run_driver.h"

#include "stage_fixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace nt {
namespace {

using test::StageFixture;

const QString kFixtures =
    QStringLiteral(NT_TEST_SOURCE_DIR "/tests/probes/stages/fixtures/whole_run/");

const QString kTrace = QStringLiteral("\n"
                                      "Tracing route to dns.google [8.8.8.8]\n"
                                      "over a maximum of 30 hops:\n"
                                      "\n"
                                      "  1    <1 ms    <1 ms    <1 ms  192.168.1.1\n"
                                      "  2     9 ms     8 ms     9 ms  172.16.0.1\n"
                                      "  3    12 ms    11 ms    12 ms  dns.google [8.8.8.8]\n"
                                      "\n"
                                      "Trace complete.\n");

QString fpingOutput(const QString &address, int echoes, double ms)
{
    QString s = QStringLiteral("Fast pinger version 3.00\n\nPinging %1 with 1000 bytes of data "
                               "every 250 ms:\n\n")
                    .arg(address);
    for (int i = 1; i <= echoes; ++i)
        s += QStringLiteral("Reply[%1] from %2: bytes=1000 time=%3 ms TTL=57\n")
                 .arg(i)
                 .arg(address)
                 .arg(ms + i % 3, 0, 'f', 1);
    s += QStringLiteral("\nPing statistics for %1:\n"
                        "        Packets: Sent = %2, Received = %2, Lost = 0 (0% loss)\n")
             .arg(address)
             .arg(echoes);
    return s;
}

QString iperfOutput(const QString &label)
{
    return "iperf 3.1.3\nConnecting to host 127.0.0.1, port 5201\n[SUM]   0.00-15.00 sec  112 "
           "MBytes  62.6 Mbits/sec  sender\n[SUM]   0.00-15.00 sec  111 MBytes  62.1 Mbits/sec  "
           "receiver\n\niperf Done. " +
           label + "\n";
}

// Clock readings and the temporary working folder differ from run to run;
// everything else must not.
QString masked(QString text, const QString &workDir)
{
    text.replace(workDir, QStringLiteral("<working folder>"));
    static const QRegularExpression stamp(
        QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?)"));
    static const QRegularExpression duration(
        QStringLiteral(R"((Celkový čas trvania testu: )\d+:\d\d:\d\d(\.\d{6})?)"));
    text.replace(stamp, QStringLiteral("<time stamp>"));
    text.replace(duration, QStringLiteral("\\1<duration>"));
    return text;
}

struct WholeRun : StageFixture {
    // Where Fping.exe stood at each command the run ran.
    QStringList fpingAt;

    WholeRun()
    {
        ui.subscriber = {QStringLiteral("42"), QStringLiteral("jana@example.sk"),
                         QStringLiteral("Jana Nováková"), QString()};
        // The fixtures hold runs without the wireless record; one test switches it on.
        settings.wireless = false;
        runner.onRun = [this](const Command &c) {
            fpingAt << (QFileInfo::exists(settings.fping_cesta) ? "Fping.exe present: "
                                                                : "Fping.exe absent: ") +
                           c.line;
        };
        const QStringList system = test::systemCommandLines();
        for (int k = 0; k < 4; ++k)
            runner.script(system[k], {0, QStringLiteral("output of command %1\n").arg(k + 1), ""});
        runner.script(QStringLiteral("netstat -e"),
                      {0, QStringLiteral("Bytes 1000 2000\nDiscards 0 0\nErrors 0 0\n"), ""});
        runner.script(QStringLiteral("tracert 8.8.8.8"), {0, kTrace, ""});
        for (const QString address : {"8.8.8.8", "192.168.1.1", "172.16.0.1"})
            runner.script(pingLine(address), {0, fpingOutput(address, 3, 9.0), ""});
        for (int row = 0; row < 4; ++row)
            runner.script(iperfLine(row),
                          {0, iperfOutput(platform.iperfRuns(settings)[row].label), ""});
        // The line's latency rises by 30 ms under load.
        for (const QString &server : {settings.iperf_server, settings.iperf_server_bb}) {
            runner.script(idleSeriesLine(server), {0, fpingOutput(server, 20, 9.0), ""});
            runner.script(loadedSeriesLine(server), {0, fpingOutput(server, 60, 39.0), ""});
        }
    }

    void runWhole()
    {
        openRun(*ctx);
        systemProbesStage(*ctx);
        wirelessStage(*ctx);
        traceStage(*ctx);
        throughputStage(*ctx);
        closingStage(*ctx);
        finishRun(*ctx);
    }

    QString maskedReport() const { return masked(QString::fromUtf8(reportBytes()), workDir); }
    // The window changes but those named in leftOut.
    QByteArray maskedCalls(const QStringList &leftOut = {}) const
    {
        QJsonArray calls;
        for (const QString &c : ui.calls())
            if (!leftOut.contains(c))
                calls.append(masked(c, workDir));
        for (const QString &f : fpingAt)
            calls.append(masked(f, workDir));
        return QJsonDocument(calls).toJson();
    }
};

// The report without its latency groups: each from its short rule to the next rule
// or the total time.
QString withoutLatencyGroups(QString report)
{
    static const QRegularExpression group(
        QStringLiteral(R"(={63}\r\n(Odozva |Chyba pri meraní: ).*?(?=={63}\r\n|Celkový čas))"),
        QRegularExpression::DotMatchesEverythingOption);
    return report.remove(group);
}

// The fixtures are the report and the window changes, masked. NT_WRITE_FIXTURES=1
// writes what a run with the series gives as their fixtures; those without them hold
// the run as it was before the series existed and are never written again.
void expectFixtures(WholeRun &run, const QString &suffix)
{
    const QString report = kFixtures + QStringLiteral("report") + suffix + QStringLiteral(".txt");
    const QString calls = kFixtures + QStringLiteral("calls") + suffix + QStringLiteral(".json");
    if (!suffix.isEmpty() && qEnvironmentVariableIntValue("NT_WRITE_FIXTURES")) {
        StageFixture::writeFile(report, run.maskedReport().toUtf8());
        StageFixture::writeFile(calls, run.maskedCalls());
    }
    EXPECT_EQ(run.maskedReport().toStdString(), StageFixture::readFile(report).toStdString());
    EXPECT_EQ(run.maskedCalls().toStdString(), StageFixture::readFile(calls).toStdString());
}

TEST_F(WholeRun, SwitchedOffTheReportAndTheWindowAreAsBeforeTheSeries)
{
    settings.latency_under_load = false;
    settings.subscriber_summary = false;
    runWhole();
    expectFixtures(*this, QString());
    EXPECT_TRUE(runner.besideRuns.isEmpty());
}

TEST_F(WholeRun, SwitchedOnTheSeriesAddTheirRecordsAndLinesOnly)
{
    settings.latency_under_load = true;
    settings.subscriber_summary = false;
    runWhole();
    expectFixtures(*this, QStringLiteral("_with_latency"));
    EXPECT_EQ(withoutLatencyGroups(maskedReport()).toStdString(),
              readFile(kFixtures + QStringLiteral("report.txt")).toStdString());
    EXPECT_EQ(runner.besideRuns.size(), 4);
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
}

// Switched on, the wireless record stands between the fifth command record and the
// trace record, and the window gets its two texts and status line there; nothing
// else changes.
TEST_F(WholeRun, SwitchedOnTheWirelessRecordAddsItsGroupAndLinesOnly)
{
    settings.latency_under_load = false;
    settings.subscriber_summary = false;
    settings.wireless = true;
    const QString netsh = QStringLiteral("\nThere is no wireless interface on the system.\n");
    runner.script(QStringLiteral("netsh wlan show interfaces"), {0, netsh, ""});
    runWhole();

    const QString group =
        masked(QString::fromUtf8(encodeForReport(records::wirelessNone())), workDir);
    const QString report = maskedReport();
    const QString before = QString::fromUtf8(readFile(kFixtures + QStringLiteral("report.txt")));
    const qsizetype at = report.indexOf(group);
    ASSERT_GE(at, 0) << report.toStdString();
    EXPECT_EQ((report.left(at) + report.mid(at + group.size())).toStdString(),
              before.toStdString());
    EXPECT_TRUE(
        report.mid(at + group.size()).startsWith(QStringLiteral("\r\nTracert to 8.8.8.8:")));
    EXPECT_TRUE(report.left(at).endsWith(QStringLiteral("Errors 0 0\r\n\r\n")));

    QStringList calls = ui.calls();
    const QString shown = QStringLiteral("queue|") + QString(17, u' ') +
                          QStringLiteral("Výsledok powershellu (WiFi_check):\n"
                                         "Bezdrôtové rozhranie nebolo nájdené\n\n");
    const qsizetype k = calls.indexOf(shown);
    ASSERT_GE(k, 1);
    EXPECT_EQ(calls[k - 1], QStringLiteral("queue|") + QString(79, u'=') + u'\n');
    EXPECT_EQ(calls[k + 1], QStringLiteral("statusAppend|Úspešne vykonaný test: WiFi_check\n"));
    EXPECT_EQ(calls[k - 2], QStringLiteral("statusAppend|Úspešne vykonaný test: IF_ERR_check\n"));
    calls.remove(k - 1, 3);
    QJsonArray without;
    for (const QString &c : calls)
        without.append(masked(c, workDir));
    QStringList commands = fpingAt;
    EXPECT_EQ(commands.removeAll(QStringLiteral("Fping.exe absent: netsh wlan show interfaces")),
              1);
    for (const QString &f : commands)
        without.append(masked(f, workDir));
    EXPECT_EQ(QJsonDocument(without).toJson().toStdString(),
              readFile(kFixtures + QStringLiteral("calls.json")).toStdString());
}

TEST_F(WholeRun, SwitchedOnTheSummaryAddsItsRecordAfterTheTotalTimeAndItsLineOnly)
{
    settings.latency_under_load = false;
    settings.subscriber_summary = true;
    runWhole();
    // The lines are the reader's judgement (report_summary_test holds them to it); here,
    // that the screen and the report get the same ones, with this run's speeds.
    const QStringList calls = ui.calls();
    ASSERT_GE(calls.size(), 2);
    const QString shown = calls[calls.size() - 2];
    ASSERT_TRUE(shown.startsWith(QStringLiteral("showSummary|"))) << shown.toStdString();
    const QStringList lines = shown.split(u'|').mid(1);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Rýchlosť: sťahovanie 62,1 Mbit/s, odosielanie 62,1 Mbit/s.")));
    const QString record = QStringLiteral("Zhrnutie testu:\r\n") +
                           lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    const QString report = maskedReport();
    ASSERT_TRUE(report.endsWith(record)) << report.right(400).toStdString();
    EXPECT_EQ(report.chopped(record.size()).toStdString(),
              readFile(kFixtures + QStringLiteral("report.txt")).toStdString());
    EXPECT_EQ(maskedCalls({shown}).toStdString(),
              readFile(kFixtures + QStringLiteral("calls.json")).toStdString());
}

} // namespace
} // namespace nt
