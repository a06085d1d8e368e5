// The command without a name: reports, e-mails and folders read and shown.

#include "reader/cli/cli.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/inputs.h"
#include "reader/render/render_csv.h"
#include "reader/render/render_html.h"
#include "reader/render/render_json.h"
#include "reader/render/render_text.h"

#include <cstdio>

namespace nt::reader::cli {

// Reads the given paths and prints each run at once as JSON, CSV or text; only with --html are
// runs and messages also held for a page written at the end. Totals go to stderr, apart from the
// report output, and the exit code is 1 when no run was read.
int readCommand(const Args &a)
{
    // The folders are walked for the check only when there is a page to write.
    if (!a.html.isEmpty()) {
        if (const int refused =
                refuseOverwrite(QStringLiteral("--html"), a.html, inputFilesOf(a.paths)))
            return refused;
    }
    ReadOptions options;
    options.encoding = a.encoding;
    options.finishRun = judging(a.verdicts);
    // Raw text is kept only for the page; the printed forms do without it.
    options.keepRaw = !a.html.isEmpty();
    QList<Run> kept;
    QList<Message> messages;
    bool headerDone = false;
    const InputTotals totals = readInputs(
        a.paths, options,
        [&](Run &&run) {
            if (a.json) {
                out(jsonLine(run));
            } else if (a.csv) {
                if (!headerDone)
                    out(csvHeader());
                headerDone = true;
                out(csvRows(run));
            } else {
                out(textSummary(run).toUtf8() + '\n');
            }
            // The move empties run, so it must follow the printing above.
            if (!a.html.isEmpty())
                kept.append(std::move(run));
        },
        [&](const Message &m) {
            printMessage(m);
            messages << m;
        });
    // Gives CSV its header even when no run came.
    if (a.csv && !headerDone)
        out(csvHeader());
    std::fflush(stdout);
    if (!a.html.isEmpty() && !writeFile(a.html, htmlPage(kept, messages)))
        return 1;
    err(QStringLiteral("%1 run(s) read from %2 of %3 file(s)")
            .arg(totals.runs)
            .arg(totals.filesRead)
            .arg(totals.files));
    return totals.runs > 0 ? 0 : 1;
}

} // namespace nt::reader::cli
