// Writes one report with the program's own run (every stage, the Linux profile's real
// programs) against the servers host of the lab instance it runs in (deploy/lab.cmake),
// and the report e-mail the program's composer makes of it. Run it in the subscriber's
// namespace of a lab instance (scripts/lab.sh run SCENARIO --in pc ...).
//
//   lab_report FOLDER [--pings N] [--ping-interval MS] [--iperf-seconds S]
//              [--latency IDLE,LOADED,SPACING_MS,WAIT_MS,START_MS]
//
// FOLDER gets TEST_OUTPUT.txt and mail.eml. The defaults keep 100 probes a hop, as the
// program sends them, at 20 ms apart instead of 250 (loss is per probe, whatever the
// pace), and 3 s per iperf3 run: a whole run in about half a minute.

#include "app/settings.h"
#include "delivery/mail_composer.h"
#include "probes/net_init.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "run/run_driver.h"

#include "support/recording_ui.h"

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
        std::fprintf(stderr, "usage: lab_report FOLDER [--pings N] [--ping-interval MS] "
                             "[--iperf-seconds S] [--latency I,L,S,W,ST]\n");
        return 2;
    }
    const QString folder = QDir(args.takeFirst()).absolutePath();
    LinuxTuning tuning;
    tuning.pingIntervalMs = 20;
    tuning.iperfSeconds = 3;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const int v = args[i + 1].toInt();
        if (args[i] == u"--pings")
            tuning.pingCount = v;
        else if (args[i] == u"--ping-interval")
            tuning.pingIntervalMs = v;
        else if (args[i] == u"--iperf-seconds")
            tuning.iperfSeconds = v;
        else if (const QStringList l = args[i + 1].split(u',');
                 args[i] == u"--latency" && l.size() == 5)
            tuning.latency =
                LatencyShape{l[0].toInt(), l[1].toInt(), l[2].toInt(), l[3].toInt(), l[4].toInt()};
    }
    QDir().mkpath(folder);
    initCurlOnce();

    const Settings s = Settings::fromDeployment(folder, QString());
    const Subscriber subscriber{QStringLiteral("300400"),
                                QStringLiteral("jana.novakova@example.sk"),
                                QStringLiteral("Jana Novakova"), QStringLiteral("0901234567")};
    const std::unique_ptr<Platform> platform = makeLinuxPlatform(tuning);
    ProcessRunner runner;
    test::RecordingUi ui;
    ui.subscriber = subscriber;
    ReportFile report(s.cesta_k_vystupnemu_suboru);
    RunState state;
    std::atomic<bool> stopping{false};
    RunContext ctx{s, ui, runner, report, *platform, state, stopping};
    runTest(ctx);
    if (report.anyFailed()) {
        std::fprintf(stderr, "report: %s\n", qPrintable(report.lastError()));
        return 1;
    }

    QByteArray bytes;
    QString why;
    if (!ReportFile::readAll(s.cesta_k_vystupnemu_suboru, &bytes, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    QFile mail(folder + QStringLiteral("/mail.eml"));
    if (!mail.open(QIODevice::WriteOnly) ||
        mail.write(composeReportMail({s.email_from, s.email_to, subscriber}, bytes)) < 0)
        return 1;
    std::printf("%s\n", qPrintable(s.cesta_k_vystupnemu_suboru));
    return 0;
}
