#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace nt::reader {

// The member list of a lookup rendering: "{'ip': '203.0.113.7'\n 'city': 'Nitra'}".
// Strings are taken back from their quoted form; other values stay as written.
QList<std::pair<QString, QString>> lookupMembers(const QString &rendering, bool *understood);

} // namespace nt::reader
