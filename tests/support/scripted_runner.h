#pragma once

#include "probes/command_runner.h"

#include <QStringList>

#include <functional>
#include <map>

namespace nt::test {

// A command runner that answers from a script instead of starting programs: for
// Windows command lines that cannot run here. Unscripted lines fail to start.
class ScriptedRunner : public CommandRunner {
public:
    struct Reply {
        int exitCode = 0;
        QString out;
        QString err;
        bool cannotStart = false;
        // Run beside another command: how its run went; out and err are what it
        // printed until it was ended.
        CommandResult::Status beside = CommandResult::Status::Success;
        // A command that ends at once (refused): what runs beside it never starts.
        bool endsAtOnce = false;
    };

    // The reply for a command line; the latest script for a line wins.
    void script(const QString &line, Reply reply) { m_replies[line] = std::move(reply); }
    // Called before each reply, e.g. to look at files the stage wrote.
    std::function<void(const Command &)> onRun;

    CommandResult run(const Command &command) override;
    // The command's reply, then the one beside it (both in lines and commands).
    BesideResults runBeside(const Command &command, const Command &beside,
                            std::chrono::milliseconds besideStart) override;
    void stop() override {}

    // Every command line run so far, in order.
    QStringList lines;
    QList<Command> commands;
    // Each runBeside: its command line, the line beside it and the start asked for.
    QStringList besideRuns;

private:
    std::map<QString, Reply> m_replies;
};

} // namespace nt::test
