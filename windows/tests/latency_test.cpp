// The latency series on Windows (run under Wine with a Slovak locale, code page 1250):
// the throughput stage writes Fping.exe out of the carried files into a working folder
// with a space and Slovak letters, starts it directly as a second child beside each
// run, ends it with a run that ends first and with both when the window closes, and
// writes the series' records in the code page. nt_child.exe stands in for Fping.exe
// and iperf3.exe.
#include "app/settings.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "probes/throughput_stage.h"
#include "probes/windows_cmdline.h"
#include "run/report_file.h"
#include "run/run_context.h"

#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "wine_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <windows.h>

namespace nt {
namespace {

using namespace std::chrono_literals;

Command direct(const QString &program, const QStringList &arguments)
{
    Command c;
    c.program = program;
    c.line = joinWindowsArguments(QStringList{program} + arguments);
    c.nativeArguments = joinWindowsArguments(arguments);
    return c;
}

// The Windows profile's forms with short series and runs: iperf3.exe "work MS" for
// each run, Fping.exe ADDRESS -t 50 -n COUNT -w 1000 -s 1000 for each series. The
// public server's series end within their runs; the backbone server's are longer
// than any run and are ended with it.
class WinePlatform : public Platform {
public:
    int runMs = 1500;

    std::array<SystemCommand, 5> systemCommands() const override { return {}; }
    Command counters() const override { return Command::shell(QStringLiteral("exit 1")); }
    Command trace(const QString &) const override { return counters(); }
    Command ping(const Settings &, const QString &) const override { return counters(); }
    std::array<IperfRun, 4> iperfRuns(const Settings &s) const override
    {
        const Command run = direct(s.iperf_cesta, {QStringLiteral("work"), QString::number(runMs)});
        return {{{QStringLiteral("UP"), 0.6, run},
                 {QStringLiteral("DOWN"), 0.7, run},
                 {QStringLiteral("BB UP"), 0.8, run},
                 {QStringLiteral("BB DOWN"), 0.9, run}}};
    }
    LatencySeries latencySeries(const Settings &s, const QString &server) const override
    {
        const auto fping = [&](int count) {
            return direct(s.fping_cesta,
                          {server, QStringLiteral("-t"), QStringLiteral("50"), QStringLiteral("-n"),
                           QString::number(count), QStringLiteral("-w"), QStringLiteral("1000"),
                           QStringLiteral("-s"), QStringLiteral("1000")});
        };
        const bool backbone = server == s.iperf_server_bb;
        return {fping(3), fping(backbone ? 400 : 5), 300ms};
    }
    bool carriesPrograms() const override { return true; }
};

struct WineLatency : ::testing::Test {
    test::TempFolder root, carried, pids;
    Settings settings;
    test::RecordingUi ui;
    ProcessRunner runner;
    WinePlatform platform;
    RunState state;
    std::atomic<bool> stopping{false};
    std::unique_ptr<ReportFile> report;
    std::unique_ptr<RunContext> ctx;

    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 1250u) << "needs the code page of a Slovak locale (LANG=sk_SK.UTF-8)";
        const QString work = root.file(QStringLiteral("Správy Žilina"));
        QDir().mkpath(work);
        for (const char *name : {"Fping.exe", "iperf3.exe"})
            ASSERT_TRUE(QFile::copy(test::childProgram(), carried.file(QLatin1String(name))));
        settings = Settings::withPaths(work, QString());
        settings.carried_dir = QDir::toNativeSeparators(carried.path());
        settings.iperf_server = QStringLiteral("127.0.0.1");
        settings.iperf_server_bb = QStringLiteral("127.0.0.2");
        settings.latency_under_load = true;
        report = std::make_unique<ReportFile>(settings.cesta_k_vystupnemu_suboru);
        ctx = std::make_unique<RunContext>(
            RunContext{settings, ui, runner, *report, platform, state, stopping});
        // Every stand-in started notes its pid there.
        qputenv("NT_CHILD_PIDS", QDir::toNativeSeparators(pids.path()).toLocal8Bit());
    }
    void TearDown() override { qunsetenv("NT_CHILD_PIDS"); }

    QList<DWORD> startedPids() const
    {
        QList<DWORD> out;
        for (const QString &name : QDir(pids.path()).entryList(QDir::Files))
            out << name.toULong();
        return out;
    }
    static bool ended(DWORD pid, DWORD waitMs)
    {
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!h)
            return true;
        const bool done = WaitForSingleObject(h, waitMs) == WAIT_OBJECT_0;
        CloseHandle(h);
        return done;
    }
    QByteArray reportBytes() const
    {
        QFile f(settings.cesta_k_vystupnemu_suboru);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(WineLatency, SeriesBesideTheRunsAreRecordedInTheCodePage)
{
    throughputStage(*ctx);

    // The backbone's long series are ended with their runs and keep the echoes they got;
    // how many depends on the timing, and so does their median.
    QStringList status = ui.callsOf({"statusAppend"});
    for (QString &line : status) {
        static const QRegularExpression figure(QStringLiteral("(Iperf BB (UP|DOWN): odozva pri "
                                                              "zaťažení \\+)\\d+( ms)"));
        line.replace(figure, QStringLiteral("\\1N\\3"));
    }
    EXPECT_EQ(status, (QStringList{"statusAppend|Úspešne vykonaný test: Iperfu UP\n",
                                   "statusAppend|Iperf UP: odozva pri zaťažení +2 ms\n",
                                   "statusAppend|Úspešne vykonaný test: Iperfu DOWN\n",
                                   "statusAppend|Iperf DOWN: odozva pri zaťažení +2 ms\n",
                                   "statusAppend|Úspešne vykonaný test: Iperfu BB UP\n",
                                   "statusAppend|Iperf BB UP: odozva pri zaťažení +N ms\n",
                                   "statusAppend|Úspešne vykonaný test: Iperfu BB DOWN\n",
                                   "statusAppend|Iperf BB DOWN: odozva pri zaťažení +N ms\n"}))
        << ui.calls().join(u'\n').toStdString();

    // The headings in code page 1250 (ť 9D, ž 9E, í ED), the program's output as it
    // printed it, CR LF.
    const QByteArray bytes = reportBytes();
    EXPECT_TRUE(bytes.contains("Odozva bez za\x9D"
                               "a\x9E"
                               "enia na 127.0.0.1\r\n\r\n"
                               "Pinging 127.0.0.1 with 1000 bytes of data every 50 ms:\r\n\r\n"
                               "Reply[1] from 127.0.0.1: bytes=1000 time=13.0 ms TTL=57\r\n"))
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("Odozva pri za\x9D"
                               "a\x9E"
                               "en\xED Iperfu DOWN na 127.0.0.1\r\n\r\n"
                               "Pinging 127.0.0.1 with 1000 bytes"));
    // The backbone's long series were ended with their runs: recorded as series, with
    // the echoes they got, and no failure.
    EXPECT_EQ(bytes.count("Chyba pri meran\xED: "), 0);
    EXPECT_EQ(bytes.count("was still running when '"), 0);
    for (const char *label : {"UP", "DOWN"})
        EXPECT_TRUE(bytes.contains(QByteArray("Odozva pri za\x9D"
                                              "a\x9E"
                                              "en\xED Iperfu BB ") +
                                   label +
                                   " na 127.0.0.2\r\n\r\n"
                                   "Pinging 127.0.0.2 with 1000 bytes of data every 50 ms:\r\n\r\n"
                                   "Reply[1] from 127.0.0.2: bytes=1000"))
            << label;
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    const QString text = test::fromCodePage(bytes); // the report file: ANSI
    EXPECT_EQ(text.count(QStringLiteral("Úspešne vykonaný test: Iperfu ")), 4);

    // Every stand-in has ended; Fping.exe went when the last run had, iperf3.exe stays
    // for the closing stage.
    const QList<DWORD> started = startedPids();
    EXPECT_EQ(started.size(), 2 + 4 + 4); // idle series, runs, loaded series
    for (const DWORD pid : started)
        EXPECT_TRUE(ended(pid, 2000)) << pid;
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
    EXPECT_TRUE(QFileInfo::exists(settings.iperf_cesta));
}

TEST_F(WineLatency, AClosingWindowEndsTheRunAndTheSeriesBesideIt)
{
    platform.runMs = 30000;
    // The stage runs on this thread; the close comes from a thread of Qt's own, as the
    // window's does (a thread Qt did not start trips over Qt's per-thread data when it
    // ends on Windows).
    std::atomic<bool> allStarted{false};
    std::chrono::steady_clock::time_point closedAt;
    const std::unique_ptr<QThread> closer(QThread::create([&] {
        // The idle series, the first run and the series beside it.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (startedPids().size() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        allStarted = startedPids().size() == 3;
        std::this_thread::sleep_for(200ms);
        closedAt = std::chrono::steady_clock::now();
        stopping = true;
        runner.stop();
    }));
    closer->start();
    EXPECT_THROW(throughputStage(*ctx), RunStopped);
    const auto stoppedAt = std::chrono::steady_clock::now();
    closer->wait();
    EXPECT_TRUE(allStarted);
    EXPECT_LT(stoppedAt - closedAt, 3s);
    for (const DWORD pid : startedPids())
        EXPECT_TRUE(ended(pid, 2000)) << pid;
}

} // namespace
} // namespace nt
