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
bool subscriberOf(Store &store, const DeskRequest &request, SubscriberHistory *h,
                  QList<Neighbourhood> *around, int *status);
// ?day=YYYY-MM-DD, today when none is given; *day as shown.
bool fleetOf(Store &store, const DeskRequest &request, Fleet *fleet, QString *day, int *status);
// /run/KEY (a key or its unique beginning); *why says what is wrong when not 500.
bool storedRunOf(Store &store, const DeskRequest &request, StoredRun *stored, int *status,
                 QString *why);
// The run read again as the page command reads it, with its marks; audited.
// *subscriber: the run's subscriber's page.
bool runOf(Store &store, const DeskRequest &request, StoredRun *stored, Run *run,
           QList<Message> *messages, QList<RunMark> *marks, SubscriberRef *subscriber, int *status,
           QString *why);

} // namespace nt::reader::serve
