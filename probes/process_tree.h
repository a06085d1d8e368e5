#pragma once

#include "probes/command_runner.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace nt {

// What the process runner does differently on each platform: how a child is
// started, how it is ended with the processes it started, and how its exit is told.
// One implementation is built per platform: process_tree_windows.cpp (cmd.exe, a job
// object) or process_tree_linux.cpp (/bin/sh, a process group).
class ProcessTree {
public:
    ProcessTree();
    ~ProcessTree();
    ProcessTree(const ProcessTree &) = delete;
    ProcessTree &operator=(const ProcessTree &) = delete;

    // Sets the command's program and arguments, and has the child born into this
    // tree, with no console window; before the start.
    void prepare(QProcess &process, const Command &command);

    // Once the child runs: notes the code page its console writes in (Windows).
    void started(QProcess &process);

    // The child's output as text, in the code page it wrote, every CR LF and every
    // lone CR made one "\n".
    QString decode(const QByteArray &bytes, Command::Output output) const;

    // Ends the child and every process it started.
    void kill(QProcess &process);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

// A non-zero exit code as the record shows it.
QString exitStatusText(int exitCode);

// The description and the exit code of a child that crashed or was killed; the
// exit code QProcess gave is in result.exitCode.
void describeCrash(CommandResult &result, const QString &line);

} // namespace nt
