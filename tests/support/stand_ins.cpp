#include "support/stand_ins.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>

#include <csignal>
#include <functional>

namespace nt::test {

namespace {

QString sourcePath(const QString &relative)
{
    return QStringLiteral(NT_TEST_SOURCE_DIR "/") + relative;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void endWithParent(QProcess &p)
{
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

QString standInCerts()
{
    static const QString dir = [] {
        const QString d = QStringLiteral(NT_TEST_BINARY_DIR "/tests/certs");
        // The script takes a lock, so test programs running in parallel share one set.
        QProcess::execute(QStringLiteral("/bin/bash"),
                          {sourcePath(QStringLiteral("scripts/standins/make_certs.sh")), d});
        return d;
    }();
    return dir;
}

bool listening(const QString &address, int port)
{
    in_addr a{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a) != 1)
        return false;
    // /proc/net/tcp shows the address as the hex of its 32-bit value in host order.
    const QString wanted = QStringLiteral("%1:%2")
                               .arg(a.s_addr, 8, 16, QLatin1Char('0'))
                               .arg(port, 4, 16, QLatin1Char('0'))
                               .toUpper();
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/net/tcp")).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() > 3 && f[1] == wanted.toLatin1() && f[3] == "0A")
            return true;
    }
    return false;
}

void StandIn::start(const QString &program, const QStringList &args,
                    const std::function<int()> &readyPort)
{
    endWithParent(m_process);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, args);
    if (!m_process.waitForStarted(10000)) {
        m_error = program + QStringLiteral(" did not start: ") + m_process.errorString();
        return;
    }
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (const int p = readyPort(); p > 0) {
            m_port = p;
            return;
        }
        if (m_process.waitForFinished(20)) {
            m_error = program + QStringLiteral(" ended before it was ready");
            return;
        }
    }
    m_error = program + QStringLiteral(" not ready within 30 s");
}

void StandIn::startScript(const QString &script, const QString &cert, int port,
                          const QStringList &args)
{
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    const QString certs = standInCerts();
    start(QStringLiteral("/usr/bin/python3"),
          QStringList{sourcePath(QStringLiteral("scripts/standins/") + script),
                      QStringLiteral("--port"), QString::number(port), QStringLiteral("--cert"),
                      certs + '/' + cert + ".pem", QStringLiteral("--key"),
                      certs + '/' + cert + ".key", QStringLiteral("--ready-file"), ready,
                      QStringLiteral("--lifetime"), QStringLiteral("300")} +
              args,
          [ready] { return readFile(ready).trimmed().toInt(); });
}

StandIn::~StandIn()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

EchoServer::EchoServer(const QString &mode, const QString &cert)
{
    startScript(QStringLiteral("https_echo.py"), cert, 0, {QStringLiteral("--mode"), mode});
}

QString EchoServer::url(const QString &path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(m_port).arg(path);
}

SmtpStandIn::SmtpStandIn(const QString &mode, const QString &cert, int port, const QString &user)
{
    startScript(QStringLiteral("smtp_server.py"), cert, port,
                {QStringLiteral("--mode"), mode, QStringLiteral("--user"), user,
                 QStringLiteral("--password"), QString::fromLatin1(kPassword),
                 QStringLiteral("--maildir"), folder(QStringLiteral("mail")),
                 QStringLiteral("--exit-with-parent")});
}

int SmtpStandIn::storedCount() const
{
    return int(QDir(folder(QStringLiteral("mail")))
                   .entryList({QStringLiteral("*.eml")}, QDir::Files)
                   .size());
}

QByteArray SmtpStandIn::stored(int n) const
{
    return readFile(folder(QStringLiteral("mail/%1.eml").arg(n)));
}

QJsonObject SmtpStandIn::envelope(int n) const
{
    return QJsonDocument::fromJson(readFile(folder(QStringLiteral("mail/%1.json").arg(n))))
        .object();
}

IperfServer::IperfServer(const QString &address, int port)
{
    start(QStringLiteral("iperf3"),
          {QStringLiteral("-s"), QStringLiteral("-B"), address, QStringLiteral("-p"),
           QString::number(port)},
          [address, port] { return listening(address, port) ? port : 0; });
}

} // namespace nt::test
