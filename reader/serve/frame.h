#pragma once

#include "reader/render/desk_frame.h"
#include "reader/serve/desk.h"

#include <QString>

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

// What every handler answers with.

// The frame of a page for the request's account: its name, role, CSRF token, the open
// alerts; `current` is the page's place in the navigation (inbox, search, fleet, ...).
DeskFrame frameFor(Store &store, const DeskRequest &request, const QString &current);
// A whole page in its frame.
DeskReply pageReply(const DeskFrame &frame, const QString &title, const QString &body,
                    int status = 200);
// JSON as made by render/.
DeskReply jsonReply(const QByteArray &json, int status = 200);
// 303 to a place of this desk (a path, with its query).
DeskReply redirectTo(const QByteArray &location);
// A refusal or a failure said plainly: a page in the frame, or {"error": why} on an /api/
// route. Nothing of the request's data in it.
DeskReply refusal(Store &store, const DeskRequest &request, int status, const QString &why);

// Writes to the audit who did what to which object (a subscriber, a run, an account),
// from which client, now. False when the store refused it (the handler should refuse).
bool audit(Store &store, const DeskRequest &request, const QString &action,
           const QString &object = {});

} // namespace nt::reader::serve
