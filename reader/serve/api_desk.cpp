// The desk's API (docs/desk-api.md): the pages' data as JSON, under the same access
// rules, for a ticketing or CRM system.

#include "reader/render/render_desk.h"
#include "reader/render/render_fleet.h"
#include "reader/serve/pages.h"
#include "reader/serve/pages_common.h"

namespace nt::reader::serve {

// Answers the API's search, subscriber, run and fleet calls. Each handler lets a lookup function
// read the request and the store, then either turns the result into JSON with a render function or
// passes the failure to refusal, which words it as JSON for paths under /api/.
DeskReply apiSearch(Store &store, const DeskRequest &request)
{
    QString text;
    QList<SubscriberHistory> found;
    bool more = false;
    if (!searched(store, request, &text, &found, &more))
        return refusal(store, request, 500, store.error());
    return jsonReply(searchJson(found, more));
}

DeskReply apiSubscriber(Store &store, const DeskRequest &request)
{
    SubscriberLookup found;
    // The lookup chooses the status; here it only selects the words, a fixed sentence for 404 and
    // the store's own error otherwise.
    if (!subscriberOf(store, request, &found))
        return refusal(store, request, found.status,
                       found.status == 404 ? QStringLiteral("no stored run has that number")
                                           : store.error());
    return jsonReply(subscriberJson(found.history, found.around));
}

DeskReply apiRun(Store &store, const DeskRequest &request)
{
    RunLookup found;
    if (!runOf(store, request, &found))
        return refusal(store, request, found.status, found.why);
    return jsonReply(runJson(found.run, found.stored, found.subscriber, found.marks));
}

DeskReply apiFleet(Store &store, const DeskRequest &request)
{
    FleetLookup found;
    if (!fleetOf(store, request, &found))
        return refusal(store, request, found.status,
                       found.status == 400 ? QStringLiteral("the day is written YYYY-MM-DD")
                                           : store.error());
    DeskReply r = jsonReply(fleetJson(found.fleet)); // JSON Lines, as fleet --json prints them
    // Replaces the application/json set by jsonReply: the body is one JSON value per line, not a
    // single document.
    r.contentType = "application/x-ndjson";
    return r;
}

} // namespace nt::reader::serve
