#pragma once

#include <QString>

namespace nt::reader {

// What more than one rendering writes alike.

// One CSV text cell, quoted where needed; a text a spreadsheet would take for a formula
// gets a leading apostrophe. The fleet's CSV writes its cells as the runs' CSV does.
QString csvText(const QString &s);

// The hop before a place where loss starts, as the hops and fleet tables name it: the
// last hop without loss, or why there is none.
QString cleanSideText(const QString &cleanAddress, bool fromPc);

} // namespace nt::reader
