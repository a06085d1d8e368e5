#pragma once

#include "probes/command_runner.h"
#include "probes/platform.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace nt::bench {

// What the children print.
struct OutputSizes {
    // 0: realistic outputs of Windows commands, Fping and iperf3. Otherwise the
    // first four system commands and the four iperf3 runs each print this many
    // bytes of 80-column lines instead.
    qint64 bigBytes = 0;
};

// A platform whose every command is a real but quick child: it prints a canned
// output from a file in folder (written by the constructor), or a large generated
// one. The trace names three addresses, so the run makes three ping series.
class BenchPlatform : public Platform {
public:
    BenchPlatform(const QString &folder, const OutputSizes &sizes);

    std::array<SystemCommand, 5> systemCommands() const override;
    Command counters() const override;
    Command trace(const QString &destination) const override;
    Command ping(const Settings &s, const QString &address) const override;
    std::array<IperfRun, 4> iperfRuns(const Settings &s) const override;
    // Printed at once, the loaded one beside its run from the run's start.
    LatencySeries latencySeries(const Settings &s, const QString &server) const override;
    bool carriesPrograms() const override { return false; }

    // Bytes the children of one whole run print.
    qint64 bytesPerRun() const;

private:
    Command print(const QString &name) const;
    Command big() const;

    QString m_folder;
    OutputSizes m_sizes;
};

// Wall time that commands spend in the runner: from the start of the child to its
// end, with the process start and the capture. Shared with the benchmark, which
// reads it while the worker runs.
struct ChildClock {
    std::atomic<qint64> nanos{0};
    std::atomic<int> count{0};
};

// Runs every command with a real ProcessRunner and adds its time to clock.
class TimedRunner : public CommandRunner {
public:
    explicit TimedRunner(ChildClock &clock);
    CommandResult run(const Command &command) override;
    BesideResults runBeside(const Command &command, const Command &beside,
                            std::chrono::milliseconds besideStart) override;
    void stop() override;

private:
    ChildClock &m_clock;
    std::unique_ptr<CommandRunner> m_runner;
};

} // namespace nt::bench
