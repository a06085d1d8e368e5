#include "probes/command_runner.h"

namespace nt {

Failure CommandResult::failure(const QString &where) const
{
    switch (status) {
    case Status::NonZeroExit:
        return Failure{QStringLiteral("CalledProcessError"), description, where};
    case Status::TimedOut:
        return Failure{QStringLiteral("TimeoutExpired"), description, where};
    case Status::NotStarted:
        return Failure{QStringLiteral("NotStarted"), description, where};
    case Status::EndedWithCommand:
        return Failure{QStringLiteral("EndedWithCommand"), description, where};
    default:
        return Failure{QStringLiteral("FailedToStart"), description, where};
    }
}

} // namespace nt
