/*
 * Reads iperf3 text output in one pass and keeps the sender's and the receiver's rates, both as
 * printed and converted to Mbit/s. One expression picks the fields out of a summary line, and
 * rateInMbps turns number and unit into a figure. The run counts as understood only when both
 * directions gave a readable rate.
 */
#include "reader/parse/iperf_output.h"

#include "reader/text/decimal.h"

#include <QRegularExpression>

namespace nt::reader {

// Units are matched with their letter case and scale by thousands, so "1.60" with "Gbits/sec"
// gives 1600. An unreadable number or an unknown unit gives nullopt.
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
    static const QRegularExpression summary(QStringLiteral(
        R"(^\[\s*(SUM|\d+)\]\s+\d+(?:\.\d+)?-\s*\d+(?:\.\d+)?\s+sec\s+\d+(?:\.\d+)?\s+[KMGT]?Bytes\s+(\d+(?:\.\d+)?)\s+([KMGT]?bits/sec)(?:\s+(\d+))?\s+(sender|receiver)\s*$)"));
    QString senderOf, receiverOf; // "SUM" or a stream number
    for (const QStringView line : QStringView(run.output).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Reverse mode")))
            run.reverse = true;
        // A cheap look at the ending spares the interval lines the costly expression.
        const QStringView end = QStringView(line).trimmed();
        if (!end.endsWith(u"sender") && !end.endsWith(u"receiver"))
            continue;
        const QRegularExpressionMatch m = summary.match(line);
        if (!m.hasMatch())
            continue;
        const QString who = m.captured(1);
        // The streams' sum wins over a single stream's line, wherever it stands.
        const bool sender = m.captured(5) == u"sender";
        QString &slot = sender ? senderOf : receiverOf;
        // Each direction has its own slot. Without a sum line, a later stream's line replaces an
        // earlier one.
        if (slot == u"SUM" && who != u"SUM")
            continue;
        slot = who;
        const QString rate = m.captured(2) + u' ' + m.captured(3);
        if (sender) {
            run.senderRate = rate;
            run.senderMbps = rateInMbps(m.captured(2), m.captured(3));
            // The reset drops a count left by a stream's line when the line replacing it has no
            // such column.
            if (m.hasCaptured(4))
                run.retransmissions = m.captured(4).toLongLong();
            else
                run.retransmissions.reset();
        } else {
            run.receiverRate = rate;
            run.receiverMbps = rateInMbps(m.captured(2), m.captured(3));
        }
    }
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

} // namespace nt::reader
