// Streams a large output through the output queue into the output box while the
// GUI thread is watched for stalls. Prints figures; asserts nothing.
//   drain_bench [lines] [bursts]
#include "app/settings.h"
#include "app/ui/app_window.h"
#include "app/ui/theme.h"
#include "probes/command_runner.h"
#include "probes/platform.h"
#include "run/run_context.h"
#include "run/run_ui.h"
#include "support/scripted_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    nt::ui::applyTheme(qapp);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int bursts = argc > 2 ? std::atoi(argv[2]) : 40;

    QTemporaryDir work;
    std::atomic<bool> streamed{false};
    nt::ui::RunServices services;
    services.makeRunner = [] {
        return std::unique_ptr<nt::CommandRunner>(std::make_unique<nt::test::ScriptedRunner>());
    };
    services.makePlatform = [] { return nt::makeLinuxPlatform(); };
    services.runTest = [&](nt::RunContext &ctx) {
        const int perBurst = lines / bursts;
        int n = 0;
        for (int b = 0; b < bursts; ++b) {
            QString burst;
            for (int i = 0; i < perBurst; ++i, ++n)
                burst +=
                    QStringLiteral("64 bytes from 127.0.0.1: icmp_seq=%1 ttl=64 time=0.045 ms\n")
                        .arg(n);
            ctx.ui.queue(burst);
            QThread::msleep(50);
        }
        streamed = true;
    };
    nt::ui::App app(nt::Settings::fromDeployment(work.path(), work.path()), services);
    app.show();

    // A 5 ms heartbeat on the GUI thread: the longest gap between beats is the
    // longest time the window could not react.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start(5);

    app.email->setText(QStringLiteral("bench@example.sk"));
    app.button->click();
    QElapsedTimer total;
    total.start();
    while (!(streamed && app.vystupny_queue.empty() &&
             app.output->blockCount() >= lines / bursts * bursts))
        qapp.processEvents(QEventLoop::AllEvents, 50);
    std::printf("drain_bench: %d lines in %d bursts: total %.2f s, longest GUI stall %lld ms, "
                "output blocks %d\n",
                lines, bursts, total.elapsed() / 1000.0, static_cast<long long>(longest),
                app.output->blockCount());
    return 0;
}
