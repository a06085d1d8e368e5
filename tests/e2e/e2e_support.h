#pragma once

#include "support/loopback.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QWidget;

namespace nt::test {

// Certificates of the loopback stand-ins for this test area, made once
// (scripts/standins/make_certs.sh); ca.pem trusts server.pem (localhost).
QString standInCerts();

// Whether a TCP socket listens on address:port (read from /proc, so that no
// stand-in sees a stray connection).
bool listening(const QString &address, int port);

// One stand-in server process, stopped (and waited for) when this object goes.
class StandIn {
public:
    // HTTPS address echo (scripts/standins/https_echo.py) in one mode.
    static std::unique_ptr<StandIn> httpsEcho(const QString &mode);
    // SMTP with implicit TLS (scripts/standins/smtp_server.py) in one mode; port 0
    // picks a free one.
    static std::unique_ptr<StandIn> smtp(const QString &mode, int port = 0);
    // iperf3 server bound to one loopback address.
    static std::unique_ptr<StandIn> iperf(const QString &address, int port);

    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    bool ok() const { return m_port > 0; }
    QString error() const { return m_error; }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // SMTP only: the messages stored so far (1.eml, 2.eml, ...).
    int storedCount() const;
    QByteArray stored(int n) const;

    static constexpr const char *kUser = "matrix-user";
    static constexpr const char *kPassword = "Matrix-Throwaway-42";

private:
    StandIn() = default;
    void startScript(const QString &script, const QStringList &args, int port);

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// A running process below this one.
struct ChildProcess {
    qint64 pid;
    QString name;    // the program's name (comm)
    QString command; // the command line, arguments joined by blanks
};

// Every live process descended from this one, except those below (and including)
// the pids in `except`.
QList<ChildProcess> descendants(const QList<qint64> &except = {});

// The record groups of a report file, as tests/e2e/report_groups.py names them:
// {"runs": [{"groups": [{"kind": ..., "label": ...}, ...], "complete": bool}]} or
// {"error": ...}.
QByteArray reportGroupsJson(const QString &reportPath);

// The attachment TEST_OUTPUT.txt of a stored message, decoded; empty if none.
QByteArray attachmentOf(const QByteArray &message);

// Saves a picture of a widget into the build tree's screenshots folder.
QString saveScreenshotOf(QWidget &w, const QString &name);

} // namespace nt::test
