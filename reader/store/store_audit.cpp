// The desk's audit: who logged in or failed, who opened or changed what.

#include "reader/store/desk_store.h"
#include "reader/store/store.h"

namespace nt::reader::desk {

bool addAudit(Store &store, const AuditEntry &e)
{
    return store.database().run(
        "INSERT INTO audit (at, account, action, object, client) VALUES (?, ?, ?, ?, ?)",
        {e.at, e.account, e.action, e.object, e.client});
}

bool auditEntries(Store &store, int limit, QList<AuditEntry> *out)
{
    out->clear();
    return store.database().run(
        "SELECT at, account, action, object, client FROM audit ORDER BY audit_id DESC LIMIT ?",
        {std::int64_t(limit)}, [&](const SqlRow &r) {
            out->append({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)});
        });
}

} // namespace nt::reader::desk
