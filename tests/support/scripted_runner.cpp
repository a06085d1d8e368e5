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

BesideResults ScriptedRunner::runBeside(const Command &command, const Command &beside,
                                        std::chrono::milliseconds besideStart)
{
    besideRuns << command.line + QStringLiteral(" | ") + beside.line + QStringLiteral(" | ") +
                      QString::number(besideStart.count()) + QStringLiteral(" ms");
    BesideResults results;
    results.command = run(command);
    const auto it = m_replies.find(beside.line);
    const auto main = m_replies.find(command.line);
    const bool mainAtOnce = main != m_replies.end() && main->second.endsAtOnce;
    const CommandResult::Status how = mainAtOnce              ? CommandResult::Status::NotStarted
                                      : it == m_replies.end() ? CommandResult::Status::Success
                                                              : it->second.beside;
    if (how == CommandResult::Status::NotStarted) {
        results.beside.status = how;
        results.beside.description =
            QStringLiteral("Command '%1' was not started: '%2' had ended before its start.")
                .arg(beside.line, command.line);
        return results;
    }
    results.beside = run(beside);
    if (how == CommandResult::Status::EndedWithCommand) {
        results.beside.status = how;
        results.beside.exitCode = -1;
        results.beside.description =
            QStringLiteral("Command '%1' was still running when '%2' ended, and was ended with it.")
                .arg(beside.line, command.line);
    }
    return results;
}

} // namespace nt::test
