// The "hops" command: the routers across all stored runs.

#include "reader/cli/arguments.h"
#include "reader/cli/cli.h"
#include "reader/render/render_hops.h"
#include "reader/store/store.h"

namespace nt::reader::cli {

// Reads hop summaries, loss places and a run count from the store in one query, then prints them
// and, with --html, writes the same data as a page.
int hopsCommand(const Args &a)
{
    if (const int refused = refuseOverwrite(QStringLiteral("--html"), a.html, {a.db}))
        return refused;
    // Without --since the optional holds an empty string; it is nullopt only when sinceStart
    // cannot make a start from the text.
    const std::optional<QString> since =
        a.since.isEmpty() ? QString() : sinceStart(a.since, QDateTime::currentDateTime());
    if (!since)
        return usage(sinceNeeds());
    Store store;
    QList<HopSummary> hops;
    QList<LossPlace> places;
    int runs = 0;
    if (!store.open(a.db, false) || !store.hops(&hops, &places, *since, &runs)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    out(a.json ? hopsJson(hops) : hopsText(hops, places, runs, *since).toUtf8());
    if (!a.html.isEmpty() && !writeFile(a.html, hopsHtml(hops, places, runs, *since)))
        return 1;
    return runs > 0 ? 0 : 1;
}

} // namespace nt::reader::cli
