#pragma once

#include "reader/model/model.h"
#include "run/record_texts.h"
#include "run/records.h"

#include <QStringList>

namespace nt::reader {

// The rules that open record groups, made once: every line is compared with them.
inline const QString &longRule()
{
    static const QString r = records::longRule();
    return r;
}

inline const QString &shortRule()
{
    static const QString r = records::shortRule();
    return r;
}

// "2024-05-06 07:08:09" with or without its microseconds.
bool isStamp(const QString &line);

// A place in one run's lines and the ways its records are read from there: the
// line at the place, the free text up to the next group, a failure's details. What
// is out of shape goes into the run's notes with its line.
class RecordCursor {
public:
    RecordCursor(const QStringList &lines, int firstLine, Run &run)
        : L(lines), base(firstLine), run(run)
    {
    }

protected:
    const QStringList &L;
    const int base;
    Run &run;
    qsizetype i = 0;

    int lineNo(qsizetype k) const { return base + int(k); }
    QString at(qsizetype k) const { return k < L.size() ? L[k] : QString(); }
    bool has(qsizetype k) const { return k < L.size(); }
    void note(const QString &part, qsizetype k, const QString &message)
    {
        run.notes.append({part, lineNo(k), message});
    }
    // A record that a run holds once, found again: another run's, written into the
    // same file at the same time.
    void again(const QString &part, qsizetype k, const QString &message)
    {
        run.interleaving.append({part, lineNo(k), message});
    }
    void failure(const QString &stage, const QString &description, const QString &details,
                 qsizetype line, bool optional = false)
    {
        run.failures.append({stage, description, details, optional, lineNo(line)});
    }

    bool opensGroup(qsizetype k) const
    {
        const QString &l = L[k];
        if (l == longRule() || l == shortRule() || l.startsWith(record_texts::totalTime()))
            return true;
        return l.isEmpty() && k + 1 < L.size() && L[k + 1].startsWith(record_texts::trace());
    }
    // Free text (captured output) from k up to the next line that opens a group.
    qsizetype bodyEnd(qsizetype k) const
    {
        while (k < L.size() && !opensGroup(k))
            ++k;
        return k;
    }
    // Captured output ends with its own line break and the record adds one more, so
    // the body's last line is empty. Returns the output with "\n" line ends.
    QString outputOf(qsizetype from, qsizetype end, const QString &part);
    // A record of a short rule at i and captured output: the output, with i moved past it.
    QString outputAfterRule(const QString &part)
    {
        const qsizetype end = bodyEnd(i + 1);
        QString out = outputOf(i + 1, end, part);
        i = end;
        return out;
    }
    // A failure record of a short rule at i, its heading and its details: the failure
    // kept under stage, with i moved past the details (part names them in a note).
    void failureRecord(const QString &stage, const QString &description, const QString &part)
    {
        const qsizetype start = i;
        i += 2;
        const QString d = details(i, part);
        failure(stage, description, d, start + 1);
    }
    // A record of a short rule at i, a heading, an empty line and captured output:
    // the output, with i moved past it.
    QString outputAfterHeading(const QString &part);
    // "Traceback details:" at k and its lines up to the empty line; returns them.
    QString details(qsizetype &k, const QString &part);
    // A failure text that may run over several lines, up to "Traceback details:".
    QString textUntilDetails(qsizetype &k);
};

} // namespace nt::reader
