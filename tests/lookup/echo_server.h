#pragma once

#include "support/loopback.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace nt::test {

// The HTTPS echo stand-in on a free loopback port, for one test. Stopped by the
// destructor; it also ends by itself after a minute.
class EchoServer {
public:
    // cert: "server" (trusted, localhost), "wronghost" or "untrusted".
    explicit EchoServer(const QString &mode, const QString &cert = QStringLiteral("server"));
    ~EchoServer();
    EchoServer(const EchoServer &) = delete;
    EchoServer &operator=(const EchoServer &) = delete;

    bool running() const { return m_port > 0; }
    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/json")) const;

    // The folder of the stand-ins' certificates, made on first use; ca.pem trusts
    // "server" and "wronghost".
    static QString certDir();
    static QString caBundle() { return certDir() + QStringLiteral("/ca.pem"); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace nt::test
