#pragma once

#include "reader/store/desk_store.h"

#include <QList>
#include <QString>

namespace nt::reader {

// The body of the desk's login page: the form, its name field holding `user`.
QString deskLoginBody(const QString &user);

// The body of the audit page: its entries as given (newest first).
QString deskAuditBody(const QList<desk::AuditEntry> &entries, int limit);

// The body of a page that only says why it is not shown (no such page, not allowed).
QString deskRefusalBody(const QString &heading, const QString &why);

} // namespace nt::reader
