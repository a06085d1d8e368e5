#include "e2e_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QThread>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <csignal>
#include <unistd.h>

namespace nt::test {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString sourcePath(const QString &relative)
{
    return QStringLiteral(NT_TEST_SOURCE_DIR "/") + relative;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A stand-in ends with this process, also when the process ends without unwinding
// (a time-out, or a close that gives up waiting for its threads).
void endWithParent(QProcess &p)
{
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

QString standInCerts()
{
    static const QString dir = [] {
        const QString d = QStringLiteral(NT_TEST_BINARY_DIR "/tests/e2e/certs");
        // The script takes a lock, so parallel test programs share one set.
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

void StandIn::startScript(const QString &script, const QStringList &args, int port)
{
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    endWithParent(m_process);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    const QString certs = standInCerts();
    m_process.start(kPython, QStringList{sourcePath(QStringLiteral("scripts/standins/") + script),
                                         QStringLiteral("--port"), QString::number(port),
                                         QStringLiteral("--cert"), certs + "/server.pem",
                                         QStringLiteral("--key"), certs + "/server.key",
                                         QStringLiteral("--ready-file"), ready,
                                         QStringLiteral("--lifetime"), QStringLiteral("300")} +
                                 args);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("stand-in did not start: ") + m_process.errorString();
        return;
    }
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const int p = readFile(ready).trimmed().toInt();
        if (p > 0) {
            m_port = p;
            return;
        }
        if (m_process.waitForFinished(20)) {
            m_error = QStringLiteral("stand-in ended before it was ready");
            return;
        }
    }
    m_error = QStringLiteral("stand-in not ready within 30 s");
}

std::unique_ptr<StandIn> StandIn::httpsEcho(const QString &mode)
{
    std::unique_ptr<StandIn> s(new StandIn);
    s->startScript(QStringLiteral("https_echo.py"), {QStringLiteral("--mode"), mode}, 0);
    return s;
}

std::unique_ptr<StandIn> StandIn::smtp(const QString &mode, int port)
{
    std::unique_ptr<StandIn> s(new StandIn);
    s->startScript(
        QStringLiteral("smtp_server.py"),
        {QStringLiteral("--mode"), mode, QStringLiteral("--user"), QString::fromLatin1(kUser),
         QStringLiteral("--password"), QString::fromLatin1(kPassword), QStringLiteral("--maildir"),
         s->m_dir.filePath(QStringLiteral("mail")), QStringLiteral("--exit-with-parent")},
        port);
    return s;
}

std::unique_ptr<StandIn> StandIn::iperf(const QString &address, int port)
{
    std::unique_ptr<StandIn> s(new StandIn);
    endWithParent(s->m_process);
    s->m_process.setProcessChannelMode(QProcess::MergedChannels);
    s->m_process.setStandardOutputFile(QProcess::nullDevice());
    s->m_process.start(QStringLiteral("iperf3"),
                       {QStringLiteral("-s"), QStringLiteral("-B"), address, QStringLiteral("-p"),
                        QString::number(port)});
    if (!s->m_process.waitForStarted(10000)) {
        s->m_error = QStringLiteral("iperf3 did not start: ") + s->m_process.errorString();
        return s;
    }
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (listening(address, port)) {
            s->m_port = port;
            return s;
        }
        if (s->m_process.waitForFinished(20)) {
            s->m_error = QStringLiteral("iperf3 server ended before it listened");
            return s;
        }
    }
    s->m_error = QStringLiteral("iperf3 server did not listen within 30 s");
    return s;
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

int StandIn::storedCount() const
{
    return int(QDir(m_dir.filePath(QStringLiteral("mail")))
                   .entryList({QStringLiteral("*.eml")}, QDir::Files)
                   .size());
}

QByteArray StandIn::stored(int n) const
{
    return readFile(m_dir.filePath(QStringLiteral("mail/%1.eml").arg(n)));
}

QList<ChildProcess> descendants(const QList<qint64> &except)
{
    QHash<qint64, qint64> parentOf;
    QHash<qint64, QString> names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool number = false;
        const qint64 pid = e.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z")
            continue; // a zombie runs nothing
        parentOf.insert(pid, fields[1].toLongLong());
        names.insert(
            pid, QString::fromUtf8(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1)));
    }
    const qint64 self = ::getpid();
    QList<ChildProcess> found;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        bool below = false;
        bool excluded = false;
        for (qint64 p = it.key(), hops = 0; p > 1 && hops < 64; p = parentOf.value(p, 0), ++hops) {
            if (except.contains(p))
                excluded = true;
            if (parentOf.value(p, 0) == self) {
                below = true;
                break;
            }
        }
        if (!below || excluded || it.key() == self)
            continue;
        QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(it.key()));
        cmdline.replace('\0', ' ');
        found.append({it.key(), names.value(it.key()), QString::fromUtf8(cmdline).trimmed()});
    }
    return found;
}

QByteArray reportGroupsJson(const QString &reportPath)
{
    QProcess p;
    p.start(kPython, {sourcePath(QStringLiteral("tests/e2e/report_groups.py")), reportPath});
    if (!p.waitForFinished(60000))
        return R"({"error": "the report checker did not finish"})";
    return p.readAllStandardOutput();
}

QByteArray attachmentOf(const QByteArray &message)
{
    static const QString script = QStringLiteral(
        "import email, email.policy, sys\n"
        "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
        "for p in m.iter_attachments():\n"
        "    if p.get_filename() == 'TEST_OUTPUT.txt':\n"
        "        sys.stdout.buffer.write(p.get_payload(decode=True))\n"
        "        break\n");
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), script});
    p.write(message);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return {};
    return p.readAllStandardOutput();
}

QString saveScreenshotOf(QWidget &w, const QString &name)
{
    const QString dir = QStringLiteral(NT_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    w.grab().save(path);
    return path;
}

} // namespace nt::test
