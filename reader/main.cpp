// network-test-report: reads its arguments and hands the work to
// the command they name; everything it prints is made in the reader's layers.

#include "reader/cli/arguments.h"
#include "reader/cli/cli.h"
#include "reader/cli/help.h"
#include "reader/serve/serve.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

using namespace nt::reader;
using namespace nt::reader::cli;

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // The C runtime would turn every "\n" into "\r\n", and the CSV's "\r\n" into
    // "\r\r\n": the bytes go out as made, the same as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    const Parsed parsed = parseArguments(app.arguments().mid(1));
    switch (parsed.outcome) {
    case Parsed::Help:
        out(helpText().toUtf8());
        return parsed.status;
    case Parsed::Usage:
        usage(parsed.why);
        return parsed.status;
    case Parsed::Run:
        break;
    }
    const Args &a = parsed.args;
    switch (a.command) {
    case Command::Read:
        return readCommand(a);
    case Command::Ingest:
        return ingestCommand(a);
    case Command::Hops:
        return hopsCommand(a);
    case Command::Fetch:
        return fetchCommand(a);
    case Command::Fleet:
        return fleetCommand(a);
    case Command::Find:
        return findCommand(a);
    case Command::Page:
        return pageCommand(a);
    case Command::Users:
        return usersCommand(a);
    case Command::Serve:
        return serve::serveCommand(a);
    case Command::Prune:
        return pruneCommand(a);
    case Command::Forget:
        return forgetCommand(a);
    }
    return 2;
}
