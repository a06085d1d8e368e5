/*
 * Renders router statistics gathered across stored runs in three forms: padded text tables, one
 * JSON object per router, and an HTML page. The text and the page show where loss starts first and
 * the routers after it, keeping both lists in the order given; the JSON carries the routers alone.
 * A figure that was not measured arrives as an empty optional and stays distinct from zero: a dash
 * in the tables, null in the JSON. The figure caches live for one call only.
 */
#include "reader/render/render_hops.h"

#include "reader/render/html_page.h"
#include "reader/render/json_writer.h"
#include "reader/render/render_common.h"
#include "reader/render/svg_charts.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <QHash>

#include <algorithm>
#include <bit>

namespace nt::reader {

namespace {

// Rounds to three decimals before figure() formats the value, so 12.34567 becomes 12346 / 1000 =
// 12.346. An absent value gives a bare dash without the unit.
QString opt(const std::optional<double> &v, const char *unit = "")
{
    return v ? figure(std::round(*v * 1000) / 1000) + QLatin1String(unit) : QStringLiteral("-");
}

// A router that answered no ping in any run has no loss figure: it says so instead.
QString pingNote(const HopSummary &h)
{
    if (h.noReplyRuns == 0)
        return {};
    if (h.measuredRuns == 0)
        return QStringLiteral("does not answer pings");
    // Some runs did measure it: with 5 measured and 2 without a reply, the note counts the 2 and
    // the loss figures stand beside it.
    return QStringLiteral("does not answer pings in %1 run(s)").arg(h.noReplyRuns);
}

// "N stored run(s)", and the period when one was asked for.
QString storedRuns(int runs, const QString &since)
{
    // since goes in as given, so the caller has to fit it to its output: hopsHtml() escapes the
    // whole phrase, hopsText() leaves it to visibleText() at the end.
    const QString n = QStringLiteral("%1 stored run(s)").arg(runs);
    return since.isEmpty() ? n : n + QStringLiteral(" started since ") + since;
}

} // namespace

QString hopsText(const QList<HopSummary> &hops, const QList<LossPlace> &places, int runs,
                 const QString &since)
{
    QString s = QStringLiteral("Where loss starts, across %1: ").arg(storedRuns(runs, since));
    if (places.isEmpty()) {
        s += QStringLiteral("in none\n\n");
    } else {
        s += QStringLiteral("%1 place(s), the most runs first\n").arg(places.size());
        // These widths have to match the padding in the loop below: a negative width aligns left,
        // so -22 pairs with leftJustified(22).
        s += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(QStringLiteral("last hop without loss"), -22)
                 .arg(QStringLiteral("first hop with loss"), -20)
                 .arg(QStringLiteral("runs"), 6)
                 .arg(QStringLiteral("subscr"), 6)
                 .arg(QStringLiteral("loss med"), 9)
                 .arg(QStringLiteral("max"), 7);
        // Addresses from the store go into arg() in one pass, padded beforehand.
        for (const LossPlace &p : places)
            s += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(cleanSideText(p.cleanAddress, p.fromPc).leftJustified(22),
                          p.address.leftJustified(20), QString::number(p.runs).rightJustified(6),
                          QString::number(p.subscribers).rightJustified(6),
                          opt(p.lossMedian, "%").rightJustified(9),
                          opt(p.lossMax, "%").rightJustified(7));
        s += QStringLiteral("the fault lies between the two: in what the first forwards, the "
                            "link, or the second itself\n\n");
    }
    // One arg() call fills both markers in a single pass, so a percent sign and digit inside since
    // stay plain text.
    s += QStringLiteral("%1 router address(es) across %2; likeliest fault first\n")
             .arg(QString::number(hops.size()), storedRuns(runs, since));
    // The widths are repeated by hand in the router loop: 16 for the address, then 6 four times,
    // 9, 9, 7 and 7. A change here needs the same change there. The last column has no width, as
    // only the note follows it.
    s += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
             .arg(QStringLiteral("address"), -16)
             .arg(QStringLiteral("runs"), 6)
             .arg(QStringLiteral("subscr"), 6)
             .arg(QStringLiteral("starts"), 6)
             .arg(QStringLiteral("after"), 6)
             .arg(QStringLiteral("lossy"), 9)
             .arg(QStringLiteral("loss med"), 9)
             .arg(QStringLiteral("p90"), 7)
             .arg(QStringLiteral("max"), 7)
             .arg(QStringLiteral("RTT min/med avg/max ms"));
    // A row a router: its cells written into the text one after another, each padded to
    // its column (tens of thousands of rows). The same figures come again and again, each
    // made once.
    QHash<quint64, QString> figures;
    // The key is the exact bit pattern of the double, and the unit stays out of the cached text: 5
    // as a loss and 5 as a round-trip time share one entry, with % added on return.
    const auto shown = [&figures](const std::optional<double> &v, const char *unit = "") {
        if (!v)
            return QStringLiteral("-");
        QString &f = figures[std::bit_cast<quint64>(*v)];
        // operator[] inserts a null string for a new key, which marks a figure not made yet.
        if (f.isNull())
            f = opt(v);
        return f + QLatin1String(unit);
    };
    // Pads on the left and ends with one space. Without max() a cell wider than its column would
    // give a negative padding and cut text off the end of s; as it is, the cell is printed whole
    // and pushes the row to the right.
    const auto right = [&s](const QString &cell, qsizetype width) {
        s.resize(s.size() + std::max<qsizetype>(width - cell.size(), 0), u' ');
        s += cell;
        s += u' ';
    };
    for (const HopSummary &h : hops) {
        s += h.address;
        // Here the padding follows the address. An IPv6 address of 39 characters gets none and
        // shifts the rest of its row.
        s.resize(s.size() + std::max<qsizetype>(16 - h.address.size(), 0), u' ');
        s += u' ';
        right(QString::number(h.runs), 6);
        right(QString::number(h.subscribers), 6);
        right(QString::number(h.lossStartsHere), 6);
        right(QString::number(h.lossStartsAfter), 6);
        right(QString::number(h.lossyRuns) + u'/' + QString::number(h.measuredRuns), 9);
        right(shown(h.lossMedian, "%"), 9);
        right(shown(h.lossP90, "%"), 7);
        right(shown(h.lossMax, "%"), 7);
        s += shown(h.rttMin) + u'/' + shown(h.rttAvgMedian) + u'/' + shown(h.rttMax);
        if (const QString note = pingNote(h); !note.isEmpty())
            s += QStringLiteral("  ") + note;
        s += u'\n';
    }
    s += QStringLiteral(
        "starts: runs in which this is the first hop with loss; after: runs in which it is "
        "the last hop without loss before it; lossy: runs whose series there shows loss, of "
        "the runs that measured it (a router that does not answer pings is not measured)\n");
    // Addresses and since were added as they came, so the whole text passes through visibleText()
    // here, once. Line breaks have to be kept, since they divide the rows.
    return visibleText(s, LineBreaks::Keep);
}

// Writes one line for each router, so an empty list gives no lines. Each key() needs one value
// after it, which num() supplies even for an absent figure, as null.
QByteArray hopsJson(const QList<HopSummary> &hops)
{
    JsonWriter j;
    // The same figures come again and again, from router to router: each made once.
    // Written as figure() writes them, as they always were.
    QHash<quint64, QByteArray> figures;
    const auto num = [&](const std::optional<double> &v) {
        if (!v)
            return j.null();
        QByteArray &f = figures[std::bit_cast<quint64>(*v)];
        if (f.isNull())
            f = figure(*v).toLatin1();
        j.raw(f);
    };
    for (const HopSummary &h : hops) {
        j.begin('{');
        j.member("address", h.address);
        j.member("runs", h.runs);
        j.member("subscribers", h.subscribers);
        j.member("loss_starts_here", h.lossStartsHere);
        j.member("measured_runs", h.measuredRuns);
        j.member("lossy_runs", h.lossyRuns);
        j.key("loss_median");
        num(h.lossMedian);
        j.key("loss_p90");
        num(h.lossP90);
        j.key("loss_max");
        num(h.lossMax);
        j.key("losses");
        j.begin('[');
        // A router without loss figures gets an empty array here, not null.
        for (const double loss : h.losses)
            num(loss);
        j.end(']');
        j.key("rtt_min_ms");
        num(h.rttMin);
        j.key("rtt_avg_median_ms");
        num(h.rttAvgMedian);
        j.key("rtt_max_ms");
        num(h.rttMax);
        j.member("loss_starts_after", h.lossStartsAfter);
        j.member("no_reply_runs", h.noReplyRuns);
        j.end('}');
        j.endLine();
    }
    return j.out;
}

// pageStart() leaves the body open; this function appends to it and closes body and html itself.
QByteArray hopsHtml(const QList<HopSummary> &hops, const QList<LossPlace> &places, int runs,
                    const QString &since)
{
    QString s = pageStart(QStringLiteral("Network TEST routers across subscribers"));
    s += QStringLiteral("<h1>Routers across subscribers</h1><p>%1.</p>")
             .arg(htmlText(storedRuns(runs, since)));
    s += QStringLiteral("<h2>Where loss starts</h2>");
    if (places.isEmpty()) {
        s += QStringLiteral("<p class=\"ok\">In no stored run.</p>");
    } else {
        s += QStringLiteral("<p>The fault lies between the two hops: in what the first "
                            "forwards, the link, or the second itself.</p><table class=\"places\">"
                            "<tr><th>last hop without loss</th><th>first hop with loss</th>"
                            "<th>runs</th><th>subscribers</th><th>loss there median / max</th>"
                            "</tr>");
        for (const LossPlace &p : places)
            s += QStringLiteral("<tr class=\"bad\"><td>%1</td><td>%2</td><td>%3</td><td>%4</td>"
                                "<td>%5 / %6</td></tr>")
                     .arg(htmlField(cleanSideText(p.cleanAddress, p.fromPc)), htmlField(p.address),
                          QString::number(p.runs), QString::number(p.subscribers),
                          opt(p.lossMedian, "%"), opt(p.lossMax, "%"));
        s += QStringLiteral("</table>");
    }
    // The chart is joined on after arg() has run, so a percent sign in its markup is not taken for
    // a marker.
    s += QStringLiteral("<h2>Routers</h2><p>%1 router address(es), the likeliest fault "
                        "first.</p><div class=\"fig\">")
             .arg(hops.size()) +
         hopDistributionChart(hops) + QStringLiteral("</div>");
    s += QStringLiteral(
        "<table><tr><th>address</th><th>runs</th><th>subscribers</th><th>first hop with loss</th>"
        "<th>last hop without loss before it</th>"
        "<th>runs with loss</th><th>loss median / p90 / max</th><th>RTT min / median avg / max "
        "ms</th></tr>");
    for (const HopSummary &h : hops) {
        // One call fills all twelve markers, so the arguments follow the order of the columns. A
        // row is marked bad when loss starts at this router, or right after it, in at least one
        // run. The loss cell holds the note alone when no run measured the router; with 3 runs
        // measured and 2 unanswered it holds the three figures, then "; does not answer pings in 2
        // run(s)".
        s +=
            QStringLiteral("<tr%1><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"
                           "<td>%7 of %8</td><td>%9</td><td>%10 / %11 / %12</td></tr>")
                .arg(h.lossStartsHere + h.lossStartsAfter > 0 ? QStringLiteral(" class=\"bad\"")
                                                              : QString(),
                     htmlField(h.address), QString::number(h.runs), QString::number(h.subscribers),
                     QString::number(h.lossStartsHere), QString::number(h.lossStartsAfter),
                     QString::number(h.lossyRuns), QString::number(h.measuredRuns),
                     h.measuredRuns == 0 && h.noReplyRuns > 0
                         ? pingNote(h)
                         : QStringLiteral("%1 / %2 / %3")
                                   .arg(opt(h.lossMedian, "%"), opt(h.lossP90, "%"),
                                        opt(h.lossMax, "%")) +
                               (h.noReplyRuns > 0 ? QStringLiteral("; ") + pingNote(h) : QString()),
                     opt(h.rttMin), opt(h.rttAvgMedian), opt(h.rttMax));
    }
    s += QStringLiteral("</table></body></html>\n");
    return s.toUtf8();
}

} // namespace nt::reader
