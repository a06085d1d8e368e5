// The stages with this machine's real programs (Linux profile), on loopback only.

#include "probes/process_runner.h"
#include "probes/system_probes.h"
#include "probes/trace_stage.h"

#include "stage_fixture.h"

#include <QFileInfo>

namespace nt {
namespace {

struct Loopback : test::StageFixture {
    ProcessRunner processRunner;
    std::unique_ptr<Platform> linuxPlatform =
        makeLinuxPlatform(LinuxTuning{/*pingCount*/ 3, /*pingIntervalMs*/ 20, /*pingTimeoutMs*/ 250,
                                      /*pingBytes*/ 56, /*iperfSeconds*/ 1});
    std::unique_ptr<RunContext> real;

    Loopback()
    {
        settings.destination_ip = QStringLiteral("127.0.0.1");
        real = std::make_unique<RunContext>(
            RunContext{settings, ui, processRunner, *report, *linuxPlatform, state, stopping});
    }
};

TEST_F(Loopback, SystemCommandsTakeTheStartSnapshotAndClosingFormsTheGrowth)
{
    systemProbesStage(*real);
    EXPECT_EQ(ui.callsOf({"statusAppend"}),
              (QStringList{"statusAppend|Úspešne vykonaný test: IP_address\n",
                           "statusAppend|Úspešne vykonaný test: Network_adapter\n",
                           "statusAppend|Úspešne vykonaný test: Route\n",
                           "statusAppend|Úspešne vykonaný test: MTU_check\n",
                           "statusAppend|Úspešne vykonaný test: IF_ERR_check\n"}))
        << ui.calls().join("\n").toStdString();
    ASSERT_TRUE(state.startSnapshot.has_value());

    closingStage(*real);
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_TRUE(report.contains("Bytes_IN rozdiel: ")) << report.toStdString();
    EXPECT_FALSE(report.contains("nedostupné")) << report.toStdString();
    // Counters only grow while the process watches them.
    EXPECT_FALSE(report.contains("rozdiel: -")) << report.toStdString();
}

TEST_F(Loopback, TraceOfLoopbackPingsEveryAddressItNames)
{
    traceStage(*real);
    const QStringList status = ui.callsOf({"statusAppend"});
    ASSERT_FALSE(status.isEmpty());
    ASSERT_EQ(status[0], "statusAppend|Vykonaný test: Tracert\n")
        << ui.calls().join("\n").toStdString();
    // traceroute names 127.0.0.1 in its heading and on its hop line.
    ASSERT_GE(status.size(), 3);
    for (const QString &line : status.mid(1))
        EXPECT_EQ(line, "statusAppend|Vykonaný test: Ping na IP adresu 127.0.0.1\n");
    EXPECT_EQ(ui.callsOf({"progress"}),
              (QStringList{"progress|0.2", "progress|0.3", "progress|0.5"}));
    // The Linux profile carries no programs.
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_TRUE(report.contains("Tracert to 127.0.0.1:\r\n"));
    EXPECT_EQ(report.count("127.0.0.1 : xmt/rcv/%loss = 3/3/0%"), status.size() - 1)
        << report.toStdString();
}

} // namespace
} // namespace nt
