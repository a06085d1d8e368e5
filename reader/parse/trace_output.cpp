/*
 * Turns the text of a traceroute or tracert run into a list of hops and decides whether the
 * destination was reached. parseTrace offers each line to a Windows and a Linux hop parser; the
 * traceroute heading or the first hop recognised fixes trace.tool, and from then on only that
 * platform's parser is tried. Lines before the first hop serve to find the destination address.
 * After the loop the hop numbers are checked for gaps, and only a trace that passes with no
 * unknown line is marked understood.
 */
#include "reader/parse/trace_output.h"

#include "reader/text/decimal.h"

#include <QRegularExpression>
#include <QStringList>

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

// The first character must be a digit, so "-5" or ".5" is refused before readDecimal is asked.
bool isNumber(QStringView t)
{
    return !t.isEmpty() && t[0].isDigit() && readDecimal(t);
}

// " 3  198.18.1.1  0.512 ms  * 0.498 ms" and " 4  * * *". A hop line whose probes went
// to different routers names each of them; the first is the hop's address.
bool parseLinuxHop(const QString &line, Hop &hop)
{
    // On false, hop may already hold a number or some probes; the caller must drop it.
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
            hop.probes << QStringLiteral("*");
        } else if (isNumber(t) && i + 1 < tokens.size() && tokens[i + 1] == u"ms") {
            // A time and its unit are two tokens, and both are used up here: "0.512" and "ms"
            // become the one probe "0.512 ms".
            hop.probes << t.toString() + QStringLiteral(" ms");
            ++i;
        } else if (t.startsWith(u'!')) {
            hop.annotation +=
                (hop.annotation.isEmpty() ? QString() : QStringLiteral(" ")) + t.toString();
        } else {
            if (t.startsWith(u'(') && t.endsWith(u')'))
                t = t.mid(1, t.size() - 2);
            if (isDottedQuad(t)) {
                if (hop.address.isEmpty())
                    hop.address = t.toString();
            } else if (hop.address.isEmpty() && hop.name.isEmpty()) {
                // A word is taken as the name once, and only before an address; another stray word
                // makes the whole line no hop.
                hop.name = t.toString();
            } else {
                return false;
            }
        }
    }
    if (hop.probes.isEmpty())
        return false;
    hop.silent = hop.address.isEmpty();
    return true;
}

// tracert: "  1    <1 ms    <1 ms    <1 ms  192.168.1.1", "  4    12 ms     *    11 ms
// dns.google [8.8.8.8]", "  3     *        *        *     Request timed out." (the
// message is in the PC's language).
bool parseWindowsHop(const QString &line, Hop &hop)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d+)\s+(\*|<?\d+\s*ms)\s+(\*|<?\d+\s*ms)\s+(\*|<?\d+\s*ms)\s*(.*)$)"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    hop.number = m.captured(1).toInt();
    for (int k = 2; k <= 4; ++k) {
        QString p = m.captured(k);
        // Spacing is evened out, so "12   ms" and "12ms" both end as "12 ms", the form
        // parseLinuxHop gives too.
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
        // Without an address the rest is a message such as the time-out sentence; it is kept as
        // written and the hop counts as silent.
        hop.annotation = rest;
    }
    hop.silent = hop.address.isEmpty();
    return true;
}

QString firstBracketedOrBareAddress(const QString &line)
{
    static const QRegularExpression bracketed(QStringLiteral(R"(\[(\d+\.\d+\.\d+\.\d+)\])"));
    if (const QRegularExpressionMatch m = bracketed.match(line); m.hasMatch())
        return m.captured(1);
    // The lookarounds refuse a piece of a longer dotted number: 1.2.3.4.5 yields nothing rather
    // than 1.2.3.4.
    static const QRegularExpression bare(
        QStringLiteral(R"((?<![\d.])(\d+\.\d+\.\d+\.\d+)(?![\d.]))"));
    if (const QRegularExpressionMatch m = bare.match(line); m.hasMatch())
        return m.captured(1);
    return {};
}

} // namespace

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
                // Fixing the tool here matters for a first hop such as "1  * * *", which fits the
                // Windows pattern as well.
                trace.tool = Tool::Linux;
                trace.destinationAddress = re.match(line).captured(1);
                header = true;
                continue;
            }
        }
        Hop hop;
        // Blank lines count in i, so the number stays that of the line in the text that firstLine
        // refers to.
        hop.line = firstLine + int(i);
        bool parsed = false;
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
            trace.destinationAddress = firstBracketedOrBareAddress(line);
            continue;
        }
        // Text after the first tracert hop cannot be judged by its words, so it is not counted as
        // unknown; a malformed hop between two others still shows as a gap in the numbers below.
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
        // Hops must run 1, 2, 3 and so on: after 1 and 2, a hop 4 at index 2 gives "hop 4 stands
        // where hop 3 was expected". The hops read stay in the trace, but understood remains
        // false.
        if (trace.hops[i].number != i + 1) {
            if (why)
                *why = QStringLiteral("hop %1 stands where hop %2 was expected")
                           .arg(trace.hops[i].number)
                           .arg(i + 1);
            return;
        }
    }
    // The quoted line goes in last, so a "%1" inside it is not taken for a place to fill.
    if (unknown > 0 && why)
        *why = QStringLiteral("%1 line(s) of the trace not understood, the first: \"%2\"")
                   .arg(unknown)
                   .arg(firstUnknown.left(80));
    if (trace.destinationAddress.isEmpty() && isDottedQuad(trace.destination))
        trace.destinationAddress = trace.destination;
    const Hop &last = trace.hops.last();
    // Only the last hop's first address counts, and an unknown destination never matches a silent
    // hop's empty address.
    trace.reachedDestination =
        !trace.destinationAddress.isEmpty() && last.address == trace.destinationAddress;
    trace.understood = unknown == 0;
}

} // namespace nt::reader
