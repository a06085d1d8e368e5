// The "forget" command: every run and saved mail of one subscriber removed, on the
// subscriber's request.

#include "reader/cli/cli.h"
#include "reader/render/render_live.h"
#include "reader/store/personal_data.h"
#include "reader/store/store.h"

namespace nt::reader::cli {

int forgetCommand(const Args &a)
{
    Store store;
    if (!store.open(a.db, false)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    const bool byEmail = !a.email.isEmpty();
    personal::Removed r;
    const bool ok =
        personal::forget(store, byEmail ? personal::Subscriber::Email : personal::Subscriber::Id,
                         byEmail ? a.email : a.subscriberId, &r);
    const QString why = ok                                   ? QString()
                        : store.database().error().isEmpty() ? QStringLiteral("the store failed")
                                                             : store.database().error();
    // The audit says that a subscriber was forgotten and how much went, not who: it would
    // keep what was to be removed.
    const bool audited =
        auditCommand(store, QStringLiteral("forget subscriber"),
                     QStringLiteral("by %1: %2%3")
                         .arg(byEmail ? QStringLiteral("e-mail") : QStringLiteral("subscriber ID"),
                              removedText(r), ok ? QString() : QStringLiteral("; then failed")));
    out(QStringLiteral("forget: removed %1\n").arg(removedText(r)).toUtf8());
    if (ok && r.runs == 0 && r.skipped == 0)
        err(QStringLiteral("forget: the store holds nothing of that subscriber"));
    return afterRemoval(QStringLiteral("forget"), a.db, store, r.filesLeft, why, audited);
}

} // namespace nt::reader::cli
