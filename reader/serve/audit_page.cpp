// The audit for admins: who logged in, who opened or changed what, newest first.

#include "reader/render/desk_account_pages.h"
#include "reader/serve/frame.h"
#include "reader/serve/pages.h"
#include "reader/store/desk_store.h"

namespace nt::reader::serve {

DeskReply auditPage(Store &store, const DeskRequest &request)
{
    constexpr int kShown = 500;
    QList<desk::AuditEntry> entries;
    if (!desk::auditEntries(store, kShown, &entries))
        return refusal(store, request, 503, QStringLiteral("The audit cannot be read now."));
    return pageReply(frameFor(store, request, QStringLiteral("audit")), QStringLiteral("Audit"),
                     deskAuditBody(entries, kShown));
}

} // namespace nt::reader::serve
