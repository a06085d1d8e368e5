#pragma once

#include <QStringList>

namespace nt::reader {

// A run's key: the SHA-256, in hex, of its lines as written, in UTF-8 joined by line
// feeds, from the first line that is not empty up to (not including) lines[end].
QString runKey(const QStringList &lines, qsizetype end);

} // namespace nt::reader
