#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace nt::test {

// A fresh folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() : m_dir(QStringLiteral("/tmp/nt-test-XXXXXX")) {}
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

} // namespace nt::test
