/*
 * Reads ping output in two passes. The first goes backwards from the end to the statistics line,
 * whose form decides the tool, and takes the counts, the loss and the times from there. The second
 * goes forwards and gathers the single echo times for median and jitter, which are kept only if
 * they agree with the count. The counts are checked between the passes, so echoes are not read for
 * a series that was refused.
 */
#include "reader/parse/ping_output.h"

#include "probes/echo_lines.h"
#include "reader/model/statistics.h"
#include "reader/text/decimal.h"

#include <QRegularExpression>

namespace nt::reader {

namespace {

// As QString::toDouble() reads it: 0 where it is no number.
double number(const QString &t)
{
    if (const std::optional<double> v = plainDecimal(t))
        return *v;
    return t.toDouble();
}

} // namespace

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
            // A line that has the marker but not the full shape ends the search; an earlier
            // statistics line is not tried in its place.
            if (!m.hasMatch())
                break;
            ping.tool = Tool::Linux;
            ping.address = m.captured(1);
            ping.sent = m.captured(2).toInt();
            ping.received = m.captured(3).toInt();
            ping.lossPercent = number(m.captured(4));
            // The times are optional in the expression: a line ending after the loss, as in
            // "100/0/100%", is understood and sets no times.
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
            // The address is taken only from the line directly above the counts.
            if (i > 0) {
                if (const QRegularExpressionMatch s = statsFor.match(lines[i - 1]); s.hasMatch())
                    ping.address = s.captured(1);
            }
            for (qsizetype k = i + 1; k < lines.size() && k <= i + 3; ++k) {
                if (const QRegularExpressionMatch t = times.match(lines[k]); t.hasMatch()) {
                    ping.minMs = number(t.captured(1));
                    // Here the maximum comes before the average, the other way round from the
                    // Linux line.
                    ping.maxMs = number(t.captured(2));
                    ping.avgMs = number(t.captured(3));
                }
            }
            // Sent 100, received 97 and lost 3 agree, as 100 - 97 = 3. On a mismatch the function
            // returns at once, so this reason is not overwritten by the general one below.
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
    // The Linux line has no lost count to compare with, so this is the check on its two numbers.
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
        if (const QStringView text = echoTimeText(line); !text.isEmpty()) {
            if (const std::optional<double> t = readDecimal(text))
                echoes << *t;
        }
    }
    // With 97 answers counted and 96 times read, the echoes are left out altogether, since a
    // median of some of them would pass for that of the series. The move comes last because it
    // takes the list away from the two calculations.
    if (echoes.size() == ping.received && !echoes.isEmpty()) {
        ping.medianMs = median(echoes);
        ping.jitterMs = meanStep(echoes);
        ping.timesMs = std::move(echoes);
    }
}

} // namespace nt::reader
