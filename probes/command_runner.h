#pragma once

#include "run/failure.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace nt {

// One command for the runner. Normally a line for the command interpreter. A
// command that starts one of our own programs by a path in the working folder can
// instead name the program directly, so that no interpreter reads the path.
struct Command {
    QString line;            // as run by the interpreter; named in failure descriptions
    QString program;         // non-empty: start this program without an interpreter
    QString nativeArguments; // Windows, direct start: the rest of the line, verbatim
    QStringList arguments;   // elsewhere, direct start: the argument list
    QStringList pathFront;   // folders put in front of PATH for the child
    // How the child writes its output. Console: a Windows console program, which
    // writes to a pipe in its console's output code page (the OEM one, 852 on a Slovak
    // PC), not the ANSI one; elsewhere the locale's charset. Utf8: a Cygwin program
    // (the carried iperf3.exe), which writes UTF-8 on every system.
    enum class Output { Console, Utf8 };
    Output output = Output::Console;
    // Zero: wait as long as the command runs. Otherwise a command still running this
    // long after its start is ended, with everything it started, and fails.
    std::chrono::milliseconds timeLimit{0};

    static Command shell(const QString &line)
    {
        Command c;
        c.line = line;
        return c;
    }
};

struct CommandResult {
    // NotStarted and EndedWithCommand: a command run beside another one (runBeside)
    // that was never started, or was still running when the other one ended.
    enum class Status {
        Success,
        NonZeroExit,
        FailedToStart,
        TimedOut,
        NotStarted,
        EndedWithCommand
    };
    Status status = Status::FailedToStart;
    int exitCode = -1;
    QString out;         // standard output, line ends made "\n"
    QString err;         // standard error, line ends made "\n"
    QString description; // failures: names the command line and what went wrong

    bool ok() const { return status == Status::Success; }
    Failure failure(const QString &where) const;
};

// What runBeside gives: the command's result and that of the one beside it.
struct BesideResults {
    CommandResult command;
    CommandResult beside;
};

// Runs a command to its end, or to its time limit if it has one, and captures both
// outputs in full. stop() ends a running child and makes run() throw RunStopped.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const Command &command) = 0;
    // Runs command as run() does and a second command beside it, started besideStart
    // after it unless command has ended by then. The second one is ended, with
    // everything it started, when command ends; stop() ends both.
    virtual BesideResults runBeside(const Command &command, const Command &beside,
                                    std::chrono::milliseconds besideStart) = 0;
    virtual void stop() = 0;
};

} // namespace nt
