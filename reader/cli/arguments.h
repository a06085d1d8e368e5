#pragma once

#include "reader/cli/cli.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>

namespace nt::reader::cli {

// A set of commands.
using Commands = unsigned;
constexpr Commands commandBit(Command c)
{
    return 1u << unsigned(c);
}
constexpr Commands kAllCommands = (1u << (unsigned(Command::Forget) + 1)) - 1;

// One option of the command line. `uses` names the commands whose work it changes; the
// others refuse it.
struct Option {
    QStringView name;
    bool takesValue;
    Commands uses;
};

// Every option the command line knows.
std::span<const Option> options();
// The commands that read the paths (reports, folders, the mailbox); the others take
// them and ignore them.
constexpr Commands kPathsUsedBy = commandBit(Command::Read) | commandBit(Command::Ingest) |
                                  commandBit(Command::Fetch) | commandBit(Command::Find) |
                                  commandBit(Command::Page) | commandBit(Command::Users);

// "ingest", "hops", "fetch", "fleet", "find", "page", "users", "serve", "prune",
// "forget"; "" for Read.
QString commandName(Command c);

// What a command line asks for: a command to run, the help, or a usage fault (said as
// "network-test-report: <why>" with the hint to --help).
struct Parsed {
    enum Outcome { Run, Help, Usage } outcome = Run;
    Args args;
    QString why;
    int status = 0; // the exit status of Help and Usage
};

// The arguments after the program's name. What needs no file is checked here: the
// options and their values, the outputs that exclude each other, what each command
// cannot do without. A command checks the rest itself, after refusing an output that
// would destroy an input.
Parsed parseArguments(const QStringList &arguments);

// The start time that --since names, as the store compares it with the start times the
// reports hold (the subscriber's PC's local time, as written): a date YYYY-MM-DD as it
// stands; "Nd" the day N whole days before today's date here, from its midnight
// (YYYY-MM-DD: "0d" is today); "Nh" N hours before now, in this machine's local time to
// the second (YYYY-MM-DD HH:MM:SS). Nothing for any other text.
std::optional<QString> sinceStart(const QString &since, const QDateTime &now);
// What --since takes, as its usage fault says.
QString sinceNeeds();

} // namespace nt::reader::cli
