// The "prune" command: the runs older than --keep-days removed, with every row and
// saved mail made of them.

#include "reader/cli/cli.h"
#include "reader/render/render_live.h"
#include "reader/store/personal_data.h"
#include "reader/store/store.h"

namespace nt::reader::cli {

// Turns --keep-days into a cutoff, removes older runs in batches, and reports what went. A failure
// does not return early: the removals made before it are still audited and printed, and
// afterRemoval gets the reason together with any files left.
int pruneCommand(const Args &a)
{
    Store store;
    if (!store.open(a.db, false)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    const personal::Cutoff cutoff = personal::cutoffFor(QDateTime::currentDateTime(), a.keepDays);
    personal::Removed r;
    const bool shown = errIsTerminal();
    const bool ok = personal::prune(
        store, cutoff.runs, cutoff.skipped, &r, [&](const personal::Removed &sofar) {
            // Progress is shown only on a terminal, which keeps redirected logs free of it.
            if (shown)
                err(QStringLiteral("prune: %1 run(s) removed so far").arg(sofar.runs));
        });
    // An empty why stands for success, so a failure without a database error text gets a general
    // one.
    const QString why = ok                                   ? QString()
                        : store.database().error().isEmpty() ? QStringLiteral("the store failed")
                                                             : store.database().error();
    const QString said =
        QStringLiteral("runs that started before %1: %2").arg(cutoff.runs, removedText(r));
    const bool audited = auditCommand(store, QStringLiteral("prune"),
                                      said + (ok ? QString() : QStringLiteral("; then failed")));
    out((QStringLiteral("prune: removed %1 in %2 batch(es), the longest %3 ms\n")
             .arg(said)
             .arg(r.batches)
             .arg(r.longestBatchMs))
            .toUtf8());
    // Without a start time a run cannot be compared with the cutoff, so it is counted and kept.
    if (r.undated > 0)
        err(QStringLiteral("prune: %1 run(s) without a start time are kept: forget removes "
                           "them by subscriber")
                .arg(r.undated));
    return afterRemoval(QStringLiteral("prune"), a.db, store, r.filesLeft, why, audited);
}

} // namespace nt::reader::cli
