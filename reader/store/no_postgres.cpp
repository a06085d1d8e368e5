// A build without libpq (the Windows one): the store is SQLite only.

#include "reader/store/database.h"

namespace nt::reader {

bool postgresAvailable()
{
    return false;
}

std::unique_ptr<Database> openPostgres(const QString &, QString *error)
{
    *error = QStringLiteral("this build of network-test-report cannot reach PostgreSQL");
    return nullptr;
}

} // namespace nt::reader
