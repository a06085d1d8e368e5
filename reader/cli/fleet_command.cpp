// The "fleet" command: the morning look across the stored runs.

#include "reader/cli/arguments.h"
#include "reader/cli/cli.h"
#include "reader/render/render_fleet.h"
#include "reader/store/store.h"

namespace nt::reader::cli {

int fleetCommand(const Args &a)
{
    // Comes before the store is opened, so a page path that would overwrite the database is
    // refused while the database is untouched.
    if (const int refused = refuseOverwrite(QStringLiteral("--html"), a.html, {a.db}))
        return refused;
    // Without --since the optional holds an empty string, which is not the same as holding
    // nothing: only a text that sinceStart cannot read ends in the usage fault.
    const std::optional<QString> since =
        a.since.isEmpty() ? QString() : sinceStart(a.since, QDateTime::currentDateTime());
    if (!since)
        return usage(sinceNeeds());
    Store store;
    Fleet fleet;
    if (!store.open(a.db, false) || !store.fleet(*since, &fleet)) {
        err(QStringLiteral("%1: error: %2").arg(Store::shownTarget(a.db), store.error()));
        return 1;
    }
    out(a.json ? fleetJson(fleet) : a.csv ? fleetCsv(fleet) : fleetText(fleet).toUtf8());
    // The tables are already on standard output when the page fails to be written; the status is
    // then 1 all the same.
    if (!a.html.isEmpty() && !writeFile(a.html, fleetHtml(fleet)))
        return 1;
    return fleet.runs > 0 ? 0 : 1;
}

} // namespace nt::reader::cli
