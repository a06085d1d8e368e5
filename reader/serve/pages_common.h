#pragma once

#include "reader/model/message.h"
#include "reader/serve/desk.h"
#include "reader/serve/frame.h"
#include "reader/store/store.h"

#include <QString>

namespace nt::reader::serve {

// What the page and API handlers (pages_*.cpp, api_*.cpp) share beside frame.h: the
// request's values and the lookups a page and its API answer both make.

inline QString queryValue(const DeskRequest &request, const QString &name)
{
    return request.query.value(name);
}

// The search box's text as searched: at most this long (a longer one is cut, and said).
inline constexpr int kSearchLength = 200;

// Each false with *status (400, 404 or 500) when there is nothing to show; the store's
// error for 500. Each writes to the audit what the agent opened (500 when that fails).
// The search (?q=), audited when it found anyone.
// *router (when given): the text, when runs crossed it as a router's address.
bool searched(Store &store, const DeskRequest &request, QString *text,
              QList<SubscriberHistory> *found, bool *more, QString *router = nullptr);
// /subscriber/REF with the neighbours, audited.
struct SubscriberLookup {
    SubscriberHistory history;
    QList<Neighbourhood> around;
    int status = 0;
};
bool subscriberOf(Store &store, const DeskRequest &request, SubscriberLookup *found);
// ?day=YYYY-MM-DD, today when none is given; day as shown.
struct FleetLookup {
    Fleet fleet;
    QString day;
    int status = 0;
};
bool fleetOf(Store &store, const DeskRequest &request, FleetLookup *found);
// A run a desk's address names, as far as its lookup went; when there is nothing to
// show, status and why (what the refusal says).
struct RunLookup {
    StoredRun stored;
    Run run;
    QList<Message> messages;
    QList<RunMark> marks;
    SubscriberRef subscriber = 0; // the run's subscriber's page
    int status = 0;
    QString why;
};
// /run/KEY (a key or its unique beginning): found->stored.
bool storedRunOf(Store &store, const DeskRequest &request, RunLookup *found);
// The same, and the run read again as the page command reads it, with its marks and
// its subscriber; audited.
bool runOf(Store &store, const DeskRequest &request, RunLookup *found);

} // namespace nt::reader::serve
