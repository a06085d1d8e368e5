#include "e2e_support.h"

#include <QDir>
#include <QFile>
#include <QHash>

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

} // namespace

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

} // namespace nt::test
