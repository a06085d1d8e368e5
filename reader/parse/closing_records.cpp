/*
 * Reads the records at the end of a run: the counter differences, the total time with its summary,
 * and the mail failures. The methods share the line cursor i and the phase. Each takes its record
 * from line i on, moves i over what it understood, and sets or checks the phase, so that a record
 * out of its place gets a note and is still read.
 */
#include "reader/parse/run_records.h"

// The closing records: the counters, the total time and the mail failures that later
// send attempts append.
namespace nt::reader {

namespace rt = nt::record_texts;

void RunParser::closing(bool failed)
{
    CounterGrowth &c = run.counters;
    const QString part = QStringLiteral("closing counters");
    if (phase > Phase::Closing || c.present)
        note(part, i, QStringLiteral("the closing counters stand out of their place"));
    if (c.present)
        again(part, i, QStringLiteral("a second closing counters record"));
    phase = Phase::Closing;
    c.present = true;
    c.failed = failed;
    c.line = lineNo(i + 1);
    // A failed record carries only its reason, cut from line i + 1, so no differences are looked
    // for.
    if (failed) {
        c.failure = L[i + 1].mid(rt::closingFailure().size());
        failureRecord(part, c.failure, part);
        return;
    }
    c.netstatOutput = outputAfterRule(part);
    // Both lines must fit before i moves past the rule; otherwise no difference is read and i
    // stays where it is.
    if (at(i) != shortRule() || !at(i + 1).startsWith(rt::differenceLabels()[0])) {
        note(part, i,
             has(i) ? QStringLiteral("the counter differences are missing")
                    : QStringLiteral("the run ends before the counter differences"));
        return;
    }
    ++i;
    // The labels come in a fixed order, so k is both the label and the place in values. At the
    // first label that does not fit, i stays on that line and the values before it are kept.
    for (int k = 0; k < 6; ++k, ++i) {
        const QString &label = rt::differenceLabels()[k];
        if (!at(i).startsWith(label)) {
            note(part, i,
                 has(i) ? QStringLiteral("\"%1\" expected").arg(label.trimmed())
                        : QStringLiteral("the run ends inside the counter differences"));
            return;
        }
        const QString value = at(i).mid(label.size());
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        // The text for an unavailable value is expected: it leaves its place in values untouched,
        // without a note.
        if (ok)
            c.values[k] = v;
        else if (value != rt::unavailable())
            note(part, i,
                 QStringLiteral("the difference \"%1\" is not a number").arg(value.left(40)));
    }
    if (at(i) == shortRule())
        ++i;
    else
        note(part, i, QStringLiteral("the short rule after the differences is missing"));
}

void RunParser::total()
{
    if (run.complete) {
        note(QStringLiteral("run"), i, QStringLiteral("a second total time record"));
        again(QStringLiteral("run"), i, QStringLiteral("a second total time record"));
    }
    phase = Phase::Mail;
    // The run counts as complete even when the rules below are cut short.
    run.complete = true;
    run.totalTime = L[i].mid(rt::totalTime().size());
    ++i;
    for (int k = 0; k < 2; ++k) {
        if (at(i) == shortRule()) {
            ++i;
        } else {
            note(QStringLiteral("run"), i, QStringLiteral("the total time record is cut short"));
            break;
        }
    }
    // Set before the summary is read, so neither the summary nor a later mail failure moves it.
    keyEnd = i;
    // The subscriber's summary, in the same group: its lines up to the next group.
    if (at(i) == rt::summary()) {
        for (++i; i < L.size() && !opensGroup(i); ++i)
            run.summary << L[i];
    }
}

void RunParser::mail()
{
    // Kept because i moves on: the failure is filed under the line of its description, start + 1.
    const qsizetype start = i;
    if (phase != Phase::Mail)
        note(QStringLiteral("mail"), i, QStringLiteral("a mail failure record inside the run"));
    const QString description = L[i + 1].mid(rt::mailFailure().size());
    i += 2;
    if (at(i).startsWith(rt::errorOutput()))
        ++i;
    else
        note(QStringLiteral("mail"), i, QStringLiteral("\"%1\" expected").arg(rt::errorOutput()));
    const QString d = details(i, QStringLiteral("mail"));
    for (int k = 0; k < 2 && at(i) == shortRule(); ++k)
        ++i;
    run.mailFailures << description;
    failure(QStringLiteral("mail"), description, d, start + 1);
}

} // namespace nt::reader
