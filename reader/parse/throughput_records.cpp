/*
 * Reads the throughput stretch of a run into run.throughput, one entry for each known iperf3 run,
 * and run.latency, a list in the order of the report. throughputStart opens the stretch, after
 * which busy refusals, run records and latency series may alternate. phase and nextIperf carry the
 * expected order between the methods, and a breach is noted without dropping the record. The
 * figures themselves come from parseIperf and readEchoTimes, which work on the text gathered here.
 */
#include "reader/parse/run_records.h"

#include "probes/echo_times.h"
#include "reader/parse/iperf_output.h"
#include "run/throughput_runs.h"

#include <QRegularExpression>

#include <algorithm>

// The throughput records: the start, the four iperf3 runs, the latency series beside
// them and the busy refusals before a run.
namespace nt::reader {

namespace rt = nt::record_texts;

void RunParser::throughputStart()
{
    if (phase > Phase::Throughput || !run.throughputStart.isEmpty())
        note(QStringLiteral("iperf3"), i,
             QStringLiteral("the throughput start record stands out of its place"));
    if (!run.throughputStart.isEmpty())
        again(QStringLiteral("iperf3"), i, QStringLiteral("a second throughput start record"));
    // The ping series end where the throughput starts, so this is the place to count them. With 8
    // addresses expected and 6 series read, the note says 2 are missing. A failed trace gives no
    // list to count against.
    if (expectedKnown && !run.trace.failed && run.pings.size() < expectedPings.size())
        note(QStringLiteral("ping"), i,
             QStringLiteral("%1 ping record(s) missing: the trace names %2 address(es)")
                 .arg(expectedPings.size() - run.pings.size())
                 .arg(expectedPings.size()));
    phase = Phase::Throughput;
    run.throughputStart = L[i + 1];
    i += 2;
}

void RunParser::throughput(bool failed)
{
    const qsizetype start = i;
    // In a good record the rest of the heading is the label alone, so colon is set to its full
    // length and the same left(colon) serves both kinds. A failure without ": " leaves colon at -1
    // and the run unknown.
    const QString first =
        L[i + 1].mid(failed ? rt::throughputFailure().size() : rt::throughput().size());
    // A failure record names its run before ": " (no label holds a colon).
    const qsizetype colon = failed ? first.indexOf(QStringLiteral(": ")) : first.size();
    const int index = colon >= 0 ? throughputRunIndex(QStringView(first).left(colon)) : -1;
    if (index < 0) {
        note(QStringLiteral("iperf3"), i + 1,
             QStringLiteral("unknown iperf3 run: \"%1\"").arg(first.left(40)));
        // The body of an unknown run is passed over up to the next group, so that parsing resumes
        // at a heading and not inside the output.
        i += 2;
        while (has(i) && !opensGroup(i))
            ++i;
        return;
    }
    Throughput &t = run.throughput[index];
    const QString part = QStringLiteral("iperf3 ") + t.label;
    if (t.present)
        again(part, i, QStringLiteral("a second record of the iperf3 run %1").arg(t.label));
    // Phase::Pings is accepted as well as Phase::Throughput, so a run that follows the pings
    // without a start record gets no note here.
    if (index < nextIperf || phase > Phase::Throughput || phase < Phase::Pings)
        note(part, i, QStringLiteral("the record of this run stands out of its place"));
    phase = Phase::Throughput;
    nextIperf = index + 1;
    t.present = true;
    t.failed = failed;
    t.line = lineNo(i + 1);
    if (failed) {
        t.failure = first.mid(t.label.size() + 2);
        i += 2;
        QString err = textUntilDetails(i);
        if (err.startsWith(rt::errorOutput()))
            err = err.mid(rt::errorOutput().size());
        else
            note(part, start + 2, QStringLiteral("\"%1\" expected").arg(rt::errorOutput()));
        // A run ended at its time limit keeps what it had printed after its error output.
        const qsizetype printed = err.indexOf(u'\n' + rt::output());
        if (printed >= 0) {
            // The output is copied before err is truncated, since the cut removes it from err. The
            // 1 steps over the line break that was part of the search, which also makes the
            // heading count only at the start of a line.
            t.output = err.mid(printed + 1 + rt::output().size());
            err.truncate(printed);
        }
        t.errorOutput = err;
        const QString d = details(i, part);
        failure(part, t.failure, d, start + 1, kThroughputRuns[size_t(index)].optional);
        return;
    }
    t.output = outputAfterHeading(part);
    QString why;
    parseIperf(t, &why);
    // parseIperf leaves why empty when it has found both summary lines.
    if (!why.isEmpty())
        note(part, start + 1, why);
    const bool shouldReverse =
        kThroughputRuns[size_t(index)].direction == ThroughputDirection::Down;
    // In iperf3's reverse mode the server sends, which is what a download needs. The check waits
    // for understood, because in an unread output a missing "Reverse mode" line proves nothing.
    if (t.understood && t.reverse != shouldReverse)
        note(part, start + 1,
             shouldReverse ? QStringLiteral("the run does not say it ran in reverse mode")
                           : QStringLiteral("the run says it ran in reverse mode"));
}

void RunParser::latency(bool failed)
{
    const qsizetype start = i;
    LatencyRecord r;
    r.failed = failed;
    r.line = lineNo(i + 1);
    QString heading = L[i + 1];
    if (failed) {
        heading = heading.mid(rt::latencyFailure().size());
        const qsizetype colon = heading.indexOf(QStringLiteral(": "));
        // Without ": " the whole heading is taken as the name of the series and the failure text
        // stays empty.
        r.failure = colon >= 0 ? heading.mid(colon + 2) : QString();
        heading = colon >= 0 ? heading.left(colon) : heading;
    }
    QString part = QStringLiteral("latency");
    if (heading.startsWith(rt::latencyIdle())) {
        r.server = heading.mid(rt::latencyIdle().size());
    } else if (heading.startsWith(rt::latencyLoaded())) {
        const QString rest = heading.mid(rt::latencyLoaded().size());
        // The longer label first: "BB UP" before "UP".
        std::array<QString, kThroughputRuns.size()> labels = throughputLabels();
        std::stable_sort(labels.begin(), labels.end(),
                         [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &label : labels) {
            if (rest.startsWith(label + rt::latencyServer())) {
                r.label = label;
                r.server = rest.mid(label.size() + rt::latencyServer().size());
                break;
            }
        }
        // The series is still appended below, with an empty label, so its figures are kept even
        // though no run claims them.
        if (r.label.isEmpty())
            note(part, i + 1,
                 QStringLiteral("unknown run of a latency series: \"%1\"").arg(rest.left(40)));
    } else {
        note(part, i + 1, QStringLiteral("unknown latency series: \"%1\"").arg(heading.left(60)));
    }
    if (!r.label.isEmpty())
        part += u' ' + r.label;
    // Only the phase is tested. A series changes neither phase nor nextIperf, so it can stand on
    // either side of its run.
    if (phase != Phase::Throughput)
        note(part, i, QStringLiteral("the latency record stands out of its place"));
    if (failed) {
        i += 2;
        QString out = textUntilDetails(i);
        if (out.startsWith(rt::output()))
            r.output = out.mid(rt::output().size());
        else
            note(part, start + 2, QStringLiteral("\"%1\" expected").arg(rt::output()));
        // Not a stage failure: a series never fails its run; the latency summary says
        // what it could not measure.
        details(i, part);
    } else {
        r.output = outputAfterHeading(part);
    }
    // A failed series is read as well: the echoes printed before it broke off still count.
    const EchoTimes echoes = readEchoTimes(r.output);
    r.rttMs = echoes.rttMs;
    r.counted = echoes.counted;
    r.sent = echoes.sent;
    r.received = echoes.received;
    run.latency.append(r);
}

// A busy refusal before the run's own record: which run, and on which port.
void RunParser::throughputBusy()
{
    const QString first = L[i + 1].mid(rt::throughputBusy().size());
    // For "BB UP, port 5201: " the groups are "BB UP" and "5201". Five digits at most always fit
    // the int made of them below.
    static const QRegularExpression re(QStringLiteral(R"(^(.+), port (\d{1,5}): )"));
    const QRegularExpressionMatch m = re.match(first);
    const int index = m.hasMatch() ? throughputRunIndex(m.captured(1)) : -1;
    if (index < 0) {
        note(QStringLiteral("iperf3"), i + 1,
             QStringLiteral("unknown iperf3 busy refusal: \"%1\"").arg(first.left(40)));
    } else {
        Throughput &t = run.throughput[index];
        // nextIperf is compared but not advanced, so the run's own record still comes in turn
        // after one or more refusals, each of which adds its port to busyPorts.
        if (index < nextIperf || phase > Phase::Throughput || phase < Phase::Pings)
            note(QStringLiteral("iperf3 ") + t.label, i,
                 QStringLiteral("the busy refusal stands out of its place"));
        phase = Phase::Throughput;
        t.busyPorts.append(m.captured(2).toInt());
    }
    // Known or not, the refusal's body is left behind, so the cursor moves on in both cases.
    i = bodyEnd(i + 2);
}

} // namespace nt::reader
