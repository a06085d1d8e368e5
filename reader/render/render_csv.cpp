/*
 * Turns a run into spreadsheet rows: csvHeader() names the columns, and csvRows() gives the run's
 * own row and then one for each hop of its route. Cells are appended by position, and gaps are
 * filled up to a column looked up by name, so the column lists and the code that fills the rows
 * must change together. Each finished list of cells goes through row(), which pads, joins and ends
 * it but quotes nothing; quoting has to happen before that, through csvText().
 */
#include "reader/render/render_csv.h"
#include "reader/judge/verdicts.h"
#include "reader/render/render_common.h"
#include "reader/text/figures.h"

namespace nt::reader {

namespace {

const QStringList &columns()
{
    // The order here is the layout of both kinds of row. csvRows() finds "hop" and "rtt_median_ms"
    // by name: if either were renamed here alone, indexOf() would give -1, the padding loop would
    // add nothing and the cells after it would slide left.
    static const QStringList c = {"kind",
                                  "file",
                                  "run",
                                  "run_key",
                                  "subscriber_id",
                                  "email",
                                  "name",
                                  "phone",
                                  "start_time",
                                  "total_time",
                                  "complete",
                                  "public_address",
                                  "trace_destination",
                                  "reached_destination",
                                  "up_mbps",
                                  "down_mbps",
                                  "bb_up_mbps",
                                  "bb_down_mbps",
                                  "bytes_in",
                                  "bytes_out",
                                  "discards_in",
                                  "discards_out",
                                  "errors_in",
                                  "errors_out",
                                  "verdicts",
                                  "hop",
                                  "address",
                                  "silent",
                                  "sent",
                                  "received",
                                  "loss_percent",
                                  "rtt_min_ms",
                                  "rtt_avg_ms",
                                  "rtt_max_ms",
                                  "rtt_median_ms",
                                  "jitter_ms",
                                  "no_ping_answer"};
    return c;
}

// Latency under load per direction, at the end of the run rows of runs whose report
// holds the series; the rows of others end before them, as they did.
const QStringList &latencyColumns()
{
    // Four directions by six figures make 24 names, from up_idle_median_ms to
    // bb_down_loaded_loss_percent. The direction is the outer loop, so csvRows() must write all
    // six figures of one direction before the next.
    static const QStringList c = [] {
        QStringList out;
        for (const char *d : {"up", "down", "bb_up", "bb_down"})
            for (const char *f : {"idle_median_ms", "loaded_median_ms", "loaded_p90_ms", "added_ms",
                                  "latency_grade", "loaded_loss_percent"})
                out << QStringLiteral("%1_%2").arg(QLatin1String(d), QLatin1String(f));
        return out;
    }();
    return c;
}

QString num(const std::optional<double> &v)
{
    return v ? figure(*v) : QString();
}

QString num(const std::optional<std::int64_t> &v)
{
    return v ? QString::number(*v) : QString();
}

// Every row has a cell for every column of the header, empty where it has no value:
// a loader such as PostgreSQL's COPY ... CSV HEADER refuses a row with fewer.
QByteArray row(QStringList cells)
{
    // The 37 fixed columns and the 24 of latency make 61 cells. A shorter row is filled up at its
    // end; a longer one is not cut.
    const qsizetype all = columns().size() + latencyColumns().size();
    while (cells.size() < all)
        cells << QString();
    return cells.join(u',').toUtf8() + "\r\n";
}

} // namespace

QByteArray csvHeader()
{
    return row(columns() + latencyColumns());
}

QByteArray csvRows(const Run &run)
{
    QByteArray out;
    // The five leading cells that a run's row and its hops' rows share, so that a hop can be
    // joined to its run. The first is left empty for the kind, which each row sets in its own
    // copy.
    QStringList ids = {QString(), csvText(run.file), QString::number(run.index), run.key,
                       csvText(run.subscriberId)};
    QStringList r = ids;
    r[0] = QStringLiteral("run");
    // Each code with its severity, once: "loss_from_hop/fault;latency_under_load/info".
    QStringList codes;
    for (const Verdict &v : run.verdicts) {
        const QString code = v.code + u'/' + v.severity;
        if (!codes.contains(code))
            codes << code;
    }
    r << csvText(run.email) << csvText(run.name) << csvText(run.phone) << csvText(run.startTime)
      << csvText(run.totalTime) << (run.complete ? QStringLiteral("1") : QStringLiteral("0"))
      << csvText(run.lookup.publicAddress) << csvText(run.trace.destination)
      << (run.trace.present && !run.trace.failed
              ? QString::number(run.trace.reachedDestination ? 1 : 0)
              : QString());
    // A test that was not understood still takes a cell, an empty one, or the later rates and the
    // counters would move into the wrong columns.
    for (const Throughput &t : run.throughput)
        r << (t.understood ? num(t.receiverMbps) : QString());
    for (int k = 0; k < 6; ++k)
        r << num(run.counters.values[k]);
    r << csvText(codes.join(u';'));
    // The destination's median and jitter on the run's row.
    const QList<RouteRow> route = routeOf(run);
    const Destination d = destinationOf(run, route);
    // The row holds 25 cells here and rtt_median_ms has index 34, so nine empty cells stand for
    // the columns from hop to rtt_max_ms.
    while (r.size() < columns().indexOf(QStringLiteral("rtt_median_ms")))
        r << QString();
    // The last, empty cell is no_ping_answer, which belongs to hops. It must be written so that
    // the latency figures start right after the fixed columns.
    r << num(d.medianMs) << num(d.jitterMs) << QString();
    if (!run.latency.isEmpty()) {
        for (const LoadedLatency &l : run.loadedLatency)
            r << num(l.idleMedianMs) << num(l.loadedMedianMs) << num(l.loadedP90Ms)
              << num(l.addedMs) << l.grade << num(l.lossPercent);
    }
    out += row(r);

    for (const RouteRow &h : route) {
        QStringList c = ids;
        c[0] = QStringLiteral("hop");
        while (c.size() < columns().indexOf(QStringLiteral("hop")))
            c << QString();
        c << QString::number(h.hop->number) << h.hop->address
          << (h.hop->silent ? QStringLiteral("1") : QStringLiteral("0"));
        // Without a ping series that was understood, its counts and times stay empty rather than
        // 0. The loss comes from the route's row and is written either way.
        const PingSeries *p = h.ping && h.ping->understood ? h.ping : nullptr;
        c << (p ? QString::number(p->sent) : QString())
          << (p ? QString::number(p->received) : QString()) << num(h.loss)
          << (p ? num(p->minMs) : QString()) << (p ? num(p->avgMs) : QString())
          << (p ? num(p->maxMs) : QString()) << (p ? num(p->medianMs) : QString())
          << (p ? num(p->jitterMs) : QString())
          << (h.noAnswer ? QStringLiteral("1") : QStringLiteral("0"));
        out += row(c);
    }
    return out;
}

} // namespace nt::reader
