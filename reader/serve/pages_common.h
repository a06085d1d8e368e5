#pragma once

#include "reader/model/message.h"
#include "reader/render/desk_frame.h"
#include "reader/serve/desk.h"
#include "reader/store/store.h"

#include <QByteArray>
#include <QString>

namespace nt::reader::serve {

// What the page and API handlers (pages_*.cpp, api_*.cpp) share: the frame of the
// request's session, replies of each kind, and the audit of what an agent opened.

DeskFrame frameOf(const DeskRequest &request, const QString &current, const QString &search = {});
DeskReply pageReply(const DeskFrame &frame, const QString &title, const QString &body,
                    int status = 200);
// A page that says what was not found or what was wrong with the request.
DeskReply problemPage(const DeskRequest &request, int status, const QString &text);
DeskReply jsonReply(const QByteArray &json, int status = 200);
DeskReply jsonProblem(int status, const QString &text);
DeskReply redirect(const QByteArray &location);

// The request's query value, or empty.
QString queryValue(const DeskRequest &request, const QString &name);

// The search box's text as searched: at most this long (a longer one is cut, and said).
inline constexpr int kSearchLength = 200;

// Records that the agent opened a subscriber's data (what: "subscriber", "run",
// "search", "router", "mark"; subject: the subscriber's or run's opaque id, never a
// person's details).
void audit(Store &store, const DeskRequest &request, const QString &what, const QString &subject);

// What a page and its API answer both look up, from the request. Each false with
// *status (400, 404 or 500) when there is nothing to show; the store's error for 500.
// The search (?q=), audited when it found anyone.
bool searched(Store &store, const DeskRequest &request, QString *text,
              QList<SubscriberHistory> *found, bool *more);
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
