#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>

#include <windows.h>

namespace nt::test {

// nt_child.exe, built next to the test programs, as a native path.
inline QString childProgram()
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const QString path = QString::fromWCharArray(self, static_cast<int>(n));
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath() +
                                    QStringLiteral("/nt_child.exe"));
}

// A copy of nt_child.exe in FOLDER (made if missing) under a name with a space.
inline QString childCopyIn(const QString &folder)
{
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/nt child.exe");
    QFile::copy(childProgram(), copy);
    return QDir::toNativeSeparators(copy);
}

inline QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Bytes as Windows itself reads them in a code page: the ANSI one (CP_ACP), the OEM
// one a console writes in (CP_OEMCP).
inline QString fromCodePage(const QByteArray &bytes, UINT codePage = CP_ACP)
{
    if (bytes.isEmpty())
        return {};
    const int n = MultiByteToWideChar(codePage, 0, bytes.constData(),
                                      static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.constData(), static_cast<int>(bytes.size()), wide.data(),
                        n);
    return QString::fromStdWString(wide);
}

} // namespace nt::test
