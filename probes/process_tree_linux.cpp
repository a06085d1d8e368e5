#include "probes/process_tree.h"

#include "probes/text_decode.h"

#include <signal.h>
#include <unistd.h>

namespace nt {

// The child leads a process group of its own, so that stopping also ends the
// programs a shell started. No handles to keep.
struct ProcessTree::Handles {};

ProcessTree::ProcessTree() = default;
ProcessTree::~ProcessTree() = default;

void ProcessTree::prepare(QProcess &process, const Command &command)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    if (command.program.isEmpty()) {
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), command.line});
    } else {
        process.setProgram(command.program);
        process.setArguments(command.arguments);
    }
}

void ProcessTree::started(QProcess &) {}

// The locale's charset, whatever wrote it: UTF-8 here, for console and Cygwin-style
// programs alike.
QString ProcessTree::decode(const QByteArray &bytes, Command::Output) const
{
    return decodeCommandOutput(bytes);
}

void ProcessTree::kill(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
}

QString exitStatusText(int exitCode)
{
    return QString::number(exitCode);
}

void describeCrash(CommandResult &result, const QString &line)
{
    // The exit code of a killed child is the signal's number.
    result.description = QStringLiteral("Command '%1' was terminated by signal %2.")
                             .arg(line, QString::number(result.exitCode));
    result.exitCode = -result.exitCode;
}

} // namespace nt
