// One whole run of the real window with real child processes that print canned
// outputs at once, stage by stage. Prints figures; asserts nothing.
//   run_bench cost  [--no-lookup]          own wall and CPU time per stage
//   run_bench stall [--no-lookup] [MB]     longest GUI-thread stall, children print MB each
//   run_bench idle  [--no-lookup] [s]      CPU time of the finished screen over s seconds
#include "bench_platform.h"

#include "app/settings.h"
#include "app/ui/app_window.h"
#include "app/ui/theme.h"
#include "probes/lookup_stage.h"
#include "probes/net_init.h"
#include "probes/system_probes.h"
#include "probes/throughput_stage.h"
#include "probes/trace_stage.h"
#include "run/run_driver.h"
#include "support/stand_ins.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <mutex>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct StageFigures {
    const char *name;
    double wallMs = 0, childWallMs = 0, selfCpuMs = 0, childCpuMs = 0;
    int children = 0;
    qint64 longestStallMs = 0; // stall mode only
};

// Runs each stage of a run on its own and records its figures. The stage being run
// is published for the heartbeat, which charges a stall to it.
class StageTimer {
public:
    explicit StageTimer(nt::bench::ChildClock &clock) : m_clock(clock) {}

    void stage(const char *name, const std::function<void()> &body)
    {
        StageFigures f{name};
        const qint64 childNanos = m_clock.nanos;
        const int children = m_clock.count;
        const double self = cpuMs(RUSAGE_SELF), kids = cpuMs(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        {
            std::lock_guard lock(m_mutex);
            m_stages.push_back(f);
            current = int(m_stages.size()) - 1;
        }
        body();
        f.wallMs = msSince(start);
        f.selfCpuMs = cpuMs(RUSAGE_SELF) - self;
        f.childCpuMs = cpuMs(RUSAGE_CHILDREN) - kids;
        f.childWallMs = (m_clock.nanos - childNanos) / 1e6;
        f.children = m_clock.count - children;
        std::lock_guard lock(m_mutex);
        f.longestStallMs = m_stages.back().longestStallMs;
        m_stages.back() = f;
    }

    void stall(qint64 ms)
    {
        std::lock_guard lock(m_mutex);
        const int i = current;
        if (i >= 0 && ms > m_stages[i].longestStallMs)
            m_stages[i].longestStallMs = ms;
    }

    std::vector<StageFigures> stages()
    {
        std::lock_guard lock(m_mutex);
        return m_stages;
    }

    std::atomic<int> current{-1};

private:
    nt::bench::ChildClock &m_clock;
    std::mutex m_mutex;
    std::vector<StageFigures> m_stages;
};

// Raised by the worker; wakes the GUI thread waiting for it without any polling,
// which would itself cost CPU time on the GUI thread.
class Signal {
public:
    void raise()
    {
        m_raised = true;
        QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    void wait()
    {
        if (!m_raised)
            m_loop.exec();
    }

private:
    std::atomic<bool> m_raised{false};
    QEventLoop m_loop;
};

void serveFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr double kReferenceRunMs = 150000; // a real run: 4 x 15 s iperf3, pings of 100 x 250 ms

// One figure per line, for scripts/bench.sh to gather.
void result(const char *name, double value)
{
    std::printf("result %s %.3f\n", name, value);
}

void printCost(const std::vector<StageFigures> &stages, double runWallMs, double runSelfMs,
               double runChildCpuMs, const std::vector<StageFigures> &waiting)
{
    std::printf("%-34s %9s %9s %9s %9s %9s %4s\n", "stage", "wall ms", "child ms", "own ms",
                "self CPU", "child CPU", "n");
    double wall = 0, childWall = 0, self = 0, childCpu = 0;
    for (const StageFigures &s : stages) {
        std::printf("%-34s %9.1f %9.1f %9.1f %9.1f %9.1f %4d\n", s.name, s.wallMs, s.childWallMs,
                    s.wallMs - s.childWallMs, s.selfCpuMs, s.childCpuMs, s.children);
        wall += s.wallMs;
        childWall += s.childWallMs;
        self += s.selfCpuMs;
        childCpu += s.childCpuMs;
    }
    std::printf("%-34s %9.1f %9.1f %9.1f %9.1f %9.1f\n", "sum of stages", wall, childWall,
                wall - childWall, self, childCpu);
    std::printf("whole run (START to drained finished screen): wall %.1f ms, self CPU %.1f ms, "
                "children CPU %.1f ms\n",
                runWallMs, runSelfMs, runChildCpuMs);
    const double own = wall - childWall;
    std::printf("own wall time of the stages:   %.1f ms = %.3f%% of a %.0f s run\n", own,
                100 * own / kReferenceRunMs, kReferenceRunMs / 1000);
    std::printf("all wall time of the stages:   %.1f ms = %.3f%% (children included)\n", wall,
                100 * wall / kReferenceRunMs);
    std::printf("own CPU time of the whole run: %.1f ms = %.3f%% of a %.0f s run\n", runSelfMs,
                100 * runSelfMs / kReferenceRunMs, kReferenceRunMs / 1000);
    result("own_wall_percent", 100 * own / kReferenceRunMs);
    result("own_cpu_percent", 100 * runSelfMs / kReferenceRunMs);
    // A real run's children take about the reference time, and the program waits for
    // them with the running screen shown.
    if (!waiting.empty()) {
        const StageFigures &w = waiting.front();
        const double rate = w.selfCpuMs / w.wallMs;
        for (const StageFigures &x : waiting)
            std::printf("%-40s self CPU %.1f ms in %.1f ms = %.2f%% of one core\n", x.name,
                        x.selfCpuMs, x.wallMs, 100 * x.selfCpuMs / x.wallMs);
        std::printf("own CPU time of a %.0f s run, stages plus waiting for children: %.0f ms = "
                    "%.3f%%\n",
                    kReferenceRunMs / 1000, runSelfMs + rate * kReferenceRunMs,
                    100 * (runSelfMs + rate * kReferenceRunMs) / kReferenceRunMs);
        result("waiting_cpu_percent", 100 * rate);
        result("run_cpu_percent", 100 * (runSelfMs + rate * kReferenceRunMs) / kReferenceRunMs);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("cost");
    bool lookup = true;
    double number = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-lookup") == 0)
            lookup = false;
        else
            number = std::atof(argv[i]);
    }
    nt::initCurlOnce();
    nt::ui::applyTheme(qapp);

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/nt-bench-XXXXXX"));
    nt::Settings settings = nt::Settings::fromDeployment(work.path(), NT_TEST_BINARY_DIR);
    std::unique_ptr<nt::test::EchoServer> echo;
    if (lookup) {
        echo = std::make_unique<nt::test::EchoServer>(QStringLiteral("ok"));
        if (!echo->ok()) {
            std::printf("lookup stand-in did not start (%s): lookup stage skipped\n",
                        qPrintable(echo->error()));
            lookup = false;
        } else {
            settings.ip_lookup_url = echo->url();
            settings.ca_bundle = nt::test::EchoServer::caBundle();
        }
    }

    nt::bench::OutputSizes sizes;
    if (mode == QLatin1String("stall"))
        sizes.bigBytes = qint64((number > 0 ? number : 3.0) * 1e6);
    const QString canned = work.filePath(QStringLiteral("canned"));
    QDir().mkpath(canned);
    nt::bench::BenchPlatform platform(canned, sizes);

    nt::bench::ChildClock childClock;
    StageTimer timer(childClock);
    Signal finished;
    nt::ui::RunServices services;
    services.makeRunner = [&] {
        return std::unique_ptr<nt::CommandRunner>(
            std::make_unique<nt::bench::TimedRunner>(childClock));
    };
    services.makePlatform = [&] {
        return std::unique_ptr<nt::Platform>(
            std::make_unique<nt::bench::BenchPlatform>(canned, sizes));
    };
    services.runTest = [&](nt::RunContext &ctx) {
        timer.stage("openRun", [&] { nt::openRun(ctx); });
        if (lookup)
            timer.stage("lookupStage (HTTPS, loopback)", [&] { nt::lookupStage(ctx); });
        timer.stage("systemProbesStage", [&] { nt::systemProbesStage(ctx); });
        timer.stage("traceStage (3 ping series)", [&] { nt::traceStage(ctx); });
        timer.stage("throughputStage", [&] { nt::throughputStage(ctx); });
        timer.stage("closingStage", [&] { nt::closingStage(ctx); });
        timer.stage("finishRun", [&] { nt::finishRun(ctx); });
        finished.raise();
    };
    nt::initSettings(settings);
    auto window = std::make_unique<nt::ui::App>(settings, services);
    nt::ui::App &app = *window;
    app.show();
    serveFor(500); // the window appears before anything is measured

    // A 5 ms heartbeat on the GUI thread: the longest gap between two beats is the
    // longest time the window could not react. Only in stall mode: it costs CPU.
    QElapsedTimer beatClock;
    qint64 lastBeat = 0, longest = 0, over50 = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = beatClock.elapsed(), gap = now - lastBeat;
        lastBeat = now;
        longest = std::max(longest, gap);
        over50 += gap > 50;
        timer.stall(gap);
    });
    if (mode == QLatin1String("stall")) {
        beatClock.start();
        beat.start(5);
    }

    std::printf("run_bench %s: platform %s, children print %.2f MB per run%s\n", qPrintable(mode),
                qPrintable(QApplication::platformName()), platform.bytesPerRun() / 1e6,
                lookup ? "" : ", no lookup");
    app.email->setText(QStringLiteral("bench@example.sk"));
    const double self0 = cpuMs(RUSAGE_SELF), kids0 = cpuMs(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    app.button->click();
    // The run has ended once the worker is through and the drain has moved the last
    // queued text into the box.
    finished.wait();
    // A pass in progress adds to the box every few milliseconds.
    for (int last = -1;
         !app.vystupny_queue.empty() || app.output->document()->characterCount() != last;) {
        last = app.output->document()->characterCount();
        serveFor(100);
    }
    const double runWall = msSince(start);
    const double runSelf = cpuMs(RUSAGE_SELF) - self0, runKids = cpuMs(RUSAGE_CHILDREN) - kids0;

    if (mode == QLatin1String("cost")) {
        // After the run: what the program spends while a child runs, on the running
        // screen of a second window, with its activity bar animated and then stopped and hidden.
        window.reset(); // its drain would tick on beside the second window's
        nt::bench::ChildClock waitClock;
        StageTimer waitTimer(waitClock);
        Signal waited;
        nt::ui::RunServices waitServices = services;
        waitServices.makeRunner = [&] {
            return std::unique_ptr<nt::CommandRunner>(
                std::make_unique<nt::bench::TimedRunner>(waitClock));
        };
        std::unique_ptr<nt::ui::App> second;
        const nt::Command sleep = nt::Command::shell(QStringLiteral("sleep 5"));
        waitServices.runTest = [&](nt::RunContext &ctx) {
            nt::openRun(ctx);
            waitTimer.stage("child running (sleep 5), bar animated",
                            [&] { ctx.runner.run(sleep); });
            QMetaObject::invokeMethod(
                second.get(),
                [&] {
                    second->priebeh->setRange(0, 1);
                    second->priebeh->hide();
                },
                Qt::BlockingQueuedConnection);
            waitTimer.stage("child running (sleep 5), bar hidden", [&] { ctx.runner.run(sleep); });
            waited.raise();
        };
        second = std::make_unique<nt::ui::App>(settings, waitServices);
        second->show();
        second->email->setText(QStringLiteral("bench@example.sk"));
        second->button->click();
        waited.wait();
        printCost(timer.stages(), runWall, runSelf, runKids, waitTimer.stages());
    } else if (mode == QLatin1String("stall")) {
        beat.stop();
        std::printf("%-34s %12s %9s\n", "stage", "longest ms", "wall ms");
        for (const StageFigures &s : timer.stages())
            std::printf("%-34s %12lld %9.1f\n", s.name, static_cast<long long>(s.longestStallMs),
                        s.wallMs);
        std::printf("longest GUI-thread stall: %lld ms (gaps over 50 ms: %lld); run wall %.1f ms, "
                    "output box %d lines\n",
                    static_cast<long long>(longest), static_cast<long long>(over50), runWall,
                    app.output->blockCount());
        result("stall_ms", double(longest));
    } else {
        const double seconds = number > 0 ? number : 10;
        serveFor(2000); // the finished screen settles
        const double before = cpuMs(RUSAGE_SELF);
        const auto idleStart = Clock::now();
        QTimer::singleShot(int(seconds * 1000), &qapp, &QCoreApplication::quit);
        qapp.exec();
        const double used = cpuMs(RUSAGE_SELF) - before, wall = msSince(idleStart);
        std::printf("finished screen idle for %.1f s: CPU %.1f ms = %.3f%% of one core\n",
                    wall / 1000, used, 100 * used / wall);
        result("idle_percent", 100 * used / wall);
    }
    return 0;
}
