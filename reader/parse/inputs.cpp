/*
 * Turns paths into runs and guards inputs against being overwritten. readInputFile() decides
 * whether a file is an e-mail or a plain report: an e-mail is read whole and goes through
 * readMessage(), which reads each report found in it, while a plain report is streamed in chunks.
 * Runs and messages leave through the two handlers as they come, and the return values carry the
 * counts. overwriteRisk() uses the same report reader and e-mail test on the start of an existing
 * output file.
 */
#include "reader/parse/inputs.h"

#include "reader/parse/mime.h"
#include "run/record_texts.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace nt::reader {

namespace {

// Bytes taken from a plain report per read (1 MiB), so that its size does not decide how much raw
// text is held here.
constexpr qint64 kChunk = 1 << 20;

// Applied only to files found below a folder; a file named directly is taken whatever its ending.
bool isInputName(const QString &name)
{
    return name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".eml"), Qt::CaseInsensitive);
}

} // namespace

int readInputFile(const QString &path, const ReadOptions &options, const RunHandler &onRun,
                  const MessageHandler &onMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        onMessage({path, 0, QStringLiteral("cannot open: %1").arg(file.errorString()), true});
        return 0;
    }
    // peek() leaves the position at the start, so both ways of reading below still get the first
    // bytes.
    const QByteArray head = file.peek(64);
    // The name alone makes a file an e-mail. Under another name its start decides, and a start
    // with an empty CRLF line rules an e-mail out.
    const bool message = path.endsWith(QStringLiteral(".eml"), Qt::CaseInsensitive) ||
                         (!head.startsWith("\r\n") && looksLikeMessage(head));
    if (message) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            onMessage({path, 0, QStringLiteral("cannot read: %1").arg(file.errorString()), true});
            return 0;
        }
        const MessageRead r = readMessage(path, bytes, options, onRun, onMessage);
        // The general reason is given only when no part was passed over; otherwise the reasons of
        // those parts, sent below, explain it.
        if (r.reports == 0 && r.passedOver.isEmpty())
            onMessage({path, 0, r.why, true});
        // A report that holds no run said so itself.
        for (const QString &why : r.passedOver)
            onMessage({path, 0, why, true});
        return r.runs;
    }
    ReportReader reader(path, options, onRun, onMessage);
    QByteArray chunk;
    while (true) {
        // An empty chunk means the end or a read error; file.error() tells them apart after the
        // loop.
        chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        reader.feed(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        onMessage(
            {path, 0, QStringLiteral("cannot read to the end: %1").arg(file.errorString()), true});
    // Called after a read error too, so that the text read up to there is still finished as a
    // report and its runs are counted.
    reader.finish();
    return reader.runCount();
}

InputTotals readInputs(const QStringList &paths, const ReadOptions &options,
                       const RunHandler &onRun, const MessageHandler &onMessage)
{
    return readInputsOnThreads(paths, options, onRun, onMessage, 1);
}

MessageRead readMessage(const QString &name, QByteArrayView bytes, const ReadOptions &options,
                        const RunHandler &onRun, const MessageHandler &onMessage)
{
    Reports found = findReports(bytes);
    MessageRead r;
    r.reports = int(found.found.size());
    r.passedOver = std::move(found.passedOver);
    r.why = std::move(found.why);
    for (const Attachment &a : std::as_const(found.found)) {
        for (const QString &note : notesOn(a))
            onMessage({name, 0, note, false});
        // The name joins the e-mail and its part, such as "a.eml [TEST_OUTPUT.txt]", so that
        // messages tell several reports of one e-mail apart.
        const int runs = readReport(name + QStringLiteral(" [") + a.name + u']', a.bytes,
                                    optionsFor(a, options), onRun, onMessage);
        if (runs == 0)
            r.empty << QStringLiteral("its %1 holds no run").arg(a.name);
        r.runs += runs;
    }
    return r;
}

QStringList notesOn(const Attachment &a)
{
    QStringList notes;
    if (!a.problem.isEmpty())
        notes << a.problem + QStringLiteral("; what could be decoded is read");
    if (a.inText)
        notes << QStringLiteral("the message has no attachment %1: the report pasted into its "
                                "text is read")
                     .arg(record_texts::reportFileName());
    return notes;
}

// The options come by value: the encoding a part names holds for that report alone and does not
// carry over to the next one.
ReadOptions optionsFor(const Attachment &a, ReadOptions options)
{
    if (a.encoding)
        options.encoding = *a.encoding;
    return options;
}

QStringList inputFiles(const QString &path)
{
    // A path that is no folder is returned unchecked, even if it does not exist; opening it later
    // reports the error.
    if (!QFileInfo(path).isDir())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Readable | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (isInputName(f))
            files << f;
    }
    // QDirIterator promises no order, so sorting is what makes the order of runs and messages
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Compares what the paths lead to, not their spelling. If either file cannot be looked up, the
// answer is false.
bool sameFile(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    // The volume and the file's index: the same file by any name (case, short names,
    // links).
    const auto identity = [](const QString &path, BY_HANDLE_FILE_INFORMATION *info) {
        // Access 0 asks for the file's attributes only, not its content. The backup flag is what
        // lets CreateFileW open a folder as well.
        const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(h, info);
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    return identity(QDir::toNativeSeparators(a), &x) && identity(QDir::toNativeSeparators(b), &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
    // stat() follows symbolic links, so a link and its target match; hard links share device and
    // inode and match too.
    struct stat x, y;
    return stat(QFile::encodeName(a).constData(), &x) == 0 &&
           stat(QFile::encodeName(b).constData(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
#endif
}

QString overwriteRisk(const QString &output, const QStringList &inputs)
{
    if (!QFileInfo::exists(output))
        return {};
    // Compared by identity before the content is looked at, so an input is refused whatever it
    // holds.
    for (const QString &input : inputs) {
        if (sameFile(output, input))
            return QStringLiteral("it is one of the inputs");
    }
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The start of a report or an e-mail tells what it is. A page (this tool's own,
    // written before) quotes reports in its raw records but is none.
    const QByteArray head = file.read(256 * 1024);
    // Trimmed and in lower case, so leading blanks and the case of the tag do not matter. This
    // test must come before the report test, which could find the quoted records.
    const QByteArray start = head.left(64).trimmed().toLower();
    if (start.startsWith("<!doctype html") || start.startsWith("<html"))
        return {};
    if (looksLikeMessage(head))
        return QStringLiteral("it holds an e-mail");
    ReadOptions options;
    options.maxRunChars = head.size();
    // Only the count matters here, so both handlers drop what they are given; one run in the head
    // is enough.
    if (readReport(
            output, head, options, [](Run &&) {}, [](const Message &) {}) > 0)
        return QStringLiteral("it holds a report");
    return {};
}

} // namespace nt::reader
