// A build without the desk's libraries (cpp-httplib, libsodium: the Windows one). Its
// serve and users say so.

#include "reader/cli/cli.h"
#include "reader/serve/serve.h"

namespace nt::reader {

namespace {

int noDesk(const char *command)
{
    cli::err(QStringLiteral("network-test-report: %1: this build has no desk (serve and users "
                            "are in the Linux build)")
                 .arg(QLatin1StringView(command)));
    return 1;
}

} // namespace

int cli::usersCommand(const Args &)
{
    return noDesk("users");
}

int serve::serveCommand(const cli::Args &)
{
    return noDesk("serve");
}

} // namespace nt::reader
