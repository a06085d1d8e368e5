#pragma once

#include "reader/model/message.h"
#include "reader/model/model.h"
#include "reader/parse/console_outputs.h"
#include "reader/text/encoding.h"
#include "reader/text/fixed_texts.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

#include <functional>
#include <optional>

namespace nt::reader {

struct ReadOptions {
    Encoding encoding = Encoding::Utf8;
    // The console code page of the Windows tools, for a report whose command outputs
    // were decoded as the ANSI one: those outputs are read again in it.
    std::optional<ConsolePage> console;
    bool keepRaw = false;                     // keep each run's text (for the HTML page)
    qsizetype maxRunChars = 32 * 1024 * 1024; // a bigger run is not read whole
    // Called on each run before it is handed on, on the thread that read it: where the
    // verdicts are added (the reader reads; the caller judges).
    std::function<void(Run &)> finishRun;
};

using RunHandler = std::function<void(Run &&)>;
using MessageHandler = std::function<void(const Message &)>;

// Reads one report from bytes given in pieces of any size, run after run: each run is
// handed on, finished by the options' finishRun, once the run after it was read (or the end seen),
// so that a run whose rest is interleaved with the next one's can say so; a report of any size is
// read in the memory of its two largest runs. Lines end with CR LF; a bare LF is taken as a line
// end too. A copy saved as UTF-16 (with or without a byte order mark) or as UTF-8 with a byte order
// mark is read in that form, whatever the options say, and a message says so.
class ReportReader {
public:
    ReportReader(QString file, ReadOptions options, RunHandler onRun, MessageHandler onMessage);

    void feed(QByteArrayView bytes);
    void finish();

    int runCount() const { return m_runs; }

private:
    void startForm();
    void lines(QByteArrayView bytes);
    void line(QByteArrayView bytes, bool crlf);
    QString codePageHint() const;
    void flushRun(qsizetype end);
    void handOn();

    QString m_file;
    ReadOptions m_options;
    RunHandler m_onRun;
    MessageHandler m_onMessage;

    bool m_formKnown = false;
    QByteArray m_head;                     // the first bytes, until their form is known
    std::optional<QStringDecoder> m_utf16; // set for a copy saved as UTF-16
    QByteArray m_partial;                  // a line not yet ended
    int m_lineNo = 0;                      // lines read so far
    QStringList m_lines;   // the current run's lines (or the lines before the first run)
    int m_firstLine = 1;   // file line of m_lines[0]
    qsizetype m_chars = 0; // characters in m_lines
    bool m_inRun = false;
    bool m_skipping = false; // a run too big: its lines are passed over
    int m_runs = 0;
    std::optional<Run> m_held; // read, not yet handed on
    int m_fallbackLines = 0, m_firstFallback = 0;
    int m_bareLf = 0, m_firstBareLf = 0;
    std::optional<ConsoleSign> m_consoleSign; // the first run's outputs that show one
    int m_consoleSignRun = 0;
    CodePageSet m_writers = kAllWindowsPages; // the code pages that write the fixed texts so
};

// A whole report held in memory, read the same way.
int readReport(const QString &file, QByteArrayView bytes, const ReadOptions &options,
               const RunHandler &onRun, const MessageHandler &onMessage);

} // namespace nt::reader
