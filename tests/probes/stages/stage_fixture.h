#pragma once

#include "app/settings.h"
#include "probes/platform.h"
#include "run/report_file.h"
#include "run/run_context.h"

#include "support/recording_ui.h"
#include "support/scripted_runner.h"
#include "support/temp_folder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace nt::test {

// Windows command lines of our own choosing, so that stage tests do not hang on the
// real profiles. Programs in the working folder are started directly, like the
// Windows profile does; the line is the Windows join of the items.
class TestPlatform : public Platform {
public:
    bool carries = true;

    std::array<SystemCommand, 5> systemCommands() const override;
    Command counters() const override;
    Command trace(const QString &destination) const override;
    Command ping(const Settings &s, const QString &address) const override;
    std::array<IperfRun, 4> iperfRuns(const Settings &s) const override;
    LatencySeries latencySeries(const Settings &s, const QString &server) const override;
    bool carriesPrograms() const override { return carries; }
    // The Windows profile's own: netsh's output is read as on Windows.
    WirelessProbe wireless() const override { return makeWindowsPlatform()->wireless(); }
};

// The five system command lines, in order.
QStringList systemCommandLines();

// Content of the carried programs in the fake carried-files folder.
inline const QByteArray kFpingBytes = QByteArray("MZ fping carried\0\x01\x02\xff\r\n", 23);
inline const QByteArray kIperfBytes = QByteArray("MZ iperf3 carried\0\xfe\r\n\x1a", 23);

// A working folder (optionally a subfolder with an awkward name), a carried-files
// folder with Fping.exe and iperf3.exe, the report file in the working folder, and
// the recording sinks.
struct StageFixture : ::testing::Test {
    TempFolder root;
    TempFolder carried;
    QString workDir;
    Settings settings;
    RecordingUi ui;
    ScriptedRunner runner;
    std::unique_ptr<ReportFile> report;
    TestPlatform platform;
    RunState state;
    std::atomic<bool> stopping{false};
    std::unique_ptr<RunContext> ctx;

    StageFixture() { useWorkingFolder(QString()); }

    // Working folder root/sub (root itself when sub is empty); builds a new context.
    void useWorkingFolder(const QString &sub);

    QByteArray reportBytes() const;
    // The report as it should be after these groups, in this order.
    static QByteArray expectedReport(const QStringList &groups);
    static QByteArray readFile(const QString &path);
    static void writeFile(const QString &path, const QByteArray &bytes);

    QString pingLine(const QString &address) const;
    QString iperfLine(int row) const;
    QString idleSeriesLine(const QString &server) const;
    QString loadedSeriesLine(const QString &server) const;
};

// Description the scripted runner gives a non-zero exit status.
QString exitDescription(const QString &line, int code);
Failure exitFailure(const QString &line, int code, const QString &where);

} // namespace nt::test
