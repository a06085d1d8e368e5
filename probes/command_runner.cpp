#include "probes/command_runner.h"

namespace nt {

Failure CommandResult::failure(const QString &where) const
{
    const QString kind = status == Status::NonZeroExit ? QStringLiteral("CalledProcessError")
                                                       : QStringLiteral("FailedToStart");
    return Failure{kind, description, where};
}

} // namespace nt
