#include "reader/render_hops.h"

#include "reader/html_page.h"
#include "reader/render.h"
#include "reader/svg_charts.h"

namespace nt::reader {

namespace {

QString opt(const std::optional<double> &v, const char *unit = "")
{
    return v ? figure(std::round(*v * 1000) / 1000) + QLatin1String(unit) : QStringLiteral("-");
}

} // namespace

QString hopsText(const QList<HopSummary> &hops, int runs)
{
    QString s =
        QStringLiteral("%1 router address(es) across %2 stored run(s); likeliest fault first\n")
            .arg(hops.size())
            .arg(runs);
    s += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
             .arg(QStringLiteral("address"), -16)
             .arg(QStringLiteral("runs"), 6)
             .arg(QStringLiteral("subscr"), 6)
             .arg(QStringLiteral("starts"), 6)
             .arg(QStringLiteral("lossy"), 9)
             .arg(QStringLiteral("loss med"), 9)
             .arg(QStringLiteral("p90"), 7)
             .arg(QStringLiteral("max"), 7)
             .arg(QStringLiteral("RTT min/med avg/max ms"));
    for (const HopSummary &h : hops) {
        s += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9/%10/%11\n")
                 .arg(h.address, -16)
                 .arg(h.runs, 6)
                 .arg(h.subscribers, 6)
                 .arg(h.lossStartsHere, 6)
                 .arg(QStringLiteral("%1/%2").arg(h.lossyRuns).arg(h.measuredRuns), 9)
                 .arg(opt(h.lossMedian, "%"), 9)
                 .arg(opt(h.lossP90, "%"), 7)
                 .arg(opt(h.lossMax, "%"), 7)
                 .arg(opt(h.rttMin), opt(h.rttAvgMedian), opt(h.rttMax));
    }
    s += QStringLiteral(
             "starts: runs whose verdict says loss starts at this router; lossy: runs with "
             "at least %1% loss there, of the runs that measured it\n")
             .arg(figure(3.0));
    return s;
}

QByteArray hopsJson(const QList<HopSummary> &hops)
{
    QByteArray out;
    const auto num = [](const std::optional<double> &v) {
        return v ? figure(*v).toLatin1() : QByteArray("null");
    };
    for (const HopSummary &h : hops) {
        QByteArray losses;
        for (const double l : h.losses)
            losses += (losses.isEmpty() ? "" : ",") + figure(l).toLatin1();
        // Addresses are dotted quads of digits, safe inside quotes as they are.
        out +=
            "{\"address\":\"" + h.address.toUtf8() + "\",\"runs\":" + QByteArray::number(h.runs) +
            ",\"subscribers\":" + QByteArray::number(h.subscribers) +
            ",\"loss_starts_here\":" + QByteArray::number(h.lossStartsHere) +
            ",\"measured_runs\":" + QByteArray::number(h.measuredRuns) +
            ",\"lossy_runs\":" + QByteArray::number(h.lossyRuns) +
            ",\"loss_median\":" + num(h.lossMedian) + ",\"loss_p90\":" + num(h.lossP90) +
            ",\"loss_max\":" + num(h.lossMax) + ",\"losses\":[" + losses +
            "],\"rtt_min_ms\":" + num(h.rttMin) + ",\"rtt_avg_median_ms\":" + num(h.rttAvgMedian) +
            ",\"rtt_max_ms\":" + num(h.rttMax) + "}\n";
    }
    return out;
}

QByteArray hopsHtml(const QList<HopSummary> &hops, int runs)
{
    QString s = pageStart(QStringLiteral("Network TEST routers across subscribers"));
    s += QStringLiteral(
             "<h1>Routers across subscribers</h1><p>%1 router address(es) across %2 stored "
             "run(s), the likeliest fault first.</p>")
             .arg(hops.size())
             .arg(runs);
    s += QStringLiteral("<div class=\"fig\">") + hopDistributionChart(hops) +
         QStringLiteral("</div>");
    s += QStringLiteral(
        "<table><tr><th>address</th><th>runs</th><th>subscribers</th><th>loss starts here</th>"
        "<th>runs with loss</th><th>loss median / p90 / max</th><th>RTT min / median avg / max "
        "ms</th></tr>");
    for (const HopSummary &h : hops) {
        s += QStringLiteral("<tr%1><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6 of "
                            "%7</td><td>%8 / %9 / %10</td><td>%11 / %12 / %13</td></tr>")
                 .arg(h.lossStartsHere > 0 ? QStringLiteral(" class=\"bad\"") : QString(),
                      h.address.toHtmlEscaped())
                 .arg(h.runs)
                 .arg(h.subscribers)
                 .arg(h.lossStartsHere)
                 .arg(h.lossyRuns)
                 .arg(h.measuredRuns)
                 .arg(opt(h.lossMedian, "%"), opt(h.lossP90, "%"), opt(h.lossMax, "%"),
                      opt(h.rttMin), opt(h.rttAvgMedian), opt(h.rttMax));
    }
    s += QStringLiteral("</table></body></html>\n");
    return s.toUtf8();
}

} // namespace nt::reader
