// Writes reports with the program's own run (every stage, the Linux profile's real
// programs) against loopback stand-ins: the HTTPS address echo and two iperf3
// servers on 127.0.0.1 and 127.0.0.2. The reader's tests and fixtures take them as
// reports "written by the program itself". Run it inside a private network
// namespace (unshare -n) when other tests may use the same ports.
//
//   reader_sandbox_report FOLDER [--runs N] [--pings N] [--iperf-seconds S] [--eml FILE]
//
// Appends N runs (default 1) to FOLDER/TEST_OUTPUT.txt. The defaults are the real
// measurements: 100 pings a hop, 15 s per iperf3 run. --eml writes the report e-mail
// the program would send with that file (its own composer), as received.

#include "app/settings.h"
#include "delivery/mail_composer.h"
#include "probes/net_init.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "run/run_driver.h"

#include "support/loopback.h"
#include "support/recording_ui.h"
#include "support/stand_ins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace nt;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: reader_sandbox_report FOLDER [--runs N] [--pings N] [--iperf-seconds S]\n");
        return 2;
    }
    const QString folder = QDir(args.takeFirst()).absolutePath();
    int runs = 1;
    QString eml;
    LinuxTuning tuning;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const int v = args[i + 1].toInt();
        if (args[i] == u"--runs")
            runs = v;
        else if (args[i] == u"--pings")
            tuning.pingCount = v;
        else if (args[i] == u"--iperf-seconds")
            tuning.iperfSeconds = v;
        else if (args[i] == u"--eml")
            eml = args[i + 1];
    }
    QDir().mkpath(folder);
    const QString reportPath = folder + QStringLiteral("/TEST_OUTPUT.txt");
    const Subscriber subscriber{QStringLiteral("100200"),
                                QStringLiteral("jana.novakova@example.sk"),
                                QStringLiteral("Jana Nováková"), QStringLiteral("0901234567")};
    if (runs == 0) {
        QByteArray bytes;
        QString why;
        if (!ReportFile::readAll(reportPath, &bytes, &why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return 1;
        }
        QFile out(eml);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(composeReportMail({QStringLiteral("network-test@localhost"),
                                         QStringLiteral("support@localhost"), subscriber},
                                        bytes)) < 0)
            return 1;
        return 0;
    }
    initCurlOnce();

    test::EchoServer echo(QStringLiteral("ok"));
    tuning.iperfPort = test::freeLoopbackPort();
    test::IperfServer pub(QStringLiteral("127.0.0.1"), tuning.iperfPort);
    test::IperfServer bb(QStringLiteral("127.0.0.2"), tuning.iperfPort);
    if (!echo.ok() || !pub.ok() || !bb.ok()) {
        std::fprintf(stderr, "stand-ins did not start: %s %s %s\n", qPrintable(echo.error()),
                     qPrintable(pub.error()), qPrintable(bb.error()));
        return 1;
    }

    Settings s;
    s.aktualny_priecinok = folder;
    s.cesta_k_vystupnemu_suboru = folder + QStringLiteral("/TEST_OUTPUT.txt");
    s.fping_cesta = folder + QStringLiteral("/Fping.exe");
    s.iperf_cesta = folder + QStringLiteral("/iperf3.exe");
    s.destination_ip = QStringLiteral("127.0.0.1");
    s.ip_lookup_url = echo.url();
    s.ca_bundle = test::EchoServer::caBundle();
    s.iperf_server = QStringLiteral("127.0.0.1");
    s.iperf_server_bb = QStringLiteral("127.0.0.2");

    const std::unique_ptr<Platform> platform = makeLinuxPlatform(tuning);
    ProcessRunner runner;
    for (int k = 0; k < runs; ++k) {
        test::RecordingUi ui;
        ui.subscriber = {QStringLiteral("%1").arg(100200 + k),
                         QStringLiteral("jana.novakova@example.sk"),
                         QStringLiteral("Jana Nováková"), QStringLiteral("0901234567")};
        ReportFile report(s.cesta_k_vystupnemu_suboru);
        RunState state;
        std::atomic<bool> stopping{false};
        RunContext ctx{s, ui, runner, report, *platform, state, stopping};
        runTest(ctx);
        if (report.anyFailed()) {
            std::fprintf(stderr, "report: %s\n", qPrintable(report.lastError()));
            return 1;
        }
    }
    std::printf("%s\n", qPrintable(s.cesta_k_vystupnemu_suboru));
    return 0;
}
