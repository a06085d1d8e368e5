#pragma once

#include "probes/command_runner.h"

#include <atomic>

namespace nt {

// Runs commands as child processes with QProcess. Meant for a thread without an
// event loop: it waits in short slices so that stop() from another thread ends
// the running command within about a tenth of a second.
//
// Windows: a shell command runs as the single command of the interpreter that
// ComSpec names ("/d /s /c"), a direct command starts its program with the native
// argument text; no console window either way. Elsewhere: "/bin/sh -c line", or
// the program with its argument list.
class ProcessRunner : public CommandRunner {
public:
    CommandResult run(const Command &command) override;
    // The second child runs beside the first, each in a process tree of its own.
    BesideResults runBeside(const Command &command, const Command &beside,
                            std::chrono::milliseconds besideStart) override;
    // Kills the running command together with the processes it started; the
    // run() waiting for it, and every later run(), throws RunStopped.
    void stop() override;

private:
    std::atomic<bool> m_stopped{false};
};

} // namespace nt
