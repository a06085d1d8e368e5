/*
 * Hands a mail message to a Python script for parsing, and diverts file descriptor 2 into a
 * temporary file while a capture runs. parseMail returns trouble as an object with an "error" key,
 * so callers looking for "tree" find nothing. A capture starts in the constructor and ends at the
 * first text() call or in the destructor, whichever comes first; later calls return the text
 * already collected.
 */
#include "mail_test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace nt::test {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString sourcePath(const char *relative)
{
    return QStringLiteral(NT_TEST_SOURCE_DIR "/") + QString::fromUtf8(relative);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QJsonObject parseMail(const QByteArray &message)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("message.eml"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(message) != message.size())
        return {{QStringLiteral("error"), QStringLiteral("cannot write the message")}};
    // Writes out what QFile still buffers; the child process would otherwise read a truncated
    // message.
    f.close();

    QProcess p;
    p.start(kPython, {sourcePath("tests/delivery/parse_mail.py"), file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {{QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError())}};
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    return doc.object();
}

StderrCapture::StderrCapture()
{
    // Text buffered before the capture must go to the old stderr, not into the file.
    std::fflush(stderr);
    m_saved = ::dup(2);
    const QByteArray path = m_dir.filePath(QStringLiteral("stderr")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 2);
        ::close(fd);
    }
}

StderrCapture::~StderrCapture()
{
    text();
}

QByteArray StderrCapture::text()
{
    if (!m_done) {
        m_done = true;
        // Flushed while descriptor 2 still points at the file, so buffered output is part of the
        // captured text.
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);
            ::close(m_saved);
        }
        m_text = readFile(m_dir.filePath(QStringLiteral("stderr")));
    }
    return m_text;
}

} // namespace nt::test
