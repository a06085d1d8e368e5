/*
 * Reads the trace record, the trace failure record and the ping records of a run into the model.
 * Each method starts with i at the record's first line. The trace comes first: it fills
 * expectedPings with the addresses in its output, and ping() compares each series with the address
 * at the same position. The methods set the phase to Pings, which makes RunParser::group() read
 * free text under a short rule as ping output. Records out of place or cut short are noted and
 * still stored.
 */
#include "reader/parse/run_records.h"

#include "probes/address_extract.h"
#include "reader/parse/ping_output.h"
#include "reader/parse/run_parser.h"
#include "reader/parse/trace_output.h"

// The route records: the trace and the ping series of the addresses it names.
namespace nt::reader {

namespace rt = nt::record_texts;

// The result is used by position, so a dropped or reordered address would shift the later
// comparisons in ping().
QStringList pingedAddresses(const QString &traceOutput)
{
    return extractAddresses(traceOutput);
}

void RunParser::trace()
{
    const qsizetype start = i;
    if (phase > Phase::Pings || run.trace.present)
        note(QStringLiteral("trace"), i,
             QStringLiteral("the trace record stands out of its place"));
    if (run.trace.present)
        again(QStringLiteral("trace"), i, QStringLiteral("a second trace record"));
    phase = Phase::Pings;
    Trace &t = run.trace;
    t.present = true;
    t.line = lineNo(i + 1);
    QString heading = L[i + 1].mid(rt::trace().size());
    if (heading.endsWith(u':'))
        heading.chop(1);
    t.destination = heading;
    // The output, two line breaks, the long rule.
    qsizetype k = i + 2;
    // Other record starts stop the search too, so that a cut trace does not swallow them; k then
    // stays on that line for group() to open.
    while (has(k) && L[k] != longRule() && L[k] != shortRule() && !L[k].startsWith(rt::totalTime()))
        ++k;
    qsizetype end = k;
    if (!has(k) || L[k] != longRule()) {
        note(QStringLiteral("trace"), k - 1,
             has(k) ? QStringLiteral("the trace record does not end with the long rule")
                    : QStringLiteral("the run ends inside the trace record: it is cut short"));
    } else {
        ++k;
    }
    qsizetype outEnd = end;
    if (outEnd - 2 >= start + 2 && L[outEnd - 1].isEmpty() && L[outEnd - 2].isEmpty())
        outEnd -= 2;
    else if (has(end))
        note(QStringLiteral("trace"), end,
             QStringLiteral("the trace output is not followed by two empty lines"));
    // The captured output ends with its own line break.
    t.output = QStringList(L.mid(start + 2, outEnd - start - 2)).join(u'\n');
    if (outEnd > start + 2)
        t.output += u'\n';
    QString why;
    parseTrace(t, lineNo(start + 2), &why);
    if (!why.isEmpty())
        note(QStringLiteral("trace"), start + 1, why);
    expectedPings = pingedAddresses(t.output);
    expectedKnown = true;
    i = k;
}

void RunParser::traceFailure()
{
    const qsizetype start = i;
    if (run.trace.present)
        again(QStringLiteral("trace"), i, QStringLiteral("a second trace record"));
    phase = Phase::Pings;
    Trace &t = run.trace;
    t.present = true;
    t.failed = true;
    t.line = lineNo(i + 1);
    const QString first = L[i + 1].mid(rt::traceFailure().size());
    const qsizetype colon = first.indexOf(QStringLiteral(": "));
    t.destination = colon >= 0 ? first.left(colon) : first;
    i += 1;
    QString text = textUntilDetails(i);
    // The text still starts with the heading, so the fixed words, the destination and the two
    // characters of ": " are cut off.
    text = text.mid(rt::traceFailure().size() + t.destination.size() + 2);
    t.failure = text;
    const QString d = details(i, QStringLiteral("trace"));
    failure(QStringLiteral("trace"), text.isEmpty() ? QStringLiteral("(no error output)") : text, d,
            start + 1);
    expectedKnown = true; // and no series follow
}

void RunParser::ping(bool failed)
{
    const qsizetype start = i;
    // The series stored so far, and so the index of this one's address; the append must stay last.
    const int n = int(run.pings.size());
    if (phase != Phase::Pings)
        note(QStringLiteral("ping"), i, QStringLiteral("a ping record stands out of its place"));
    if (!run.trace.present)
        again(QStringLiteral("ping"), i, QStringLiteral("a ping record before the trace"));
    else if (phase > Phase::Pings)
        again(QStringLiteral("ping"), i,
              QStringLiteral("a ping record after the throughput "
                             "runs began"));
    phase = Phase::Pings;
    PingSeries p;
    p.line = lineNo(i + 1);
    const QString expected = n < expectedPings.size() ? expectedPings[n] : QString();
    const QString part = QStringLiteral("ping %1").arg(n + 1);
    if (failed) {
        p.failed = true;
        p.failure = L[i + 1].mid(rt::pingFailure().size());
        const QStringList named = extractAddresses(p.failure);
        // An error text that names no address falls back on the trace's, which is empty for a
        // surplus record.
        p.address = named.isEmpty() ? expected : named.first();
        // fping ends with status 1 when its target never answered (its manual: "1 if
        // some hosts were unreachable"), on Linux and as the carried Fping.exe alike;
        // the series then got no answer at all.
        const bool onLinux = p.failure.contains(u'\'' + rt::linuxPingProgram() + u' ');
        const bool onWindows = p.failure.contains(rt::windowsPingProgram(), Qt::CaseInsensitive);
        if ((onLinux || onWindows) &&
            p.failure.endsWith(rt::nonZeroExitStatus(QStringLiteral("1")))) {
            p.noReply = true;
            p.tool = onLinux ? Tool::Linux : Tool::Windows;
        }
        failureRecord(QStringLiteral("ping ") + p.address, p.failure, part);
    } else {
        p.output = outputAfterRule(part);
        QString why;
        parsePing(p, &why);
        if (!why.isEmpty())
            note(part, start + 1, why);
        // The address in the output wins over the trace's; a difference is only noted.
        if (p.address.isEmpty())
            p.address = expected;
        else if (expectedKnown && !expected.isEmpty() && p.address != expected)
            note(part, start + 1,
                 QStringLiteral("the series pinged %1 where the trace names %2")
                     .arg(p.address, expected));
    }
    // With three addresses, n = 3 gives both reports and n = 4 only the note; the series is stored
    // either way.
    if (expectedKnown && n >= expectedPings.size()) {
        note(part, start, QStringLiteral("more ping records than addresses in the trace"));
        if (n == expectedPings.size())
            again(part, start, QStringLiteral("more ping records than addresses in the trace"));
    }
    run.pings.append(p);
}

} // namespace nt::reader
