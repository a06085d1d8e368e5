// What a connection does the same on both engines.

#include "reader/store/database.h"

namespace nt::reader {

bool Database::commit()
{
    return script("COMMIT");
}

void Database::rollback()
{
    const QString kept = m_error; // the failure that made the rollback is what counts
    script("ROLLBACK");
    m_error = kept;
}

} // namespace nt::reader
