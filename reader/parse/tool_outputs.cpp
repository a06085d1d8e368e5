/*
 * Turns the raw text of the network tools and of the address lookup into figures: hops from
 * traceroute or tracert, loss and round trip times from fping, rates from iperf3, and key and
 * value pairs from the lookup. Each of these parsers first clears its understood flag and sets it
 * only once the text has held up. Where a parser takes why, it may be null; otherwise it receives
 * the reason for a failure. Fields filled before a parser gives up may remain, so callers must
 * look at understood first. The helpers in the unnamed namespaces handle single lines and values.
 */
#include "reader/parse/tool_outputs.h"

#include "reader/model/statistics.h"
#include "reader/text/decimal.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace nt::reader {

namespace {

bool isDottedQuad(QStringView t)
{
    int dots = 0, digits = 0;
    for (const QChar c : t) {
        if (c == u'.') {
            if (digits == 0)
                return false;
            ++dots;
            digits = 0;
        } else if (c >= u'0' && c <= u'9') {
            if (++digits > 3)
                return false;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

// The first character must be a digit, which turns away signs and a leading point before
// readDecimal sees them. The last operand tests whether a value was read, so "0" counts as a
// number.
bool isNumber(QStringView t)
{
    return !t.isEmpty() && t[0].isDigit() && readDecimal(t);
}

// --- traceroute -n -------------------------------------------------------------------

// " 3  198.18.1.1  0.512 ms  * 0.498 ms" and " 4  * * *". A hop line whose probes went
// to different routers names each of them; the first is the hop's address.
bool parseLinuxHop(const QString &line, Hop &hop)
{
    const QList<QStringView> tokens = QStringView(line).split(u' ', Qt::SkipEmptyParts);
    if (tokens.size() < 2)
        return false;
    bool ok = false;
    hop.number = tokens[0].toInt(&ok);
    if (!ok || hop.number <= 0)
        return false;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        QStringView t = tokens[i];
        if (t == u"*") {
            // A lost probe is kept as a star, so the list shows the probes in order, answered or
            // not.
            hop.probes << QStringLiteral("*");
        } else if (isNumber(t) && i + 1 < tokens.size() && tokens[i + 1] == u"ms") {
            // The unit is a token of its own and must follow the number; the extra step of i
            // consumes it, or it would be taken for a name on the next pass.
            hop.probes << t.toString() + QStringLiteral(" ms");
            ++i;
        } else if (t.startsWith(u'!')) {
            // Marks such as "!H" may follow several probes; they are collected with a space
            // between them.
            hop.annotation +=
                (hop.annotation.isEmpty() ? QString() : QStringLiteral(" ")) + t.toString();
        } else {
            // Where a name is printed, the address follows it in parentheses, which are removed
            // before the test.
            if (t.startsWith(u'(') && t.endsWith(u')'))
                t = t.mid(1, t.size() - 2);
            if (isDottedQuad(t)) {
                if (hop.address.isEmpty())
                    hop.address = t.toString();
            } else if (hop.address.isEmpty() && hop.name.isEmpty()) {
                // One word is accepted as a name, and only before an address. Any further word
                // rejects the line, which keeps a sentence that happens to start with a number
                // from becoming a hop.
                hop.name = t.toString();
            } else {
                return false;
            }
        }
    }
    if (hop.probes.isEmpty())
        return false;
    // A hop of stars alone has no address; the line is still a valid hop.
    hop.silent = hop.address.isEmpty();
    return true;
}

// tracert: "  1    <1 ms    <1 ms    <1 ms  192.168.1.1", "  4    12 ms     *    11 ms
// dns.google [8.8.8.8]", "  3     *        *        *     Request timed out." (the
// message is in the PC's language).
bool parseWindowsHop(const QString &line, Hop &hop)
{
    // The three probe columns are fixed and the rest of the line is free text, so the parser does
    // not depend on the language of the messages. A "<1 ms" keeps its "<".
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d+)\s+(\*|<?\d+\s*ms)\s+(\*|<?\d+\s*ms)\s+(\*|<?\d+\s*ms)\s*(.*)$)"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    hop.number = m.captured(1).toInt();
    for (int k = 2; k <= 4; ++k) {
        QString p = m.captured(k);
        // Removing the spaces and putting one back gives one spelling: "12   ms" becomes "12ms"
        // and then "12 ms". A star passes unchanged.
        p.remove(u' ');
        if (p.endsWith(QStringLiteral("ms")))
            p.insert(p.size() - 2, u' ');
        hop.probes << p;
    }
    const QString rest = m.captured(5).trimmed();
    static const QRegularExpression named(
        QStringLiteral(R"(^(\S+)\s+\[(\d+\.\d+\.\d+\.\d+)\]\s*(.*)$)"));
    static const QRegularExpression bare(QStringLiteral(R"(^(\d+\.\d+\.\d+\.\d+)\s*(.*)$)"));
    if (const QRegularExpressionMatch n = named.match(rest); n.hasMatch()) {
        hop.name = n.captured(1);
        hop.address = n.captured(2);
        hop.annotation = n.captured(3);
    } else if (const QRegularExpressionMatch b = bare.match(rest); b.hasMatch()) {
        hop.address = b.captured(1);
        hop.annotation = b.captured(2);
    } else {
        hop.annotation = rest;
    }
    hop.silent = hop.address.isEmpty();
    return true;
}

// An address in brackets is preferred, since tracert writes the resolved address there after the
// name. The bare form must not touch another digit or dot, so no part of "1.2.3.4.5" is taken.
// Without an address the result is empty.
QString firstBracketedOrBareAddress(const QString &line)
{
    static const QRegularExpression bracketed(QStringLiteral(R"(\[(\d+\.\d+\.\d+\.\d+)\])"));
    if (const QRegularExpressionMatch m = bracketed.match(line); m.hasMatch())
        return m.captured(1);
    static const QRegularExpression bare(
        QStringLiteral(R"((?<![\d.])(\d+\.\d+\.\d+\.\d+)(?![\d.]))"));
    if (const QRegularExpressionMatch m = bare.match(line); m.hasMatch())
        return m.captured(1);
    return {};
}

// As QString::toDouble() reads it: 0 where it is no number.
double number(const QString &t)
{
    // parsePing passes only groups matched as digits with an optional fraction, and tests the
    // optional ones first, so the 0 for text that is no number does not arise there.
    if (const std::optional<double> v = plainDecimal(t))
        return *v;
    return t.toDouble();
}

// Where needle first stands in line from `from` on, or -1: found by one of its
// characters, needle[pivot], which a vectorised search finds quickly. In the short
// echo lines, of which a report holds hundreds a run, that is several times quicker
// than a search for the whole needle.
qsizetype findBy(QStringView line, QStringView needle, qsizetype pivot, qsizetype from = 0)
{
    const QChar c = needle[pivot];
    for (qsizetype k = line.indexOf(c, from + pivot); k >= 0; k = line.indexOf(c, k + 1)) {
        const qsizetype start = k - pivot;
        // The length is tested first because sliced() requires a range that lies within the view.
        if (start + needle.size() <= line.size() && line.sliced(start, needle.size()) == needle)
            return start;
    }
    return -1;
}

// The RTT of one echo line in ms, read by hand: a report holds hundreds of them a run.
std::optional<double> echoTime(QStringView line)
{
    qsizetype from = -1, to = -1;
    if (line.startsWith(u"Reply[")) {
        // Windows Fping: "Reply[3] from 192.168.1.1: bytes=1000 time=0.9 ms TTL=64".
        const qsizetype t = line.indexOf(u" time=");
        if (t < 0)
            return std::nullopt;
        from = t + 6;
        to = from;
        while (to < line.size() && (line[to].isDigit() || line[to] == u'.'))
            ++to;
        // The unit is required with or without a space, so a line cut off after the number is not
        // counted as an echo.
        if (!line.mid(to).startsWith(u" ms") && !line.mid(to).startsWith(u"ms"))
            return std::nullopt;
    } else {
        // fping -c: "127.0.0.1 : [3], 1008 bytes, 0.055 ms (0.058 avg, 0% loss)".
        const qsizetype open = findBy(line, u" : [", 1);
        // " ms (" marks the echo's own time, as the average comes after the bracket. In the
        // sample, to is the space before "ms" and from follows the space before the number, which
        // leaves "0.055".
        to = findBy(line, u" ms (", 4);
        if (open < 0 || to < open || findBy(line, u" bytes, ", 6, open) < 0)
            return std::nullopt;
        from = line.lastIndexOf(u' ', to - 1) + 1;
    }
    // Covers an empty number and one that does not begin with a digit.
    if (to <= from || !line[from].isDigit())
        return std::nullopt;
    return readDecimal(line.sliced(from, to - from));
}

} // namespace

// Settles which tool wrote the output, then reads each line by that tool's rules. firstLine is the
// number of the output's first line, from which each hop gets its own. The tool is not reset here,
// so one already set in trace on entry rules out the other tool's parser.
void parseTrace(Trace &trace, int firstLine, QString *why)
{
    trace.hops.clear();
    trace.understood = false;
    const QStringList lines = trace.output.split(u'\n');
    int unknown = 0;
    QString firstUnknown;
    bool header = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (QStringView(line).trimmed().isEmpty())
            continue;
        if (!header && trace.hops.isEmpty()) {
            if (line.startsWith(QStringLiteral("traceroute to "))) {
                static const QRegularExpression re(
                    QStringLiteral(R"(^traceroute to \S+ \((\d+\.\d+\.\d+\.\d+)\))"));
                // The heading settles the tool before any hop is read. This matters because a
                // silent hop, " 4  * * *", fits the tracert pattern too.
                trace.tool = Tool::Linux;
                trace.destinationAddress = re.match(line).captured(1);
                header = true;
                continue;
            }
        }
        Hop hop;
        hop.line = firstLine + int(i);
        bool parsed = false;
        // Once a hop has matched, its tool is fixed for the rest of the output, so the two formats
        // cannot mix within one trace.
        if (trace.tool != Tool::Linux && parseWindowsHop(line, hop)) {
            trace.tool = Tool::Windows;
            parsed = true;
        } else {
            hop = Hop{};
            hop.line = firstLine + int(i);
            if (trace.tool != Tool::Windows && parseLinuxHop(line, hop)) {
                trace.tool = Tool::Linux;
                parsed = true;
            }
        }
        if (parsed) {
            trace.hops << std::move(hop);
            continue;
        }
        // tracert's heading ("Tracing route to dns.google [8.8.8.8]", in the PC's
        // language) comes before the first hop; its closing line after the last.
        if (trace.hops.isEmpty() && trace.destinationAddress.isEmpty()) {
            // Lines before the first hop are searched until one yields an address; an empty result
            // leaves the next line its chance.
            trace.destinationAddress = firstBracketedOrBareAddress(line);
            continue;
        }
        // Further lines ahead of the first hop, and unread lines of tracert, are passed over
        // because they may be in any language. Only unread lines after the first traceroute hop
        // count against the trace.
        if (trace.hops.isEmpty() || trace.tool == Tool::Windows)
            continue;
        if (++unknown == 1)
            firstUnknown = line;
    }
    if (trace.hops.isEmpty()) {
        if (why)
            *why = QStringLiteral("no hop line found in the trace output");
        return;
    }
    for (qsizetype i = 0; i < trace.hops.size(); ++i) {
        // Hops must count up from 1 without a gap: 1, 2, 4 stops with "hop 4 stands where hop 3
        // was expected". The hops stay in the list, but understood remains false.
        if (trace.hops[i].number != i + 1) {
            if (why)
                *why = QStringLiteral("hop %1 stands where hop %2 was expected")
                           .arg(trace.hops[i].number)
                           .arg(i + 1);
            return;
        }
    }
    if (unknown > 0 && why)
        *why = QStringLiteral("%1 line(s) of the trace not understood, the first: \"%2\"")
                   .arg(unknown)
                   .arg(firstUnknown.left(80));
    // When the output named no address, a destination that was itself given as an address serves
    // instead.
    if (trace.destinationAddress.isEmpty() && isDottedQuad(trace.destination))
        trace.destinationAddress = trace.destination;
    const Hop &last = trace.hops.last();
    // The test for an empty address is needed because a silent last hop has an empty one too, and
    // two empty strings would compare equal.
    trace.reachedDestination =
        !trace.destinationAddress.isEmpty() && last.address == trace.destinationAddress;
    // Unknown lines do not stop the work above, so the destination fields are filled even when the
    // trace ends up not understood.
    trace.understood = unknown == 0;
}

// Finds the statistics from the end of the output, checks that they agree with themselves, and
// only then reads the single echoes from the start. The series is understood on its statistics
// alone; the echoes add the median, the jitter and the list of times.
void parsePing(PingSeries &ping, QString *why)
{
    ping.understood = false;
    static const QRegularExpression linux(QStringLiteral(
        R"(^\s*(\S+)\s*:\s*xmt/rcv/%loss = (\d+)/(\d+)/(\d+(?:\.\d+)?)%(?:, min/avg/max = (\d+(?:\.\d+)?)/(\d+(?:\.\d+)?)/(\d+(?:\.\d+)?))?\s*$)"));
    static const QRegularExpression statsFor(
        QStringLiteral(R"(^\s*Ping statistics for ([^\s:]+)\s*:\s*$)"));
    static const QRegularExpression packets(QStringLiteral(
        R"(^\s*Packets: Sent = (\d+), Received = (\d+), Lost = (\d+) \((\d+(?:\.\d+)?)% loss\),?\s*$)"));
    static const QRegularExpression times(QStringLiteral(
        R"(^\s*Minimum = (\d+(?:\.\d+)?) ?ms, Maximum = (\d+(?:\.\d+)?) ?ms, Average = (\d+(?:\.\d+)?) ?ms\s*$)"));

    // Views into the output: a series has a line for every echo.
    const QList<QStringView> lines = QStringView(ping.output).split(u'\n');
    // The statistics stand at the end; the echo lines before them are not needed.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QStringView line = lines[i];
        if (line.contains(QStringLiteral("xmt/rcv/%loss"))) {
            const QRegularExpressionMatch m = linux.match(line);
            // A line that carries the marker but does not fit the pattern ends the search, so an
            // earlier line cannot stand in for it.
            if (!m.hasMatch())
                break;
            ping.tool = Tool::Linux;
            ping.address = m.captured(1);
            ping.sent = m.captured(2).toInt();
            ping.received = m.captured(3).toInt();
            ping.lossPercent = number(m.captured(4));
            // The times are an optional part of the pattern; without them only the counts and the
            // loss are set.
            if (m.hasCaptured(5)) {
                ping.minMs = number(m.captured(5));
                ping.avgMs = number(m.captured(6));
                ping.maxMs = number(m.captured(7));
            }
            ping.understood = true;
            break;
        }
        if (line.contains(QStringLiteral("Packets: Sent ="))) {
            const QRegularExpressionMatch m = packets.match(line);
            if (!m.hasMatch())
                break;
            ping.tool = Tool::Windows;
            ping.sent = m.captured(1).toInt();
            ping.received = m.captured(2).toInt();
            ping.lossPercent = number(m.captured(4));
            if (i > 0) {
                // The Windows form names the address on the line just above the packet counts.
                if (const QRegularExpressionMatch s = statsFor.match(lines[i - 1]); s.hasMatch())
                    ping.address = s.captured(1);
            }
            // The times are looked for on the three lines after the counts. Their order there is
            // minimum, maximum, average, unlike fping's min/avg/max, hence the different group
            // numbers.
            for (qsizetype k = i + 1; k < lines.size() && k <= i + 3; ++k) {
                if (const QRegularExpressionMatch t = times.match(lines[k]); t.hasMatch()) {
                    ping.minMs = number(t.captured(1));
                    ping.maxMs = number(t.captured(2));
                    ping.avgMs = number(t.captured(3));
                }
            }
            // Sent 50, received 48 and lost 2 agree. With lost 3 the series is refused and its
            // times are cleared.
            if (m.captured(3).toInt() != ping.sent - ping.received) {
                if (why)
                    *why = QStringLiteral("the statistics do not add up: %1").arg(line.trimmed());
                ping.minMs.reset();
                ping.avgMs.reset();
                ping.maxMs.reset();
                return;
            }
            ping.understood = true;
            break;
        }
    }
    if (!ping.understood) {
        if (why)
            *why = QStringLiteral("no statistics line found in the ping output");
        return;
    }
    // This matters for the fping -c line, which has no lost count; the Windows counts have already
    // passed the sum above.
    if (ping.received > ping.sent) {
        ping.understood = false;
        if (why)
            *why = QStringLiteral("more answers than probes (%1 of %2)")
                       .arg(ping.received)
                       .arg(ping.sent);
        return;
    }
    QList<double> echoes;
    for (const QStringView line : lines) {
        if (const std::optional<double> t = echoTime(line))
            echoes << *t;
    }
    // The echoes are used only if there is one for each answer counted. With 48 received and 47
    // lines read, a median would rest on a partial list, so none is set; the series stays
    // understood. Zero answers also match zero echoes, hence the second test.
    if (echoes.size() == ping.received && !echoes.isEmpty()) {
        ping.medianMs = median(echoes);
        ping.jitterMs = meanStep(echoes);
        // The list is moved last, as the median and the jitter still need it.
        ping.timesMs = std::move(echoes);
    }
}

// Converts by powers of ten, as the units are decimal: "9.41" with "Gbits/sec" gives 9410. An
// unreadable number or an unknown unit gives no value, which parseIperf treats like a missing
// summary line.
std::optional<double> rateInMbps(const QString &value, const QString &unit)
{
    const std::optional<double> read = readDecimal(value);
    if (!read)
        return std::nullopt;
    const double v = *read;
    if (unit == u"bits/sec")
        return v / 1e6;
    if (unit == u"Kbits/sec")
        return v / 1e3;
    if (unit == u"Mbits/sec")
        return v;
    if (unit == u"Gbits/sec")
        return v * 1e3;
    if (unit == u"Tbits/sec")
        return v * 1e6;
    return std::nullopt;
}

void parseIperf(Throughput &run, QString *why)
{
    run.understood = false;
    // Fits a line such as "[  5]   0.00-10.00  sec  1.10 GBytes   941 Mbits/sec   12   sender",
    // with the groups "5", "941", "Mbits/sec", "12" and "sender". The count of retransmissions may
    // be absent.
    static const QRegularExpression summary(QStringLiteral(
        R"(^\[\s*(SUM|\d+)\]\s+\d+(?:\.\d+)?-\s*\d+(?:\.\d+)?\s+sec\s+\d+(?:\.\d+)?\s+[KMGT]?Bytes\s+(\d+(?:\.\d+)?)\s+([KMGT]?bits/sec)(?:\s+(\d+))?\s+(sender|receiver)\s*$)"));
    QString senderOf, receiverOf; // "SUM" or a stream number
    for (const QStringView line : QStringView(run.output).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Reverse mode")))
            run.reverse = true;
        const QStringView end = QStringView(line).trimmed();
        // Most iperf3 lines are interval lines without either word at the end, so this cheap test
        // spares them the pattern.
        if (!end.endsWith(u"sender") && !end.endsWith(u"receiver"))
            continue;
        const QRegularExpressionMatch m = summary.match(line);
        if (!m.hasMatch())
            continue;
        const QString who = m.captured(1);
        // The streams' sum wins over a single stream's line, wherever it stands.
        const bool sender = m.captured(5) == u"sender";
        QString &slot = sender ? senderOf : receiverOf;
        // Each direction remembers whose line it holds. Once that is "SUM", a stream's line is
        // skipped; before that, a later line replaces the earlier one.
        if (slot == u"SUM" && who != u"SUM")
            continue;
        slot = who;
        const QString rate = m.captured(2) + u' ' + m.captured(3);
        if (sender) {
            run.senderRate = rate;
            run.senderMbps = rateInMbps(m.captured(2), m.captured(3));
            if (m.hasCaptured(4))
                run.retransmissions = m.captured(4).toLongLong();
            else
                run.retransmissions.reset();
        } else {
            run.receiverRate = rate;
            run.receiverMbps = rateInMbps(m.captured(2), m.captured(3));
        }
    }
    // One direction alone is not accepted: the numbers are cleared together, so no half result can
    // pass for a measurement.
    if (!run.senderMbps || !run.receiverMbps) {
        if (why)
            *why =
                QStringLiteral("no sender and receiver summary lines found in the iperf3 output");
        run.senderMbps.reset();
        run.receiverMbps.reset();
        run.retransmissions.reset();
        return;
    }
    run.understood = true;
}

namespace {

// A value of the lookup rendering, written in the notation of the report: strings
// in single or double quotes with backslash escapes; anything else up to the next
// ", " or closing bracket at the same depth.
class ReprReader {
public:
    explicit ReprReader(QString text) : s(std::move(text)) {}
    QString s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    bool eat(QStringView t)
    {
        if (QStringView(s).mid(i).startsWith(t)) {
            i += t.size();
            return true;
        }
        return false;
    }

    // Reads a quoted string at i and returns it without quotes and with its escapes resolved. If
    // no quote stands there, i does not move, so the caller can try other() at the same place. A
    // string without its closing quote gives nothing.
    std::optional<QString> string()
    {
        if (atEnd() || (s[i] != u'\'' && s[i] != u'"'))
            return std::nullopt;
        const QChar quote = s[i++];
        QString out;
        while (!atEnd()) {
            const QChar c = s[i++];
            if (c == quote)
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar e = s[i++];
            int hex = 0;
            switch (e.unicode()) {
            case 't':
                out += u'\t';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 'x':
                hex = 2;
                break;
            case 'u':
                hex = 4;
                break;
            case 'U':
                hex = 8;
                break;
            default:
                // Any other escaped character stands for itself, which covers the escaped quote
                // and the backslash.
                out += e;
                break;
            }
            if (hex) {
                bool ok = false;
                const uint cp = s.mid(i, hex).toUInt(&ok, 16);
                if (!ok || i + hex > s.size() || cp > 0x10FFFF)
                    return std::nullopt;
                // fromUcs4 writes a code point above 0xFFFF as a surrogate pair, so one escape may
                // add two QChars.
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
                i += hex;
            }
        }
        return std::nullopt;
    }

    // Any other value, nested brackets included, as written.
    std::optional<QString> other()
    {
        const qsizetype start = i;
        int depth = 0;
        while (!atEnd()) {
            const QChar c = s[i];
            if (c == u'\'' || c == u'"') {
                // string() is called only to move past the quoted text, so that commas and
                // brackets inside it do not count. Its result is dropped because the value is
                // returned as written.
                if (!string())
                    return std::nullopt;
                continue;
            }
            if (c == u'[' || c == u'{') {
                ++depth;
            } else if (c == u']' || c == u'}') {
                // A closing bracket at depth 0 belongs to the enclosing rendering and is left for
                // the caller. In "[1, 2], " the inner comma is at depth 1 and is kept, and the
                // outer one ends the value.
                if (depth == 0)
                    break;
                --depth;
            } else if (c == u',' && depth == 0) {
                break;
            }
            ++i;
        }
        // An unclosed bracket or an empty value is refused.
        if (depth != 0 || i == start)
            return std::nullopt;
        return s.mid(start, i - start);
    }
};

} // namespace

QList<std::pair<QString, QString>> lookupMembers(const QString &rendering, bool *understood)
{
    // Every comma of the reply became a line break, and a line break inside a string
    // is written as "\n", so each raw line break stands for one comma.
    QString text = rendering;
    text.replace(u'\n', u',');
    ReprReader r(text);
    QList<std::pair<QString, QString>> members;
    *understood = false;
    if (!r.eat(u"{"))
        return members;
    // An empty reply is valid and gives no members.
    if (r.eat(u"}")) {
        *understood = r.atEnd();
        return members;
    }
    while (true) {
        const std::optional<QString> key = r.string();
        // From here on a failure returns the members read so far with understood still false, so
        // the caller can use what came before the break.
        if (!key || !r.eat(u": "))
            return members;
        std::optional<QString> value = r.string();
        // Unquoted values, such as numbers or lists, fail string() at once and are taken as raw
        // text.
        if (!value)
            value = r.other();
        if (!value)
            return members;
        members.append({*key, *value});
        // Text after the closing brace makes the reply not understood, though its members are
        // still returned.
        if (r.eat(u"}")) {
            *understood = r.atEnd();
            return members;
        }
        if (!r.eat(u", "))
            return members;
    }
}

} // namespace nt::reader
