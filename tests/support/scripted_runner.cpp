#include "support/scripted_runner.h"

namespace nt::test {

CommandResult ScriptedRunner::run(const Command &command)
{
    lines << command.line;
    commands << command;
    if (onRun)
        onRun(command);
    CommandResult r;
    auto it = m_replies.find(command.line);
    if (it == m_replies.end() || it->second.cannotStart) {
        r.status = CommandResult::Status::FailedToStart;
        r.description =
            QStringLiteral("Command '%1' could not be started: no such program.").arg(command.line);
        return r;
    }
    const Reply &reply = it->second;
    r.exitCode = reply.exitCode;
    r.out = reply.out;
    r.err = reply.err;
    if (reply.exitCode == 0) {
        r.status = CommandResult::Status::Success;
    } else {
        r.status = CommandResult::Status::NonZeroExit;
        r.description = QStringLiteral("Command '%1' returned non-zero exit status %2.")
                            .arg(command.line, QString::number(reply.exitCode));
    }
    return r;
}

} // namespace nt::test
