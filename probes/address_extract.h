#pragma once

#include <QString>
#include <QStringList>

namespace nt {

// Every dotted quad of a trace output, as written, in order: scanning from the
// start, the leftmost run of digits "." digits "." digits "." digits, each run as
// long as it goes, then on right behind it. Duplicates stay; there is no range test.
// Only ASCII 0-9 count as digits, so an entry holds nothing but digits and dots and
// can go on a command line as it is.
QStringList extractAddresses(const QString &traceOutput);

} // namespace nt
