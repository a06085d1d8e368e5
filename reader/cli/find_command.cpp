// The "find" command: one subscriber's runs, found by whatever the desk was told.

#include "reader/cli/cli.h"
#include "reader/render/render_find.h"
#include "reader/store/store.h"

namespace nt::reader::cli {

int findCommand(const Args &a)
{
    Store store;
    QList<SubscriberHistory> found;
    bool more = false;
    // A failed open skips the search, and both failures are explained by the store's own error
    // text.
    if (!store.open(a.db, false) || !store.find(a.paths[0], &found, Store::kFindLimit, &more)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    // If both flags are set, JSON wins over CSV.
    out(a.json ? findJson(found) : a.csv ? findCsv(found) : findText(found).toUtf8());
    int runs = 0;
    for (const SubscriberHistory &h : found)
        runs += int(h.runs.size());
    err(QStringLiteral("%1 subscriber(s), %2 run(s) found%3")
            .arg(found.size())
            .arg(runs)
            .arg(more ? QStringLiteral("; more subscribers match: the first %1 are shown, give "
                                       "more of what you were told")
                            .arg(Store::kFindLimit)
                      : QString()));
    // The status follows the runs, not the subscribers: two subscribers with 3 and 4 runs make 7
    // and status 0, while no runs at all give 1, as an error does.
    return runs > 0 ? 0 : 1;
}

} // namespace nt::reader::cli
