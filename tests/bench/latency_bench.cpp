// The time the latency series add to a run: the throughput stage with this machine's
// iperf3 (15 s runs, five streams) and fping against iperf3 servers of its own on
// 127.0.0.1 and 127.0.0.2 (loopback only), with the series switched off and on.
// Prints figures; asserts nothing.
#include "app/settings.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "probes/throughput_stage.h"
#include "run/report_file.h"
#include "run/run_context.h"

#include "support/loopback.h"
#include "support/recording_ui.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// One iperf3 server on one loopback address, ended with the benchmark.
class IperfServer {
public:
    IperfServer(const QString &address, int port)
    {
        m_process.start(QStringLiteral("iperf3"),
                        {QStringLiteral("-s"), QStringLiteral("-B"), address, QStringLiteral("-p"),
                         QString::number(port)});
        m_process.waitForStarted();
        QThread::msleep(500);
    }
    ~IperfServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// The stage's wall time in seconds, and the status lines it gave.
double stageSeconds(bool latency, int port, QStringList *status)
{
    QTemporaryDir work;
    nt::Settings s = nt::Settings::withPaths(work.path(), QString());
    s.iperf_server = QStringLiteral("127.0.0.1");
    s.iperf_server_bb = QStringLiteral("127.0.0.2");
    s.latency_under_load = latency;
    nt::LinuxTuning tuning;
    tuning.iperfPort = port;
    const auto platform = nt::makeLinuxPlatform(tuning);
    nt::test::RecordingUi ui;
    nt::ProcessRunner runner;
    nt::ReportFile report(s.cesta_k_vystupnemu_suboru);
    nt::RunState state;
    std::atomic<bool> stopping{false};
    nt::RunContext ctx{s, ui, runner, report, *platform, state, stopping};
    const auto start = std::chrono::steady_clock::now();
    nt::throughputStage(ctx);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const QString &c : ui.callsOf({"statusAppend"}))
        *status << c.section(u'|', 1).trimmed();
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int port = nt::test::freeLoopbackPort();
    IperfServer pub(QStringLiteral("127.0.0.1"), port), bb(QStringLiteral("127.0.0.2"), port);
    std::printf("throughput stage against iperf3 servers on 127.0.0.1 and 127.0.0.2, port %d\n",
                port);
    QStringList offStatus, onStatus;
    const double off = stageSeconds(false, port, &offStatus);
    std::printf("latency series off: %.1f s (%s)\n", off, qPrintable(offStatus.join("; ")));
    const double on = stageSeconds(true, port, &onStatus);
    std::printf("latency series on:  %.1f s (%s)\n", on, qPrintable(onStatus.join("; ")));
    std::printf("the series add %.1f s to the run; the idle ones alone are 2 x 20 echoes "
                "200 ms apart\n",
                on - off);
    std::printf("result latency_added_s %.3f\n", on - off);
    return 0;
}
