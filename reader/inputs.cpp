#include "reader/inputs.h"

#include "reader/mime.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace nt::reader {

namespace {

constexpr qint64 kChunk = 1 << 20;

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
    const QByteArray head = file.peek(64);
    const bool message = path.endsWith(QStringLiteral(".eml"), Qt::CaseInsensitive) ||
                         (!head.startsWith("\r\n") && looksLikeMessage(head));
    if (message) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            onMessage({path, 0, QStringLiteral("cannot read: %1").arg(file.errorString()), true});
            return 0;
        }
        QString why;
        const std::optional<Attachment> a = findReport(bytes, &why);
        if (!a) {
            onMessage({path, 0, why, true});
            return 0;
        }
        if (!a->problem.isEmpty())
            onMessage(
                {path, 0, a->problem + QStringLiteral("; what could be decoded is read"), false});
        if (a->inText)
            onMessage({path, 0,
                       QStringLiteral("the message has no attachment TEST_OUTPUT.txt: the report "
                                      "pasted into its text is read"),
                       false});
        ReadOptions o = options;
        if (a->encoding)
            o.encoding = *a->encoding;
        const QString name = path + QStringLiteral(" [") + a->name + u']';
        return readReport(name, a->bytes, o, onRun, onMessage);
    }
    ReportReader reader(path, options, onRun, onMessage);
    QByteArray chunk;
    while (true) {
        chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        reader.feed(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        onMessage(
            {path, 0, QStringLiteral("cannot read to the end: %1").arg(file.errorString()), true});
    reader.finish();
    return reader.runCount();
}

InputTotals readInputs(const QStringList &paths, const ReadOptions &options,
                       const RunHandler &onRun, const MessageHandler &onMessage)
{
    InputTotals totals;
    const MessageHandler counting = [&](const Message &m) {
        if (m.error)
            ++totals.errors;
        onMessage(m);
    };
    const RunHandler counted = [&](Run &&run) {
        ++totals.runs;
        onRun(std::move(run));
    };
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            counting({path, 0, QStringLiteral("no such file or folder"), true});
            continue;
        }
        QStringList files;
        if (info.isDir()) {
            QDirIterator it(path, QDir::Files | QDir::Readable | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                if (isInputName(f))
                    files << f;
            }
            std::sort(files.begin(), files.end());
            if (files.isEmpty())
                counting(
                    {path, 0,
                     QStringLiteral("the folder holds no report (*.txt) and no e-mail (*.eml)"),
                     true});
        } else {
            files << path;
        }
        for (const QString &f : files) {
            ++totals.files;
            if (readInputFile(f, options, counted, counting) > 0)
                ++totals.filesRead;
        }
    }
    return totals;
}

} // namespace nt::reader
