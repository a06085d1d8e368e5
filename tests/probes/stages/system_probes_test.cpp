#include "probes/system_probes.h"

#include "run/records.h"

#include "stage_fixture.h"

#include <QDir>
#include <QFileInfo>

namespace nt {
namespace {

using test::StageFixture;

const QString kRule(79, u'=');
const QString kIndent(17, u' ');

QString netstatOutput(const QString &bytes, const QString &discards, const QString &errors)
{
    return QStringLiteral("Interface Statistics\n\n"
                          "                           Received            Sent\n\n"
                          "Bytes                    ") +
           bytes +
           QStringLiteral("\n"
                          "Unicast packets              204873          107386\n"
                          "Non-unicast packets             872            2310\n"
                          "Discards                 ") +
           discards + QStringLiteral("\nErrors                   ") + errors +
           QStringLiteral("\nUnknown protocols                 0\n");
}

const QString kNetstat = netstatOutput("500       700", "1     2", "3     4");

const QStringList kOutputs = {
    "\nInterfaceAlias IPAddress\n-------------- ---------\nEthernet       192.168.1.10\n\n",
    "\nInterfaceDescription  Name     Status LinkSpeed MacAddress\n"
    "Intel(R) Ethernet     Ethernet Up     1 Gbps    00-11-22-33-44-55\n",
    "\nifIndex DestinationPrefix NextHop     RouteMetric\n"
    "7       0.0.0.0/0         192.168.1.1 0\n",
    "\n   MTU  MediaSenseState  Bytes In  Bytes Out  Interface\n"
    "------  ---------------  ---------  ---------  -------------\n"
    "  1500                1  123456789   98765432  Ethernet\n",
    kNetstat,
};
const QStringList kSuccessLabels = {"IP_address", "Network_adapter", "Route", "MTU_check",
                                    "IF_ERR_check"};
const QStringList kFailureLabels = {"IP_address", "Network_adapter", "Route", "MTU", "ERR"};

struct SystemProbes : StageFixture {
    void scriptAll(const QStringList &outputs)
    {
        const QStringList lines = test::systemCommandLines();
        for (int i = 0; i < 5; ++i)
            runner.script(lines[i], {0, outputs[i], QString()});
    }
    static QStringList successCalls(const QString &label, const QString &out)
    {
        return {"queue|" + kRule + "\n",
                "queue|" + kIndent + "Výsledok powershellu (" + label + "):\n" + out + "\n",
                "statusAppend|Úspešne vykonaný test: " + label + "\n"};
    }
};

TEST_F(SystemProbes, AllSucceed)
{
    scriptAll(kOutputs);
    systemProbesStage(*ctx);

    EXPECT_EQ(runner.lines, test::systemCommandLines());
    QStringList expected = {
        "queue|" + kRule + "\n",
        "queue|                 Výsledok powershellu (IP_address):\n" + kOutputs[0] + "\n",
        "statusAppend|Úspešne vykonaný test: IP_address\n",
    };
    for (int i = 1; i < 5; ++i)
        expected += successCalls(kSuccessLabels[i], kOutputs[i]);
    EXPECT_EQ(ui.calls(), expected);

    QStringList groups;
    for (const QString &out : kOutputs)
        groups << records::command(out);
    EXPECT_EQ(reportBytes(), expectedReport(groups));
    EXPECT_TRUE(
        reportBytes().startsWith(encodeForReport(QString(63, u'=') + "\n" + kOutputs[0] + "\n")));

    EXPECT_EQ(state.startSnapshot, (Counters{500, 700, 1, 2, 3, 4}));
}

struct FailureCase {
    const char *name;
    int row; // the row that fails; -1: none
    test::ScriptedRunner::Reply reply;
    QString netstat;     // output of row 5 when it succeeds
    QString failureText; // the queued text of the failed row
    QString kind;
    std::optional<Counters> snapshot;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SystemProbeFailures : public SystemProbes,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SystemProbeFailures, FailedRowWritesItsFailureAndTheOthersRun)
{
    const FailureCase &c = GetParam();
    QStringList outputs = kOutputs;
    outputs[4] = c.netstat;
    scriptAll(outputs);
    const QStringList lines = test::systemCommandLines();
    if (c.row >= 0)
        runner.script(lines[c.row], c.reply);

    systemProbesStage(*ctx);

    EXPECT_EQ(runner.lines, lines);
    QStringList expectedCalls, groups;
    for (int i = 0; i < 5; ++i) {
        if (i == c.row) {
            // No status line for a failed command.
            expectedCalls << "queue|" + c.failureText;
            const QString description = c.failureText.section(": ", 1).chopped(1);
            groups << records::commandFailure(
                kFailureLabels[i],
                Failure{c.kind, description, "system command " + kFailureLabels[i]});
        } else {
            expectedCalls += successCalls(kSuccessLabels[i], outputs[i]);
            groups << records::command(outputs[i]);
        }
    }
    EXPECT_EQ(ui.calls(), expectedCalls);
    EXPECT_EQ(reportBytes(), expectedReport(groups));
    if (c.row >= 0) {
        const QString report = QString::fromUtf8(reportBytes());
        EXPECT_TRUE(report.contains(QString(63, u'=') + "\r\n" + c.failureText.chopped(1) +
                                    "\r\nTraceback details:\r\n"))
            << report.toStdString();
    }
    EXPECT_EQ(state.startSnapshot, c.snapshot);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemProbeFailures,
    ::testing::Values(
        FailureCase{"NetshFails",
                    3,
                    {1, "partial", "The requested operation requires elevation."},
                    kNetstat,
                    "Chyba pri spúšťaní powershellu MTU: Command 'netsh interface ipv4 show "
                    "subinterfaces' returned non-zero exit status 1.\n",
                    "CalledProcessError",
                    Counters{500, 700, 1, 2, 3, 4}},
        FailureCase{"FirstRowFails",
                    0,
                    {1, "", "Get-NetIPAddress : No matching"},
                    kNetstat,
                    "Chyba pri spúšťaní powershellu IP_address: Command 'powershell "
                    "\"Get-NetIPAddress -InterfaceAlias \"*Ethernet*\",\"*Wi-Fi*\" -AddressFamily "
                    "IPv4 | Select InterfaceAlias, IPAddress\"' returned non-zero exit status 1.\n",
                    "CalledProcessError",
                    Counters{500, 700, 1, 2, 3, 4}},
        FailureCase{"NetstatFails",
                    4,
                    {2, kNetstat, "error"},
                    kNetstat,
                    "Chyba pri spúšťaní powershellu ERR: Command 'netstat -e' returned non-zero "
                    "exit status 2.\n",
                    "CalledProcessError",
                    std::nullopt},
        FailureCase{"NetstatCannotStart",
                    4,
                    {0, "", "", true},
                    kNetstat,
                    "Chyba pri spúšťaní powershellu ERR: Command 'netstat -e' could not be "
                    "started: no such program.\n",
                    "FailedToStart",
                    std::nullopt},
        // A translated table: its rows are taken by their places.
        FailureCase{"NetstatWithOtherWords",
                    -1,
                    {},
                    QString(kNetstat).replace("Bytes", "Bajty"),
                    "",
                    "",
                    Counters{500, 700, 1, 2, 3, 4}},
        FailureCase{"NetstatWithOtherWordsAndNoTable",
                    -1,
                    {},
                    "Bajty 1 2\nZahodené 3 4\nChyby 5 6\n",
                    "",
                    "",
                    std::nullopt},
        FailureCase{"NetstatNumberTooLarge",
                    -1,
                    {},
                    netstatOutput("99999999999999999999 1", "1 2", "3 4"),
                    "",
                    "",
                    std::nullopt}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// ---- Closing counters -----------------------------------------------------------

struct ClosingCase {
    const char *name;
    std::optional<Counters> start;
    test::ScriptedRunner::Reply reply;
    std::optional<std::array<std::int64_t, 6>> differences;
    QStringList reportLines; // lines the report must hold
};

void PrintTo(const ClosingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClosingCounters : public StageFixture, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingCounters, WritesTheGrowthOrTheFailure)
{
    const ClosingCase &c = GetParam();
    state.startSnapshot = c.start;
    runner.script("netstat -e", c.reply);

    closingStage(*ctx);

    EXPECT_EQ(runner.lines, QStringList{"netstat -e"});
    if (c.reply.exitCode == 0) {
        EXPECT_EQ(ui.calls(),
                  (QStringList{"queue|" + kRule + "\n",
                               "queue|" + kIndent + "Výsledok powershellu (IF_ERR_check_END):\n" +
                                   c.reply.out + "\n",
                               "statusAppend|Úspešne vykonaný test: IF_ERR_check_END\n"}));
        EXPECT_EQ(reportBytes(),
                  expectedReport({records::closingCounters(c.reply.out, c.differences)}));
    } else {
        const QString description = test::exitDescription("netstat -e", c.reply.exitCode);
        EXPECT_EQ(ui.calls(),
                  QStringList{"queue|Chyba pri spúšťaní powershellu: " + description + "\n"});
        EXPECT_EQ(reportBytes(), expectedReport({records::closingFailure(test::exitFailure(
                                     "netstat -e", c.reply.exitCode, "closing counters"))}));
    }
    const QString report = QString::fromUtf8(reportBytes());
    for (const QString &line : c.reportLines)
        EXPECT_TRUE(report.contains(line + "\r\n")) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingCounters,
    ::testing::Values(
        ClosingCase{"CounterWentDown",
                    Counters{400, 600, 1, 2, 3, 9},
                    {0, netstatOutput("500 700", "1 7", "3 4"), ""},
                    std::array<std::int64_t, 6>{100, 100, 0, 5, 0, -5},
                    {"Bytes_IN rozdiel: 100", "Discards_OUT rozdiel: 5", "Errors_OUT rozdiel: -5"}},
        ClosingCase{"StartSnapshotUnset", std::nullopt, {0, kNetstat, ""}, std::nullopt, {}},
        ClosingCase{"EndDoesNotMatch",
                    Counters{1, 2, 3, 4, 5, 6},
                    {0, "Bajty 1 2\nZahodené 3 4\nChyby 5 6\n", ""},
                    std::nullopt,
                    {"Bajty 1 2"}},
        ClosingCase{"NetstatFails",
                    Counters{1, 2, 3, 4, 5, 6},
                    {1, "", "netstat: failure"},
                    std::nullopt,
                    {"Chyba pri spúšťaní powershellu: Command 'netstat -e' returned non-zero exit "
                     "status 1."}}),
    [](const ::testing::TestParamInfo<ClosingCase> &info) { return std::string(info.param.name); });

TEST_F(SystemProbes, StartSnapshotFromRowFiveMeetsTheEndSnapshot)
{
    scriptAll(kOutputs);
    systemProbesStage(*ctx);
    const QString end = netstatOutput("1500 1700", "1 2", "13 4");
    runner.script("netstat -e", {0, end, ""});
    closingStage(*ctx);
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_TRUE(report.endsWith(encodeForReport(
        records::closingCounters(end, std::array<std::int64_t, 6>{1000, 1000, 0, 0, 10, 0}))));
    EXPECT_TRUE(report.contains("Errors_IN rozdiel: 10\r\n"));
}

TEST_F(SystemProbes, ClosingRemovesIperfBeforeTheCounters)
{
    writeFile(settings.iperf_cesta, test::kIperfBytes);
    runner.script("netstat -e", {0, kNetstat, ""});
    bool presentAtNetstat = true;
    runner.onRun = [&](const Command &) {
        presentAtNetstat = QFileInfo::exists(settings.iperf_cesta);
    };
    closingStage(*ctx);
    EXPECT_FALSE(presentAtNetstat);
    EXPECT_FALSE(QFileInfo::exists(settings.iperf_cesta));
    // Nothing about the removal on screen.
    EXPECT_EQ(ui.callsOf({"queue"}).size(), 2);
}

TEST_F(SystemProbes, ClosingGoesOnWhenIperfCannotBeRemoved)
{
    // A folder in its place cannot be removed as a file, not even by root.
    QDir().mkpath(settings.iperf_cesta + "/inner");
    runner.script("netstat -e", {0, kNetstat, ""});
    closingStage(*ctx);
    const QStringList calls = ui.calls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_TRUE(
        calls[0].startsWith("queue|Chyba pri odstraňovaní programu iperf3: Cannot remove '" +
                            settings.iperf_cesta + "': "))
        << calls[0].toStdString();
    EXPECT_EQ(calls[3], "statusAppend|Úspešne vykonaný test: IF_ERR_check_END\n");
    EXPECT_EQ(runner.lines, QStringList{"netstat -e"});
    // The report keeps its groups: only the closing counters record.
    EXPECT_EQ(reportBytes(), expectedReport({records::closingCounters(kNetstat, std::nullopt)}));
}

} // namespace
} // namespace nt
