#include "reader/parse/run_parser.h"

#include "probes/address_extract.h"
#include "probes/echo_times.h"
#include "reader/model/latency.h"
#include "reader/parse/digest.h"
#include "reader/parse/tool_outputs.h"
#include "reader/text/encoding.h"
#include "reader/text/fixed_texts.h"
#include "run/record_texts.h"
#include "run/records.h"

#include <QRegularExpression>
#include <QStringEncoder>

namespace nt::reader {

namespace rt = nt::record_texts;

namespace {

// Bytes of a run's text hashed at a time.
constexpr qsizetype kHashBuffer = 16 * 1024;

const QString &longRule()
{
    static const QString r = records::longRule();
    return r;
}

const QString &shortRule()
{
    static const QString r = records::shortRule();
    return r;
}

bool isStamp(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?$)"));
    return line.size() >= 19 && line.size() <= 26 && re.match(line).hasMatch();
}

enum class Phase { Header, Lookup, Commands, Pings, Throughput, Closing, Total, Mail };

class Parser {
public:
    Parser(const QStringList &lines, int firstLine, Run &run) : L(lines), base(firstLine), run(run)
    {
    }

    void parse();
    qsizetype keyEnd = -1; // end of the text the key covers

private:
    const QStringList &L;
    const int base;
    Run &run;
    qsizetype i = 0;
    Phase phase = Phase::Header;
    int nextCommand = 0;
    int nextIperf = 0;
    QStringList expectedPings;
    bool expectedKnown = false;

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

    bool opensGroup(qsizetype k) const
    {
        const QString &l = L[k];
        if (l == longRule() || l == shortRule() || l.startsWith(rt::totalTime()))
            return true;
        return l.isEmpty() && k + 1 < L.size() && L[k + 1].startsWith(rt::trace());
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
    QString outputOf(qsizetype from, qsizetype end, const QString &part)
    {
        if (end == from || !L[end - 1].isEmpty()) {
            note(part, end > from ? end - 1 : from,
                 end >= L.size()
                     ? QStringLiteral("the run ends inside this record: it is cut short")
                     : QStringLiteral("the record does not end with an empty line"));
            return QStringList(L.mid(from, end - from)).join(u'\n') + u'\n';
        }
        return QStringList(L.mid(from, end - 1 - from)).join(u'\n') + u'\n';
    }
    // A record of a short rule at i, a heading, an empty line and captured output:
    // the output, with i moved past it.
    QString outputAfterHeading(const QString &part)
    {
        qsizetype from = i + 3;
        if (!at(i + 2).isEmpty()) {
            note(part, i + 2, QStringLiteral("an empty line expected after the heading"));
            from = i + 2;
        }
        const qsizetype end = bodyEnd(from);
        const QString out = outputOf(from, end, part);
        i = end;
        return out;
    }
    // "Traceback details:" at k and its lines up to the empty line; returns them.
    QString details(qsizetype &k, const QString &part)
    {
        if (at(k) != rt::details()) {
            note(part, k,
                 has(k) ? QStringLiteral("\"%1\" expected, found \"%2\"")
                              .arg(rt::details(), at(k).left(80))
                        : QStringLiteral("the run ends before the error details"));
            return {};
        }
        QStringList lines;
        ++k;
        while (has(k) && !L[k].isEmpty() && !opensGroup(k))
            lines << L[k++];
        if (has(k) && L[k].isEmpty())
            ++k;
        else
            note(part, k, QStringLiteral("the error details are cut short"));
        return lines.join(u'\n');
    }
    // A failure text that may run over several lines, up to "Traceback details:".
    QString textUntilDetails(qsizetype &k)
    {
        QStringList lines;
        while (has(k) && L[k] != rt::details() && !(lines.size() > 0 && opensGroup(k)))
            lines << L[k++];
        return lines.join(u'\n');
    }
    void failure(const QString &stage, const QString &description, const QString &details,
                 qsizetype line, bool optional = false)
    {
        run.failures.append({stage, description, details, optional, lineNo(line)});
    }

    void header();
    bool group();
    void lookup(bool failed);
    void command(int index, bool failed);
    void trace();
    void traceFailure();
    void ping(bool failed);
    void throughputStart();
    void throughput(bool failed);
    void latency(bool failed);
    void throughputBusy();
    void closing(bool failed);
    void total();
    void mail();
    void skipUnknown(const QString &why);
};

void Parser::parse()
{
    header();
    while (i < L.size()) {
        const qsizetype before = i;
        if (!group() && i == before)
            skipUnknown(
                QStringLiteral("a line that opens no record group: \"%1\"").arg(at(i).left(80)));
    }
    if (keyEnd < 0)
        keyEnd = L.size();
    if (!run.complete)
        note(QStringLiteral("run"), L.size() - 1,
             QStringLiteral("the run has no total time record: it was cut short or is still "
                            "running"));
}

void Parser::skipUnknown(const QString &why)
{
    note(QStringLiteral("run"), i, why);
    ++i;
    while (i < L.size() && !opensGroup(i))
        ++i;
}

void Parser::header()
{
    while (has(i) && L[i].isEmpty())
        ++i;
    if (at(i) == longRule() && at(i + 1).startsWith(rt::id()) &&
        at(i + 2).startsWith(rt::email())) {
        run.subscriberId = at(i + 1).mid(rt::id().size());
        const QString emailLine = at(i + 2).mid(rt::email().size());
        const qsizetype n = emailLine.indexOf(rt::name());
        const qsizetype p = emailLine.lastIndexOf(rt::phone());
        if (n >= 0 && p > n) {
            run.email = emailLine.left(n);
            run.name = emailLine.mid(n + rt::name().size(), p - n - rt::name().size());
            run.phone = emailLine.mid(p + rt::phone().size());
        } else {
            run.email = emailLine;
            note(QStringLiteral("header"), i + 2,
                 QStringLiteral("the Email line lacks its name or phone label"));
        }
        i += 3;
    } else {
        note(QStringLiteral("header"), i, QStringLiteral("the run header is not whole"));
    }
    // An empty line, the long rule, the start line, an empty line, the long rule.
    for (qsizetype k = i; k < i + 3 && has(k); ++k) {
        if (L[k].startsWith(rt::start())) {
            run.startTime = L[k].mid(rt::start().size());
            if (!isStamp(run.startTime))
                note(QStringLiteral("header"), k,
                     QStringLiteral("the start time is not a time stamp"));
            i = k + 1;
            if (at(i).isEmpty() && at(i + 1) == longRule())
                i += 2;
            else
                note(QStringLiteral("header"), i, QStringLiteral("the run header is cut short"));
            phase = Phase::Lookup;
            return;
        }
    }
    note(QStringLiteral("header"), i, QStringLiteral("the run header has no start time"));
    phase = Phase::Lookup;
}

bool Parser::group()
{
    const QString &l = L[i];
    const QString next = at(i + 1);
    if (phase == Phase::Mail && (l == longRule() || l == shortRule() || l.isEmpty()) &&
        opensGroup(i) && !next.startsWith(rt::mailFailure()))
        again(QStringLiteral("run"), i, QStringLiteral("a record after the total time record"));
    if (l == longRule()) {
        if (next == rt::lookup()) {
            lookup(false);
            return true;
        }
        if (next.startsWith(rt::lookupFailure())) {
            lookup(true);
            return true;
        }
        return false;
    }
    if (l.isEmpty() && next.startsWith(rt::trace())) {
        trace();
        return true;
    }
    if (l.startsWith(rt::totalTime())) {
        total();
        return true;
    }
    if (l != shortRule())
        return false;
    if (!has(i + 1)) {
        note(QStringLiteral("run"), i, QStringLiteral("the run ends after a short rule"));
        ++i;
        return true;
    }
    if (next.startsWith(rt::closingFailure())) {
        closing(true);
        return true;
    }
    if (next.startsWith(rt::commandFailure())) {
        const QString rest = next.mid(rt::commandFailure().size());
        for (int k = 0; k < 5; ++k) {
            if (rest.startsWith(rt::commandLabels()[k] + QStringLiteral(": "))) {
                command(k, true);
                return true;
            }
        }
    }
    if (next.startsWith(rt::traceFailure())) {
        traceFailure();
        return true;
    }
    if (next.startsWith(rt::pingFailure())) {
        ping(true);
        return true;
    }
    if (isStamp(next)) {
        throughputStart();
        return true;
    }
    if (next.startsWith(rt::throughput())) {
        throughput(false);
        return true;
    }
    if (next.startsWith(rt::throughputFailure())) {
        throughput(true);
        return true;
    }
    if (next.startsWith(rt::throughputBusy())) {
        throughputBusy();
        return true;
    }
    if (next.startsWith(rt::mailFailure())) {
        mail();
        return true;
    }
    if (next.startsWith(rt::latencyIdle()) || next.startsWith(rt::latencyLoaded())) {
        latency(false);
        return true;
    }
    if (next.startsWith(rt::latencyFailure())) {
        latency(true);
        return true;
    }
    // Free text: its place in the run tells what it is.
    switch (phase) {
    case Phase::Header:
    case Phase::Lookup:
    case Phase::Commands:
        if (nextCommand < 5) {
            command(nextCommand, false);
            return true;
        }
        again(QStringLiteral("command"), i, QStringLiteral("a command record after all five"));
        break;
    case Phase::Pings:
        ping(false);
        return true;
    case Phase::Throughput:
    case Phase::Closing:
        closing(false);
        return true;
    default:
        break;
    }
    return false;
}

void Parser::lookup(bool failed)
{
    const qsizetype start = i;
    if (run.lookup.present)
        again(QStringLiteral("lookup"), i, QStringLiteral("a second lookup record"));
    run.lookup.present = true;
    run.lookup.failed = failed;
    if (phase > Phase::Lookup)
        note(QStringLiteral("lookup"), i,
             QStringLiteral("the lookup record stands out of its place"));
    phase = Phase::Commands;
    if (failed) {
        run.lookup.failure = L[i + 1].mid(rt::lookupFailure().size());
        i += 2;
        const QString d = details(i, QStringLiteral("lookup"));
        failure(QStringLiteral("lookup"), run.lookup.failure, d, start + 1);
        return;
    }
    // The rendering runs from "{" to the line that ends with "}".
    i += 2;
    QStringList lines;
    while (has(i) && !opensGroup(i)) {
        lines << L[i++];
        if (lines.last().endsWith(u'}'))
            break;
    }
    run.lookup.rendering = lines.join(u'\n');
    bool understood = false;
    run.lookup.members = lookupMembers(run.lookup.rendering, &understood);
    if (!understood)
        note(QStringLiteral("lookup"), start + 2,
             QStringLiteral("the lookup reply was not understood"));
    for (const auto &[key, value] : run.lookup.members) {
        if (key == u"ip")
            run.lookup.publicAddress = value;
    }
}

void Parser::command(int index, bool failed)
{
    const QString label = rt::commandLabels()[index];
    const QString part = QStringLiteral("command ") + label;
    if (index < nextCommand || phase > Phase::Commands)
        note(part, i, QStringLiteral("the record of this command stands out of its place"));
    phase = Phase::Commands;
    nextCommand = index + 1;
    CommandOutput &c = run.commands[index];
    if (c.present)
        again(part, i, QStringLiteral("a second record of the command %1").arg(label));
    c.label = label;
    c.present = true;
    c.failed = failed;
    const qsizetype start = i;
    if (failed) {
        c.text = L[i + 1].mid(rt::commandFailure().size() + label.size() + 2);
        i += 2;
        const QString d = details(i, part);
        failure(part, c.text, d, start + 1);
        return;
    }
    const qsizetype end = bodyEnd(i + 1);
    c.text = outputOf(i + 1, end, part);
    i = end;
}

void Parser::trace()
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

void Parser::traceFailure()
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
    text = text.mid(rt::traceFailure().size() + t.destination.size() + 2);
    t.failure = text;
    const QString d = details(i, QStringLiteral("trace"));
    failure(QStringLiteral("trace"), text.isEmpty() ? QStringLiteral("(no error output)") : text, d,
            start + 1);
    expectedKnown = true; // and no series follow
}

void Parser::ping(bool failed)
{
    const qsizetype start = i;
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
        p.address = named.isEmpty() ? expected : named.first();
        // fping ends with status 1 when its target never answered (its manual: "1 if
        // some hosts were unreachable"), on Linux and as the carried Fping.exe alike;
        // the series then got no answer at all.
        const bool onLinux = p.failure.contains(QStringLiteral("'fping "));
        const bool onWindows = p.failure.contains(QStringLiteral("Fping.exe"), Qt::CaseInsensitive);
        if ((onLinux || onWindows) &&
            p.failure.endsWith(QStringLiteral("non-zero exit status 1."))) {
            p.noReply = true;
            p.tool = onLinux ? Tool::Linux : Tool::Windows;
        }
        i += 2;
        const QString d = details(i, part);
        failure(QStringLiteral("ping ") + p.address, p.failure, d, start + 1);
    } else {
        const qsizetype end = bodyEnd(i + 1);
        p.output = outputOf(i + 1, end, part);
        i = end;
        QString why;
        parsePing(p, &why);
        if (!why.isEmpty())
            note(part, start + 1, why);
        if (p.address.isEmpty())
            p.address = expected;
        else if (expectedKnown && !expected.isEmpty() && p.address != expected)
            note(part, start + 1,
                 QStringLiteral("the series pinged %1 where the trace names %2")
                     .arg(p.address, expected));
    }
    if (expectedKnown && n >= expectedPings.size()) {
        note(part, start, QStringLiteral("more ping records than addresses in the trace"));
        if (n == expectedPings.size())
            again(part, start, QStringLiteral("more ping records than addresses in the trace"));
    }
    run.pings.append(p);
}

void Parser::throughputStart()
{
    if (phase > Phase::Throughput || !run.throughputStart.isEmpty())
        note(QStringLiteral("iperf3"), i,
             QStringLiteral("the throughput start record stands out of its place"));
    if (!run.throughputStart.isEmpty())
        again(QStringLiteral("iperf3"), i, QStringLiteral("a second throughput start record"));
    if (expectedKnown && !run.trace.failed && run.pings.size() < expectedPings.size())
        note(QStringLiteral("ping"), i,
             QStringLiteral("%1 ping record(s) missing: the trace names %2 address(es)")
                 .arg(expectedPings.size() - run.pings.size())
                 .arg(expectedPings.size()));
    phase = Phase::Throughput;
    run.throughputStart = L[i + 1];
    i += 2;
}

void Parser::throughput(bool failed)
{
    const qsizetype start = i;
    const QString first =
        L[i + 1].mid(failed ? rt::throughputFailure().size() : rt::throughput().size());
    int index = -1;
    for (int k = 0; k < 4; ++k) {
        const QString &label = throughputLabels()[k];
        if (failed ? first.startsWith(label + QStringLiteral(": ")) : first == label)
            index = k;
    }
    if (index < 0) {
        note(QStringLiteral("iperf3"), i + 1,
             QStringLiteral("unknown iperf3 run: \"%1\"").arg(first.left(40)));
        i += 2;
        while (has(i) && !opensGroup(i))
            ++i;
        return;
    }
    Throughput &t = run.throughput[index];
    const QString part = QStringLiteral("iperf3 ") + t.label;
    if (t.present)
        again(part, i, QStringLiteral("a second record of the iperf3 run %1").arg(t.label));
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
            t.output = err.mid(printed + 1 + rt::output().size());
            err.truncate(printed);
        }
        t.errorOutput = err;
        const QString d = details(i, part);
        failure(part, t.failure, d, start + 1, index >= 2);
        return;
    }
    t.output = outputAfterHeading(part);
    QString why;
    parseIperf(t, &why);
    if (!why.isEmpty())
        note(part, start + 1, why);
    const bool shouldReverse = index == 1 || index == 3;
    if (t.understood && t.reverse != shouldReverse)
        note(part, start + 1,
             shouldReverse ? QStringLiteral("the run does not say it ran in reverse mode")
                           : QStringLiteral("the run says it ran in reverse mode"));
}

void Parser::latency(bool failed)
{
    const qsizetype start = i;
    LatencyRecord r;
    r.failed = failed;
    r.line = lineNo(i + 1);
    QString heading = L[i + 1];
    if (failed) {
        heading = heading.mid(rt::latencyFailure().size());
        const qsizetype colon = heading.indexOf(QStringLiteral(": "));
        r.failure = colon >= 0 ? heading.mid(colon + 2) : QString();
        heading = colon >= 0 ? heading.left(colon) : heading;
    }
    QString part = QStringLiteral("latency");
    if (heading.startsWith(rt::latencyIdle())) {
        r.server = heading.mid(rt::latencyIdle().size());
    } else if (heading.startsWith(rt::latencyLoaded())) {
        const QString rest = heading.mid(rt::latencyLoaded().size());
        // "BB UP" before "UP": the longer label first.
        for (const QString &label : {QStringLiteral("BB DOWN"), QStringLiteral("BB UP"),
                                     QStringLiteral("DOWN"), QStringLiteral("UP")}) {
            if (rest.startsWith(label + rt::latencyServer())) {
                r.label = label;
                r.server = rest.mid(label.size() + rt::latencyServer().size());
                break;
            }
        }
        if (r.label.isEmpty())
            note(part, i + 1,
                 QStringLiteral("unknown run of a latency series: \"%1\"").arg(rest.left(40)));
    } else {
        note(part, i + 1, QStringLiteral("unknown latency series: \"%1\"").arg(heading.left(60)));
    }
    if (!r.label.isEmpty())
        part += u' ' + r.label;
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
    const EchoTimes echoes = readEchoTimes(r.output);
    r.rttMs = echoes.rttMs;
    r.counted = echoes.counted;
    r.sent = echoes.sent;
    r.received = echoes.received;
    run.latency.append(r);
}

// A busy refusal before the run's own record: which run, and on which port.
void Parser::throughputBusy()
{
    const QString first = L[i + 1].mid(rt::throughputBusy().size());
    static const QRegularExpression re(QStringLiteral(R"(^(.+), port (\d{1,5}): )"));
    const QRegularExpressionMatch m = re.match(first);
    int index = -1;
    for (int k = 0; k < 4 && m.hasMatch(); ++k) {
        if (m.captured(1) == throughputLabels()[k])
            index = k;
    }
    if (index < 0) {
        note(QStringLiteral("iperf3"), i + 1,
             QStringLiteral("unknown iperf3 busy refusal: \"%1\"").arg(first.left(40)));
    } else {
        Throughput &t = run.throughput[index];
        if (index < nextIperf || phase > Phase::Throughput || phase < Phase::Pings)
            note(QStringLiteral("iperf3 ") + t.label, i,
                 QStringLiteral("the busy refusal stands out of its place"));
        phase = Phase::Throughput;
        t.busyPorts.append(m.captured(2).toInt());
    }
    i = bodyEnd(i + 2);
}

void Parser::closing(bool failed)
{
    const qsizetype start = i;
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
    if (failed) {
        c.failure = L[i + 1].mid(rt::closingFailure().size());
        i += 2;
        const QString d = details(i, part);
        failure(part, c.failure, d, start + 1);
        return;
    }
    const qsizetype end = bodyEnd(i + 1);
    c.netstatOutput = outputOf(i + 1, end, part);
    i = end;
    if (at(i) != shortRule() || !at(i + 1).startsWith(rt::differenceLabels()[0])) {
        note(part, i,
             has(i) ? QStringLiteral("the counter differences are missing")
                    : QStringLiteral("the run ends before the counter differences"));
        return;
    }
    ++i;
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

void Parser::total()
{
    if (run.complete) {
        note(QStringLiteral("run"), i, QStringLiteral("a second total time record"));
        again(QStringLiteral("run"), i, QStringLiteral("a second total time record"));
    }
    phase = Phase::Mail;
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
    keyEnd = i;
}

void Parser::mail()
{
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

} // namespace

bool opensRun(const QStringList &lines, qsizetype i)
{
    // An empty ID pasted into a mail may have lost the space that ends its line.
    return i >= 2 && lines[i - 2] == longRule() &&
           (lines[i - 1].startsWith(rt::id()) || lines[i - 1] == QStringView(rt::id()).trimmed()) &&
           lines[i].startsWith(rt::email());
}

QStringList pingedAddresses(const QString &traceOutput)
{
    return extractAddresses(traceOutput);
}

Run parseRun(const QStringList &lines, int firstLine, const QString &file)
{
    Run run;
    run.file = file;
    run.firstLine = firstLine;
    run.lastLine = firstLine + int(lines.size()) - 1;
    for (int k = 0; k < 5; ++k)
        run.commands[k].label = rt::commandLabels()[k];
    for (int k = 0; k < 4; ++k)
        run.throughput[k].label = throughputLabels()[k];
    // A PC whose code page lacks a letter writes it as "<U+XXXX>", also in the fixed
    // texts, and one whose code page holds it elsewhere than the code page read in
    // gives another letter: the run is read, and shown, with the letters. Its key stays
    // that of the text as written, so that keys stored before stay true.
    QStringList shown = lines;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        int undone = 0;
        const QString letters = undoEscapes(lines[k], &undone);
        QString restored = restoreFixedTexts(letters);
        if (undone > 0 || restored.constData() != letters.constData()) // changed, not shared
            shown[k] = std::move(restored);
    }
    Parser parser(shown, firstLine, run);
    parser.parse();
    summarizeLatency(run);

    // Leading empty lines belong to the header's layout, not to what was measured.
    qsizetype first = 0;
    while (first < lines.size() && lines[first].isEmpty())
        ++first;
    const qsizetype end = std::min(parser.keyEnd, lines.size());
    // The hash of the lines in UTF-8 joined by line feeds, fed through a buffer of a
    // few kilobytes: a run of many megabytes is never copied whole.
    Sha256 hash;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray buffer;
    qsizetype used = 0;
    for (qsizetype k = first; k < end; ++k) {
        buffer.resize(used + utf8.requiredSpace(lines[k].size()) + 1);
        char *next = utf8.appendToBuffer(buffer.data() + used, lines[k]);
        *next++ = '\n';
        used = next - buffer.constData();
        if (used >= kHashBuffer) {
            hash.add(QByteArrayView(buffer).first(used));
            used = 0;
        }
    }
    hash.add(QByteArrayView(buffer).first(used));
    run.key = QString::fromLatin1(hash.hex());
    return run;
}

} // namespace nt::reader
