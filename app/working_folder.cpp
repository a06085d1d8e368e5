#include "app/working_folder.h"

#include <QDir>
#include <QFileInfo>

namespace nt {

QString workingFolderAtStart(const QString &current, const QString &programFolder,
                             const QString &documents)
{
    // Compared as the file system sees them: case, separators, "..", links.
    if (programFolder.isEmpty() || QFileInfo(current) != QFileInfo(programFolder) ||
        documents.isEmpty())
        return current;
    const QString reports = QDir(documents).absoluteFilePath(QStringLiteral("Network TEST"));
    if (!QDir().mkpath(reports))
        return current;
    return reports;
}

} // namespace nt
