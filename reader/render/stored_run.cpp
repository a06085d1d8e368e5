#include "reader/render/stored_run.h"

#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"
#include "reader/render/render_find.h"

namespace nt::reader {

bool readStoredRun(const StoredRun &stored, const SubscriberHistory &history, Run *out,
                   QList<Message> *messages, QString *why)
{
    // Read where it stood in its report: the lines before it empty, so that every line
    // number on the page is the report's; its lines end as the program ends them.
    const QByteArray bytes = QByteArray("\r\n").repeated(qMax(0, stored.firstLine - 1)) +
                             stored.text.toUtf8().replace('\n', "\r\n") + "\r\n";
    ReadOptions options;
    options.keepRaw = true;
    options.finishRun = judging();
    QList<Run> runs;
    readReport(
        stored.sourcePath, bytes, options, [&](Run &&r) { runs.append(std::move(r)); },
        [&](const Message &m) { *messages << m; });
    if (runs.size() != 1 || runs[0].key != stored.key) {
        *why =
            QStringLiteral("the stored text of run %1 does not read as that run").arg(stored.key);
        return false;
    }
    *out = std::move(runs[0]);
    for (qsizetype k = 0; k < history.runs.size(); ++k)
        if (history.runs[k].id == stored.id)
            out->verdicts << historyDrops(history, k);
    return true;
}

} // namespace nt::reader
