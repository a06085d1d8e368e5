#include "probes/carried_files.h"

#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nt {

namespace {

Failure osError(const QString &description, const QString &where)
{
    return Failure{QStringLiteral("OSError"), description, where};
}

} // namespace

std::optional<Failure> writeCarriedProgram(const Settings &s, const QString &fileName,
                                           const QString &target, const QString &where)
{
    if (s.carried_dir.isEmpty())
        return osError(QStringLiteral("No carried-files folder holds %1").arg(fileName), where);
    const QString source = QDir::toNativeSeparators(QDir(s.carried_dir).absoluteFilePath(fileName));

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return osError(QStringLiteral("Cannot read '%1': %2").arg(source, in.errorString()), where);
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return osError(QStringLiteral("Cannot read '%1': %2").arg(source, in.errorString()), where);

    // Written in place rather than through a temporary file and a rename: the
    // content is replaced whole either way, and an existing file keeps its identity.
    QFile out(target);
    const auto cannotWrite = [&] {
        return osError(QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString()),
                       where);
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return cannotWrite();
    if (out.write(bytes) != bytes.size() || !out.flush())
        return cannotWrite();
    out.close();
    if (out.error() != QFileDevice::NoError)
        return cannotWrite();
    return std::nullopt;
}

std::optional<Failure> removeIfPresent(const QString &path, const QString &where)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QFile file(path);
    if (file.remove())
        return std::nullopt;
    return osError(QStringLiteral("Cannot remove '%1': %2").arg(path, file.errorString()), where);
}

} // namespace nt
