#pragma once

#include "support/loopback.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace nt::test {

// Python's e-mail parser's view of a message (tests/mail/parse_mail.py).
QJsonObject parseMail(const QByteArray &message);

// The sandbox certificates, made once per test program (make_certs.sh).
QString certDir();

// The loopback mail server (scripts/standins/smtp_server.py), started in one mode on
// a free port; stopped when this object goes.
class SmtpStandIn {
public:
    static constexpr const char *kUser = "sandbox-user";
    static constexpr const char *kPassword = "Tajne-Heslo-7f3Q";

    explicit SmtpStandIn(const QString &mode, const QString &certName = QStringLiteral("server"));
    ~SmtpStandIn();

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    QString startError() const { return m_error; }
    // The messages stored so far: 1.eml, 2.eml, ...
    int storedCount() const;
    QByteArray stored(int n) const;
    QJsonObject envelope(int n) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
};

// Collects what the process writes to standard error while it exists.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    QByteArray text(); // ends the capture

private:
    int m_saved = -1;
    QTemporaryDir m_dir;
    QByteArray m_text;
    bool m_done = false;
};

} // namespace nt::test
