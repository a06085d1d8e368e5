#pragma once

#include <QString>

namespace nt {

// The folder the program works in and writes its report to: the folder it was
// started from, except when that is the program's own folder (a Start-menu entry, or
// a double click on the installed program). The program's folder belongs to the
// installation, which a subscriber may not write to and which is shared by every user
// of the PC; the report then goes into the starting user's own documents folder,
// "Network TEST" there, made when missing. Should that folder not be possible, the
// folder started from is kept.
QString workingFolderAtStart(const QString &current, const QString &programFolder,
                             const QString &documents);

} // namespace nt
