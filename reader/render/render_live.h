#pragma once

#include "reader/store/live_store.h"
#include "reader/store/personal_data.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace nt::reader {

// What the live desk shows of its own work: how each mailbox's fetch goes, and what
// removing a subscriber's data removed.

// "12 run(s) (their rows: 240 hop, ...), 2 skipped message(s), 3 saved mail file(s)":
// what prune and forget say, and the audit keeps.
QString removedText(const personal::Removed &r);

// The fetch status at the top of the Inbox: nothing while every fetch works; a
// failing mailbox with its reason, since when, the last fetch that worked and the next
// try. Escaped for HTML; the status never holds a login.
QString fetchStatusHtml(const QList<live::FetchStatus> &statuses);

// For admins, below a subscriber's page: the form that removes every run and mail of
// that subscriber (ref: the subscriber's number on the desk; csrf: the session's token).
// The browser asks for a tick first.
QString forgetForm(std::int64_t ref, const QString &csrf);

// The page body after an admin removed a subscriber's data.
QString forgottenHtml(const personal::Removed &r);

} // namespace nt::reader
