/*
 * Shared steps for the commands: results go to standard output, messages to standard error, and
 * output files, folders and audit rows are made in one way. The functions that return int hand
 * back an exit status a command can return as it stands: 2 for a usage fault or a refused output,
 * 1 for a failed removal or audit, 0 to go on. An output path goes through refuseOverwrite before
 * the store is opened and through writeFile at the end, as the fleet command does.
 */
#include "reader/cli/cli.h"

#include "reader/parse/inputs.h"
#include "reader/store/desk_store.h"
#include "reader/store/store.h"
#include "reader/text/packed_text.h"
#include "reader/text/visible_text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace nt::reader::cli {

void out(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Every message is one line; what it quotes from outside cannot act on the terminal.
void err(const QString &text)
{
    // The newline is added after visibleText has run, so the conversion never touches the line's
    // own end.
    const QByteArray b = visibleText(text).toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

void printMessage(const Message &m)
{
    err(QStringLiteral("%1%2: %3: %4")
            .arg(m.file, m.line > 0 ? QStringLiteral(":%1").arg(m.line) : QString(),
                 m.error ? QStringLiteral("error") : QStringLiteral("warning"), m.text));
}

int usage(const QString &why)
{
    err(QStringLiteral("network-test-report: ") + why);
    err(QStringLiteral("Try 'network-test-report --help'."));
    return 2;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // A new file is its owner's alone before a byte is in it (it holds subscribers'
    // names and numbers); one that is there keeps the permissions its owner gave it.
    const bool made = !QFileInfo::exists(path);
    QSaveFile f(path);
    // The chain stops at its first failure. Without commit, QSaveFile drops its temporary file and
    // what stood at the path before stays whole.
    if (!f.open(QIODevice::WriteOnly) ||
        (made && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
        f.write(bytes) != bytes.size() || !f.commit()) {
        err(QStringLiteral("%1: error: cannot write: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

bool makeFolders(const QString &path)
{
    // An absolute, cleaned path has no trailing slash, so path() below gives the real parent; for
    // "a/b/" it would give "a/b" again.
    const QString full = QDir::cleanPath(QDir().absoluteFilePath(path));
    if (QFileInfo(full).isDir())
        return true;
    const QString parent = QFileInfo(full).path();
    // The recursion climbs to a folder that exists or to the root, then makes folders on the way
    // back: with /srv there, /srv/mail comes before /srv/mail/in. The last isDir accepts a folder
    // that another process made in the meantime.
    return (parent == full || makeFolders(parent)) &&
           (QDir().mkdir(full, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner) ||
            QFileInfo(full).isDir());
}

bool errIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr));
#else
    return isatty(fileno(stderr));
#endif
}

QStringList inputFilesOf(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths)
        files << inputFiles(path);
    return files;
}

void judgeOutages(Store &store, const QString &db, int added)
{
    if (added > 0 &&
        !store.detectOutages(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)))
        err(QStringLiteral("%1: warning: outages not judged: %2")
                .arg(Store::shownTarget(db), store.error()));
}

ReadOptions readingForStore(Encoding encoding, VerdictOptions verdicts)
{
    ReadOptions o;
    o.encoding = encoding;
    o.keepRaw = true;
    // The order matters: the judge sees the run while its text and raw records are still there,
    // and packText must read the text before clear empties it.
    o.finishRun = [judge = judging(verdicts)](Run &run) {
        judge(run);
        run.packedText = packText(run.text);
        run.text.clear();
        run.raw.clear();
    };
    return o;
}

int refuseOverwrite(const QString &option, const QString &output, const QStringList &inputs)
{
    if (output.isEmpty())
        return 0;
    const QString why = overwriteRisk(output, inputs);
    if (why.isEmpty())
        return 0;
    err(QStringLiteral("network-test-report: %1 %2: %3; it is not overwritten, nothing was "
                       "written")
            .arg(option, output, why));
    return 2;
}

int afterRemoval(const QString &command, const QString &db, Store &store,
                 const QStringList &filesLeft, const QString &why, bool audited)
{
    for (const QString &left : filesLeft)
        err(QStringLiteral("%1: warning: a saved mail is left: %2").arg(command, left));
    // A stopped removal is told before an audit failure, and only one of them is said. Mails left
    // behind are warnings and leave the status at 0.
    if (!why.isEmpty()) {
        err(QStringLiteral("%1: error: %2 stopped: %3; what it removed stays removed: run it "
                           "again")
                .arg(Store::shownTarget(db), command, why));
        return 1;
    }
    if (!audited) {
        err(QStringLiteral("%1: error: the audit cannot be written: %2")
                .arg(Store::shownTarget(db), store.database().error()));
        return 1;
    }
    return 0;
}

bool auditCommand(Store &store, const QString &action, const QString &object, const QString &client)
{
#ifdef Q_OS_WIN
    const QString user = qEnvironmentVariable("USERNAME");
#else
    const passwd *pw = getpwuid(getuid());
    // getpwuid returns null for a user ID without an account entry; the number then stands for the
    // name.
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(getuid());
#endif
    desk::AuditEntry e;
    e.at = QDateTime::currentDateTimeUtc().toString(Qt::ISODate); // as the desk's tables keep it
    e.account = user;
    e.action = action;
    e.object = object;
    e.client = client;
    return desk::addAudit(store, e);
}

} // namespace nt::reader::cli
