/*
 * Turns the bytes of a report into runs and messages. feed() takes the pieces: startForm() settles
 * the text form from the first bytes, lines() joins and splits the pieces at line feeds, and
 * line() gathers decoded lines in m_lines until opensRun() sees the next header. flushRun() then
 * parses them and keeps the run in m_held while the next one is read, so that interleaved runs can
 * point at each other before handOn() gives the earlier one to the caller. finish() must follow
 * the last piece, since it flushes what is still held and sends the messages that count over the
 * whole file.
 */
#include "reader/parse/report_reader.h"

#include "reader/parse/run_parser.h"
#include "reader/text/fixed_texts.h"

namespace nt::reader {

ReportReader::ReportReader(QString file, ReadOptions options, RunHandler onRun,
                           MessageHandler onMessage)
    : m_file(std::move(file)), m_options(options), m_onRun(std::move(onRun)),
      m_onMessage(std::move(onMessage))
{
}

void ReportReader::feed(QByteArrayView bytes)
{
    // A piece may be a single byte, so the head is gathered until it has the four bytes that the
    // test for UTF-16 without a mark looks at. startForm() passes the whole head on, so this piece
    // must not be decoded again below.
    if (!m_formKnown) {
        m_head.append(bytes);
        if (m_head.size() >= 4)
            startForm();
        return;
    }
    // The decoder keeps its state between calls, so a UTF-16 unit split between two pieces is
    // completed by the next one. Going back to UTF-8 lets lines() look for a single '\n' byte in
    // either form.
    if (m_utf16)
        lines(QString(m_utf16->decode(bytes)).toUtf8());
    else
        lines(bytes);
}

// Notepad saves "Unicode" as UTF-16LE with a byte order mark, and PowerShell 5 writes
// a redirected output the same way; editors may put a mark before UTF-8 too. A report
// in a code page holds no NUL byte, so ASCII with NULs between is UTF-16 without a mark.
void ReportReader::startForm()
{
    m_formKnown = true;
    QByteArray head = std::move(m_head);
    m_head.clear();
    // Past the end this gives 1, not 0, so a head of fewer than four bytes cannot pass either NUL
    // test: for the two bytes 'A' and 0, at(3) is 1 and the little-endian test fails.
    const auto at = [&](qsizetype k) { return k < head.size() ? char(head[k]) : char(1); };
    QString form;
    std::optional<QStringConverter::Encoding> utf16;
    if (head.startsWith("\xEF\xBB\xBF")) {
        head.remove(0, 3);
        form = QStringLiteral("UTF-8 with a byte order mark");
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        const bool little = head.startsWith("\xFF\xFE");
        head.remove(0, 2);
        utf16 = little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        form = little ? QStringLiteral("UTF-16 (little-endian) with a byte order mark, as "
                                       "Notepad saves \"Unicode\" and PowerShell 5 redirects")
                      : QStringLiteral("UTF-16 (big-endian) with a byte order mark");
    } else if (at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0) {
        utf16 = QStringConverter::Utf16LE;
        form = QStringLiteral("UTF-16 (little-endian) without a byte order mark");
    } else if (at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0) {
        utf16 = QStringConverter::Utf16BE;
        form = QStringLiteral("UTF-16 (big-endian) without a byte order mark");
    }
    if (!form.isEmpty()) {
        // UTF-16 text is turned into UTF-8 before it is split, so decodeLine() must read UTF-8
        // here too, not the encoding the caller chose.
        m_options.encoding = Encoding::Utf8;
        m_onMessage({m_file, 0,
                     QStringLiteral("the file is ") + form + QStringLiteral(": read as such"),
                     false});
    }
    if (utf16) {
        m_utf16.emplace(*utf16);
        lines(QString(m_utf16->decode(head)).toUtf8());
    } else {
        lines(head);
    }
}

// Passes on each complete line without its line end and keeps the rest in m_partial. With the
// pieces "ab\r" and "\ncd", the first is stored whole; in the second lf is 0, so "ab" goes out as
// a CR LF line and "cd" becomes the new m_partial.
void ReportReader::lines(QByteArrayView bytes)
{
    qsizetype start = 0;
    // A line begun in an earlier piece.
    if (!m_partial.isEmpty()) {
        const qsizetype lf = bytes.indexOf('\n');
        if (lf < 0) {
            m_partial.append(bytes);
            return;
        }
        m_partial.append(bytes.first(lf));
        const bool crlf = m_partial.endsWith('\r');
        if (crlf)
            m_partial.chop(1);
        line(m_partial, crlf);
        m_partial.clear();
        start = lf + 1;
    }
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) {
            m_partial = bytes.sliced(start).toByteArray();
            return;
        }
        qsizetype end = lf;
        // For an empty line ended by a bare LF, end equals start, and bytes[end - 1] would lie
        // outside this line.
        const bool crlf = end > start && bytes[end - 1] == '\r';
        if (crlf)
            --end;
        line(bytes.sliced(start, end - start), crlf);
        start = lf + 1;
    }
}

void ReportReader::line(QByteArrayView bytes, bool crlf)
{
    // Counted for lines passed over as well, so that it stays the file's line number.
    ++m_lineNo;
    if (!crlf && ++m_bareLf == 1)
        m_firstBareLf = m_lineNo;
    bool fellBack = false;
    QString text = decodeLine(bytes, m_options.encoding, &fellBack);
    if (fellBack && ++m_fallbackLines == 1)
        m_firstFallback = m_lineNo;
    if (m_options.encoding == Encoding::Utf8)
        m_writers &= codePagesWriting(text);

    if (m_skipping) {
        // Only the opening of the next run is looked for.
        m_lines << text;
        // opensRun() looks at three lines, so a window of three is enough and the run passed over
        // takes no memory.
        if (m_lines.size() > 3)
            m_lines.removeFirst();
        if (opensRun(m_lines, m_lines.size() - 1)) {
            m_onMessage(
                {m_file, m_firstLine,
                 QStringLiteral("run %1 is larger than %2 MB; lines %3 to %4 were passed over")
                     .arg(m_runs + 1)
                     .arg(m_options.maxRunChars / (1024 * 1024))
                     .arg(m_firstLine)
                     .arg(m_lineNo - 3),
                 true});
            m_skipping = false;
            // The run passed over still uses up a number, so later runs keep their place in the
            // count.
            ++m_runs;
            m_firstLine = m_lineNo - 2;
            m_chars = 0;
            for (const QString &l : m_lines)
                m_chars += l.size();
        }
        return;
    }

    m_chars += text.size();
    m_lines << std::move(text);
    const qsizetype last = m_lines.size() - 1;
    if (opensRun(m_lines, last)) {
        // The run begins at its long rule, with the empty lines before it.
        qsizetype begin = last - 2;
        // With the email at index 12 and empty lines at 8 and 9, begin goes from 10 to 8, and the
        // run before ends at index 7.
        for (int k = 0; k < 3 && begin > 0 && m_lines[begin - 1].isEmpty(); ++k)
            --begin;
        flushRun(begin);
        // Set after the flush, which needs the old value to tell a run from text before the first
        // header.
        m_inRun = true;
    } else if (m_chars > m_options.maxRunChars && m_inRun) {
        handOn(); // the run after it is not read, so nothing can pair with it
        // m_firstLine stays at the start of the big run for the later message, and m_inRun stays
        // true, so the next run is flushed as a run.
        m_skipping = true;
        m_lines.clear();
        m_chars = 0;
    }
}

void ReportReader::flushRun(qsizetype end)
{
    QStringList rest = m_lines.mid(end);
    m_lines.resize(end);
    if (m_inRun) {
        Run run = parseRun(m_lines, m_firstLine, m_file);
        run.index = ++m_runs;
        if (m_options.console) {
            reReadConsoleOutputs(run, m_options.encoding, *m_options.console);
        } else if (!m_consoleSign) {
            m_consoleSign = consolePageSeen(run, m_options.encoding);
            m_consoleSignRun = m_firstLine;
        }
        if (m_options.keepRaw) {
            run.text = m_lines.join(u'\n');
            run.raw = undoEscapes(run.text);
        }
        // A run cut short by the next one's header, which holds records of two runs:
        // two copies of the program wrote the file at once, and the rest of the cut run
        // is in the next one.
        if (m_held && run.interleaved() && !m_held->complete) {
            m_held->interleavedWith = run.index;
            run.interleavedWith = m_held->index;
        }
        // The held run goes out only after the pairing above has written to it, and before the new
        // run takes its place, which would otherwise overwrite it.
        handOn();
        m_held = std::move(run);
    } else {
        bool text = false;
        for (const QString &l : m_lines)
            text = text || !l.trimmed().isEmpty();
        if (text)
            m_onMessage({m_file, m_firstLine,
                         QStringLiteral("lines %1 to %2 stand before the first run header and were "
                                        "not read")
                             .arg(m_firstLine)
                             .arg(m_firstLine + int(m_lines.size()) - 1),
                         false});
    }
    m_firstLine += int(m_lines.size());
    m_lines = std::move(rest);
    m_chars = 0;
    for (const QString &l : m_lines)
        m_chars += l.size();
}

void ReportReader::handOn()
{
    if (!m_held)
        return;
    // The slot is emptied before the callbacks, so a run is handed on once and a further call does
    // nothing.
    Run run = std::move(*m_held);
    m_held.reset();
    if (m_options.finishRun)
        m_options.finishRun(run);
    m_onRun(std::move(run));
}

void ReportReader::finish()
{
    // A file of fewer than four bytes gets its form only here.
    if (!m_formKnown)
        startForm();
    if (!m_partial.isEmpty()) {
        // The last line has no line end: the file was cut there.
        const QByteArray last = m_partial;
        m_partial.clear();
        // Passing true keeps this line out of the bare line feed count, as it has no line end at
        // all.
        line(last, true);
        m_onMessage({m_file, m_lineNo,
                     QStringLiteral("the file ends without a line end: it was cut short"), false});
    }
    if (m_skipping) {
        m_onMessage({m_file, m_firstLine,
                     QStringLiteral(
                         "run %1 is larger than %2 MB and was passed over to the end of the file")
                         .arg(m_runs + 1)
                         .arg(m_options.maxRunChars / (1024 * 1024)),
                     true});
        m_lines.clear();
    } else {
        flushRun(m_lines.size());
    }
    // flushRun() left the last run held. After a run passed over to the end nothing is held, and
    // this does nothing.
    handOn();
    if (m_fallbackLines > 0)
        m_onMessage({m_file, m_firstFallback,
                     QStringLiteral("%1 line(s) are not valid UTF-8 and were read as windows-1250 "
                                    "(the first is line %2)")
                             .arg(m_fallbackLines)
                             .arg(m_firstFallback) +
                         (holds(m_writers, Encoding::Cp1250) ? QString() : codePageHint()),
                     false});
    if (m_consoleSign) {
        // Lines that are not valid UTF-8 are read as windows-1250, so that is the page to name for
        // them.
        const Encoding read =
            m_options.encoding == Encoding::Utf8 ? Encoding::Cp1250 : m_options.encoding;
        const QString page = consolePageName(m_consoleSign->page);
        m_onMessage({m_file, m_consoleSignRun,
                     QStringLiteral("the Windows tools' outputs hold \"%1\" as %2 writes it and "
                                    "%3 reads it: the build that made the report read them in "
                                    "the PC's ANSI code page; give --console-encoding %2")
                         .arg(m_consoleSign->word, page, encodingName(read)),
                     false});
    }
    if (m_bareLf > 0 && m_lineNo > 0)
        m_onMessage(
            {m_file, m_firstBareLf,
             QStringLiteral(
                 "%1 line(s) end with a bare line feed instead of CR LF (the first is line %2)")
                 .arg(m_bareLf)
                 .arg(m_firstBareLf),
             false});
    if (m_runs == 0)
        m_onMessage(
            {m_file, 0, QStringLiteral("no run found: this is not a Network TEST report"), true});
}

// The fixed texts say in which code page the report was written when it was not
// windows-1250, the code page the fall-back reads.
QString ReportReader::codePageHint() const
{
    const QString given =
        m_writers == 0
            ? QStringLiteral("with that PC's code page")
            : QStringLiteral("with that PC's code page (%1)").arg(codePageList(m_writers));
    return QStringLiteral("; its fixed texts are not written as windows-1250 writes them: give "
                          "--encoding ") +
           given;
}

int readReport(const QString &file, QByteArrayView bytes, const ReadOptions &options,
               const RunHandler &onRun, const MessageHandler &onMessage)
{
    ReportReader reader(file, options, onRun, onMessage);
    reader.feed(bytes);
    reader.finish();
    return reader.runCount();
}

} // namespace nt::reader
