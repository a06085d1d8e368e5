#include "echo_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nt::test {

QString EchoServer::certDir()
{
    static const QString dir = [] {
        const QString d = QStringLiteral(NT_TEST_BINARY_DIR "/tests/lookup/certs");
        // The script takes a lock, so tests running in parallel share one set.
        QProcess::execute(
            QStringLiteral("bash"),
            {QStringLiteral(NT_TEST_SOURCE_DIR "/scripts/standins/make_certs.sh"), d});
        return d;
    }();
    return dir;
}

EchoServer::EchoServer(const QString &mode, const QString &cert)
{
    const QString certs = certDir();
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(NT_TEST_SOURCE_DIR "/scripts/standins/https_echo.py"),
                     QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
                     certs + QLatin1Char('/') + cert + QStringLiteral(".pem"),
                     QStringLiteral("--key"),
                     certs + QLatin1Char('/') + cert + QStringLiteral(".key"),
                     QStringLiteral("--ready-file"), ready, QStringLiteral("--lifetime"),
                     QStringLiteral("60"), QStringLiteral("--mode"), mode});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("stand-in did not start: ") + m_process.errorString();
        return;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QFile f(ready);
        if (f.open(QIODevice::ReadOnly)) {
            m_port = f.readAll().trimmed().toInt();
            if (m_port > 0)
                return;
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("stand-in ended before it was ready");
            return;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("stand-in not ready within 20 s");
}

EchoServer::~EchoServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString EchoServer::url(const QString &path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(m_port).arg(path);
}

} // namespace nt::test
