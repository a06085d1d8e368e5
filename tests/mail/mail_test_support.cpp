#include "mail_test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
    f.close();

    QProcess p;
    p.start(kPython, {sourcePath("tests/mail/parse_mail.py"), file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {{QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError())}};
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    return doc.object();
}

QString certDir()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        return QProcess::execute(QStringLiteral("/bin/bash"),
                                 {sourcePath("scripts/standins/make_certs.sh"), dir.path()}) == 0;
    }();
    return made ? dir.path() : QString();
}

SmtpStandIn::SmtpStandIn(const QString &mode, const QString &certName)
{
    const QString certs = certDir();
    if (certs.isEmpty()) {
        m_error = QStringLiteral("no certificates");
        return;
    }
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(kPython, {sourcePath("scripts/standins/smtp_server.py"),
                               QStringLiteral("--port"),
                               QStringLiteral("0"),
                               QStringLiteral("--cert"),
                               certs + "/" + certName + ".pem",
                               QStringLiteral("--key"),
                               certs + "/" + certName + ".key",
                               QStringLiteral("--user"),
                               QString::fromUtf8(kUser),
                               QStringLiteral("--password"),
                               QString::fromUtf8(kPassword),
                               QStringLiteral("--maildir"),
                               m_dir.filePath(QStringLiteral("mail")),
                               QStringLiteral("--mode"),
                               mode,
                               QStringLiteral("--ready-file"),
                               ready,
                               QStringLiteral("--lifetime"),
                               QStringLiteral("240"),
                               QStringLiteral("--exit-with-parent")});
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return;
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const QByteArray text = readFile(ready).trimmed();
        if (!text.isEmpty()) {
            m_port = text.toInt();
            return;
        }
        if (m_process->waitForFinished(20)) {
            m_error = QStringLiteral("the mail server ended early");
            return;
        }
    }
    m_error = QStringLiteral("the mail server did not get ready");
}

SmtpStandIn::~SmtpStandIn()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

int SmtpStandIn::storedCount() const
{
    return int(QDir(m_dir.filePath(QStringLiteral("mail")))
                   .entryList({QStringLiteral("*.eml")}, QDir::Files)
                   .size());
}

QByteArray SmtpStandIn::stored(int n) const
{
    return readFile(m_dir.filePath(QStringLiteral("mail/%1.eml").arg(n)));
}

QJsonObject SmtpStandIn::envelope(int n) const
{
    return QJsonDocument::fromJson(readFile(m_dir.filePath(QStringLiteral("mail/%1.json").arg(n))))
        .object();
}

StderrCapture::StderrCapture()
{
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
