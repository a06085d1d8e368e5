#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace nt::test {

// A fresh folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() : m_dir(pattern()) {}
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &bytes) const;

private:
    static QString pattern()
    {
#ifdef _WIN32
        return QDir::tempPath() + QStringLiteral("/nt-test-XXXXXX");
#else
        return QStringLiteral("/tmp/nt-test-XXXXXX");
#endif
    }

    QTemporaryDir m_dir;
};

} // namespace nt::test
