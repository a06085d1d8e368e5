#pragma once

#include <QString>
#include <QStringList>

namespace nt {

// Joins an argument list into one Windows command line so that a program using the
// usual C runtime parsing gets the same list back: items separated by one space; an
// item holding a space or a tab, or an empty one, in double quotes; backslashes
// doubled only where they precede a quote (written as \") or the closing quote.
QString joinWindowsArguments(const QStringList &arguments);

// True if cmd.exe would give a character of the text a meaning of its own
// (& | < > ^ ( ) % ! or a double quote), so the text must never reach cmd.exe.
bool hasCmdMetacharacters(const QString &text);

} // namespace nt
