#pragma once

#include "support/loopback.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace nt::test {

// Certificates of the loopback stand-ins (scripts/standins/make_certs.sh), made once
// in the build tree: ca.pem trusts "server" and "wronghost"; "untrusted" is
// self-signed.
QString standInCerts();

// Whether a TCP socket listens on address:port (read from /proc, so that no
// stand-in sees a stray connection).
bool listening(const QString &address, int port);

// One loopback stand-in server process for one test. It is stopped (and waited for)
// when this object goes, and ends with the test process also when that ends without
// unwinding (a time-out, or a close that gives up waiting for its threads).
class StandIn {
public:
    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    bool ok() const { return m_port > 0; }
    QString error() const { return m_error; }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

protected:
    StandIn() = default;
    // Starts the server and waits until readyPort() gives the port it listens on.
    void start(const QString &program, const QStringList &args,
               const std::function<int()> &readyPort);
    // A script of scripts/standins/ with one of the certificates, on `port` (0 picks
    // a free one); ready once it has written its port to the ready file.
    void startScript(const QString &script, const QString &cert, int port, const QStringList &args);
    // A private folder for what the stand-in stores.
    QString folder(const QString &name) const { return m_dir.filePath(name); }

    QProcess m_process;
    int m_port = 0;
    QString m_error;

private:
    QTemporaryDir m_dir;
};

// The HTTPS address echo (scripts/standins/https_echo.py) in one mode.
class EchoServer : public StandIn {
public:
    // cert: "server" (trusted, localhost), "wronghost" or "untrusted".
    explicit EchoServer(const QString &mode, const QString &cert = QStringLiteral("server"));
    QString url(const QString &path = QStringLiteral("/json")) const;
    static QString caBundle() { return standInCerts() + QStringLiteral("/ca.pem"); }
};

// The mail server with implicit TLS and login (scripts/standins/smtp_server.py).
class SmtpStandIn : public StandIn {
public:
    static constexpr const char *kUser = "sandbox-user";
    static constexpr const char *kPassword = "Tajne-Heslo-7f3Q";

    // user: the one login the server accepts, with kPassword.
    explicit SmtpStandIn(const QString &mode, const QString &cert = QStringLiteral("server"),
                         int port = 0, const QString &user = QString::fromLatin1(kUser));
    // The messages stored so far: 1.eml, 2.eml, ... with their envelopes.
    int storedCount() const;
    QByteArray stored(int n) const;
    QJsonObject envelope(int n) const;
};

// An iperf3 server bound to one loopback address.
class IperfServer : public StandIn {
public:
    IperfServer(const QString &address, int port);
};

} // namespace nt::test
