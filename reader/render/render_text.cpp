/*
 * Renders one run as a plain text report, from the file and subscriber down to the verdicts, use
 * cases and notes. textSummary adds the sections in a fixed order and appends what latencyText and
 * destinationSummary return, either of which may be empty. The small helpers word a missing,
 * failed or unreadable part, so most gaps in a run are named in the report. The whole text passes
 * through visibleText once at the end.
 */
#include "reader/render/render_text.h"
#include "reader/judge/verdicts.h"
#include "reader/render/render_latency.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <cmath>

namespace nt::reader {

namespace {

// A tool other than the two named here falls to the default, so the route line still has a word in
// its brackets.
QString toolName(Tool t)
{
    switch (t) {
    case Tool::Linux:
        return QStringLiteral("Linux");
    case Tool::Windows:
        return QStringLiteral("Windows");
    default:
        return QStringLiteral("unknown tool");
    }
}

QString orDash(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("-") : s;
}

// The tests go from least to most known: not recorded, failed, not understood, and only then the
// figure. The rate is read without a test of its own, so an understood result must carry
// receiverMbps.
QString throughputText(const Throughput &t)
{
    if (!t.present)
        return t.label + QStringLiteral(" not recorded");
    // Only labels that begin with "BB" are called optional, and only when they failed.
    if (t.failed)
        return t.label + QStringLiteral(" failed") +
               (t.label.startsWith(QStringLiteral("BB")) ? QStringLiteral(" (optional)")
                                                         : QString());
    if (!t.understood)
        return t.label + QStringLiteral(" not understood");
    QString s = QStringLiteral("%1 %2").arg(t.label, figure(*t.receiverMbps));
    if (t.retransmissions)
        s += QStringLiteral(" (%1 retr.)").arg(*t.retransmissions);
    return s;
}

// Rounds to three decimals before formatting: 1.23456 becomes 1.235.
QString round3(double v)
{
    return figure(std::round(v * 1000) / 1000);
}

} // namespace

// Sums up the loss to the destination over its series in one line without a line feed; the caller
// adds that. With 3 of 40 probes lost it gives 7.5%.
QString destinationSummary(const Run &run, const QList<RouteRow> &route)
{
    const Destination d = destinationOf(run, route);
    // Without a series there is nothing to divide by or report, and the caller tests for the empty
    // string.
    if (d.series.isEmpty())
        return {};
    QString s = QStringLiteral("Destination %1: %2 of %3 probes lost (%4%) in %5 series")
                    .arg(d.address, QString::number(d.lost), QString::number(d.sent),
                         round3(100.0 * d.lost / d.sent), QString::number(d.series.size()));
    // Each of the three figures may be missing on its own. Minimum and median are then just left
    // out, while a missing jitter is explained.
    if (d.minMs)
        s += QStringLiteral("; RTT min %1 ms").arg(figure(*d.minMs));
    if (d.medianMs)
        s += QStringLiteral(", median %1 ms").arg(round3(*d.medianMs));
    if (d.jitterMs)
        s += QStringLiteral(", jitter %1 ms").arg(round3(*d.jitterMs));
    else
        s += QStringLiteral(", jitter not known (the series do not list every answer)");
    return s;
}

QString textSummary(const Run &run)
{
    QString s;
    // Outside text goes into arg() in one pass, never into the pattern of a later one:
    // a file named "report %2.txt" stays as it is.
    s += QStringLiteral("== %1, run %2 (lines %3-%4)%5\n")
             .arg(visibleText(run.file), QString::number(run.index), QString::number(run.firstLine),
                  QString::number(run.lastLine),
                  run.complete ? QString() : QStringLiteral(", NOT COMPLETE"));
    s += QStringLiteral("Subscriber: ID %1, %2, %3, %4\n")
             .arg(orDash(run.subscriberId), orDash(run.email), orDash(run.name), orDash(run.phone));
    s += QStringLiteral("Started %1, total time %2; public address %3\n")
             .arg(orDash(run.startTime), orDash(run.totalTime),
                  run.lookup.failed ? QStringLiteral("(lookup failed)")
                                    : orDash(run.lookup.publicAddress));

    const Trace &t = run.trace;
    // A route is listed only for a trace that is present and did not fail; the destination line
    // belongs to that branch too, as it needs the route rows.
    if (!t.present) {
        s += QStringLiteral("Route: no trace recorded\n");
    } else if (t.failed) {
        s += QStringLiteral("Route to %1: the trace failed\n").arg(t.destination);
    } else {
        s += QStringLiteral("Route to %1 (%2): %3 hop(s), %4\n")
                 .arg(t.destination, toolName(t.tool), QString::number(t.hops.size()),
                      t.reachedDestination ? QStringLiteral("destination reached")
                                           : QStringLiteral("destination NOT reached"));
        if (!t.hops.isEmpty())
            s += QStringLiteral("    hop  address          loss     RTT min/avg/max ms\n");
        const QList<RouteRow> route = routeOf(run);
        // The order of the tests matters: ping is a pointer that may be null, so it is tested
        // before its fields are read. In the last case a set avgMs is taken to mean that minMs and
        // maxMs are set as well.
        for (const RouteRow &r : route) {
            QString loss, rtt;
            if (r.hop->silent) {
                loss = QStringLiteral("(silent)");
            } else if (!r.ping) {
                loss = QStringLiteral("(no series)");
            } else if (r.noAnswer) {
                loss = QStringLiteral("(does not answer pings)");
            } else if (r.ping->failed) {
                loss = QStringLiteral("(series failed)");
            } else if (!r.ping->understood) {
                loss = QStringLiteral("(not understood)");
            } else {
                loss = figure(r.ping->lossPercent) + u'%';
                if (r.ping->avgMs)
                    rtt = QStringLiteral("%1/%2/%3")
                              .arg(figure(*r.ping->minMs), figure(*r.ping->avgMs),
                                   figure(*r.ping->maxMs));
                if (r.ping->medianMs)
                    rtt += QStringLiteral(" (median %1)").arg(figure(*r.ping->medianMs));
            }
            const QString address = r.hop->silent ? QStringLiteral("*") : r.hop->address;
            // The widths follow the heading line: 7 for the hop, two spaces, 16 for the address, a
            // space, 8 for the loss, a space. Changing one means changing the heading. Longer
            // texts are not cut.
            QString row = QStringLiteral("%1  %2 %3 %4")
                              .arg(QString::number(r.hop->number).rightJustified(7),
                                   address.leftJustified(16), loss.leftJustified(8), rtt);
            // Rows without times end in padding, which is removed here so that no line has
            // trailing spaces.
            while (row.endsWith(u' '))
                row.chop(1);
            s += row + u'\n';
        }
        if (const QString d = destinationSummary(run, route); !d.isEmpty())
            s += d + u'\n';
    }
    QStringList tp;
    for (const Throughput &x : run.throughput)
        tp << throughputText(x);
    s += QStringLiteral("Throughput, Mbit/s received: ") + tp.join(QStringLiteral(", ")) + u'\n';
    s += latencyText(run);

    const CounterGrowth &c = run.counters;
    if (!c.present) {
        s += QStringLiteral("Counter growth: not recorded\n");
    } else if (c.failed) {
        s += QStringLiteral("Counter growth: the closing netstat failed\n");
    } else {
        // The six values pair with counterNames by index; one that is unset reads "n/a", which
        // keeps it apart from a growth of 0.
        QStringList parts;
        for (int k = 0; k < 6; ++k)
            parts << QStringLiteral("%1 %2").arg(counterNames()[k],
                                                 c.values[k] ? QString::number(*c.values[k])
                                                             : QStringLiteral("n/a"));
        s += QStringLiteral("Counter growth: ") + parts.join(QStringLiteral(", ")) + u'\n';
    }
    if (run.verdicts.isEmpty()) {
        s += QStringLiteral("Verdicts: none; nothing found wrong\n");
    } else {
        s += QStringLiteral("Verdicts:\n");
        for (const Verdict &v : run.verdicts) {
            // "info " has a trailing space to match the width of "FAULT", so the verdict texts
            // line up. Every severity other than "fault" is shown as info.
            s +=
                QStringLiteral("  %1 %2\n")
                    .arg(v.severity == u"fault" ? QStringLiteral("FAULT") : QStringLiteral("info "),
                         v.text);
            for (const QString &e : v.evidence)
                s += QStringLiteral("        %1\n").arg(e);
        }
    }
    if (!run.diagnosis.useCases.isEmpty()) {
        s += QStringLiteral("Use cases:\n");
        for (const Diagnosis::UseCase &u : run.diagnosis.useCases)
            s += QStringLiteral("  %1 %2: %3\n")
                     .arg(u.name.leftJustified(12),
                          u.rating.isEmpty() ? QStringLiteral("not rated") : u.rating, u.why);
    }
    // The line number is filled in first, as digits cannot hold a place marker; part and message
    // then go in together, so a "%3" within part stays as it is.
    if (!run.notes.isEmpty()) {
        s += QStringLiteral("Not understood or cut short:\n");
        for (const Note &n : run.notes)
            s += QStringLiteral("  line %1 (%2): %3\n").arg(n.line).arg(n.part, n.message);
    }
    // Outside text was joined in raw above, so this last pass is what makes it visible text. Line
    // breaks are kept because the report itself is made of lines.
    return visibleText(s, LineBreaks::Keep);
}

} // namespace nt::reader
