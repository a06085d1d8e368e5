// Latency under load in the text summary and on the page: only for runs whose report
// holds the series, so that the runs of other reports read as they did.

#include "reader/render/render_latency.h"
#include "reader/judge/verdicts.h"
#include "reader/model/latency.h"
#include "reader/render/svg_parts.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <algorithm>

namespace nt::reader {

namespace {

// An unset figure becomes a dash, so a row keeps its columns even when one of the medians or the
// percentile is absent.
QString ms(const std::optional<double> &v)
{
    return v ? addedText(*v) : QStringLiteral("-");
}

// Zero and above get a plus sign here, so an unchanged latency reads as a signed difference too;
// below zero the text is whatever addedText gives.
QString signedMs(double v)
{
    return (v >= 0 ? QStringLiteral("+") : QString()) + addedText(v);
}

// Why a direction has no figure, or that it has no series at all.
QString missing(const LoadedLatency &l)
{
    return l.present ? QStringLiteral("not measured: ") + l.why : QStringLiteral("no series");
}

// The bound is inclusive: an added latency of exactly kFaultMs is a fault. A direction without a
// figure is never one, because the optional is tested before it is read.
bool isFault(const LoadedLatency &l)
{
    return l.addedMs && *l.addedMs >= latency_bands::kFaultMs;
}

QString latencyChart(const std::array<LoadedLatency, 4> &directions);

} // namespace

QString latencyText(const Run &run)
{
    // An empty result lets textSummary append this block without a test of its own: a run without
    // the series gets neither the heading nor four empty rows.
    if (run.latency.isEmpty())
        return {};
    QString s = QStringLiteral("Latency under load, ms (idle median / loaded median / loaded 90th "
                               "percentile, added, grade, loss under load):\n");
    for (int k = 0; k < 4; ++k) {
        // The index k pairs loadedLatency with throughputLabels, so both must keep the same order
        // of the four directions.
        const LoadedLatency &l = run.loadedLatency[k];
        QString row = QStringLiteral("    %1 ").arg(throughputLabels()[k].leftJustified(8));
        if (!l.addedMs)
            row += missing(l);
        else
            row += QStringLiteral("%1 / %2 / %3, %4 (%5)%6, loss %7")
                       .arg(ms(l.idleMedianMs), ms(l.loadedMedianMs), ms(l.loadedP90Ms),
                            signedMs(*l.addedMs), l.grade,
                            isFault(l) ? QStringLiteral(" FAULT") : QString(),
                            l.lossPercent ? percentText(*l.lossPercent) : QStringLiteral("-"));
        s += row + u'\n';
    }
    return s;
}

namespace {

// Per direction the idle median and the loaded median as bars, the loaded 90th
// percentile as a mark, and the added latency with its grade beside them.
QString latencyChart(const std::array<LoadedLatency, 4> &directions)
{
    // The plot is 600 - 70 - 110 = 420 pixels wide; the right margin holds the added figure and
    // grade. The height is 34 + 4 * 40 + 30 = 224, with the legend above the rows and the axis
    // figures below.
    const int left = 70, right = 110, top = 34, rowH = 40;
    const int w = 600, h = top + rowH * 4 + 30;
    // The scale comes from the directions with a figure, by idle median and loaded 90th
    // percentile. The loaded median takes no part in it, so the clamp in x is what keeps its bar
    // inside the plot.
    double most = 0;
    for (const LoadedLatency &l : directions) {
        if (l.addedMs)
            most = std::max({most, l.idleMedianMs.value_or(0), l.loadedP90Ms.value_or(0)});
    }
    most = svg::niceMax(most);
    const double pw = w - left - right;
    // With a scale up to 200 ms, a value of 50 lands at 70 + 420 * 50 / 200 = 175. The result is a
    // position in the image, so bar widths subtract left again.
    const auto x = [&](double v) { return left + pw * std::clamp(v, 0.0, most) / most; };
    QString s = svg::open("latency", w, h, QStringLiteral("Latency idle and under load, ms"));
    // The chart's own colours: the page's styles stay as they are for runs without it.
    s += QStringLiteral("<style>.idle{fill:#9cc3e6}.loaded{fill:#2364aa}.loaded.bad{fill:#c0392b}"
                        ".p90{stroke:#222;stroke-width:2}</style>");
    // Five grid lines mark the quarters of the scale, at x = 70, 175, 280, 385 and 490.
    for (int k = 0; k <= 4; ++k) {
        const double gx = left + pw * k / 4;
        s += svg::line(gx, top, gx, top + rowH * 4, "grid");
        s += svg::text(gx, top + rowH * 4 + 16, figure(most * k / 4), "middle", "axis");
    }
    s += svg::text(w - right + 30, top + rowH * 4 + 16, QStringLiteral("ms"), "start", "axis");
    for (int k = 0; k < 4; ++k) {
        const LoadedLatency &l = directions[k];
        const QString label = throughputLabels()[k];
        const double y = top + rowH * k;
        s += svg::text(left - 8, y + rowH / 2.0 + 4, label, "end", "lbl");
        // The reason stands where the bars would be, cut to 70 characters to limit its width; the
        // table below the chart gives it in full.
        if (!l.addedMs) {
            s += svg::text(left + 6, y + rowH / 2.0 + 4, missing(l).left(70), "start", "na");
            continue;
        }
        // Only addedMs was tested, so this and the lines below rely on a direction with addedMs
        // also having both medians and the percentile. The minimum width of 1 pixel keeps a bar
        // visible at 0 ms.
        s += svg::rect(left, y + 6, std::max(x(*l.idleMedianMs) - left, 1.0), 12, "idle",
                       QStringLiteral("%1 idle median %2 ms").arg(label, ms(l.idleMedianMs)));
        s += svg::rect(left, y + 20, std::max(x(*l.loadedMedianMs) - left, 1.0), 12,
                       isFault(l) ? "loaded bad" : "loaded",
                       QStringLiteral("%1 loaded median %2 ms").arg(label, ms(l.loadedMedianMs)));
        // The mark runs from y + 18 to y + 34, two pixels beyond the loaded bar at either end, so
        // it stays visible where it crosses the bar.
        s += svg::line(x(*l.loadedP90Ms), y + 18, x(*l.loadedP90Ms), y + 34, "p90");
        s += svg::text(w - right + 8, y + 30,
                       QStringLiteral("%1 ms, %2").arg(signedMs(*l.addedMs), l.grade), "start",
                       "val");
    }
    // The legend above the rows.
    s += svg::rect(left, 6, 10, 10, "idle", QStringLiteral("idle median"));
    s += svg::text(left + 14, 15, QStringLiteral("idle median"), "start", "axis");
    s += svg::rect(left + 100, 6, 10, 10, "loaded", QStringLiteral("loaded median"));
    s += svg::text(left + 114, 15, QStringLiteral("loaded median"), "start", "axis");
    s += svg::line(left + 220, 5, left + 220, 17, "p90");
    s += svg::text(left + 226, 15, QStringLiteral("loaded 90th percentile"), "start", "axis");
    return s + QStringLiteral("</svg>");
}

} // namespace

QString latencySection(const Run &run)
{
    if (run.latency.isEmpty())
        return {};
    QString s = QStringLiteral("<h3>Latency under load</h3><div class=\"fig\">") +
                latencyChart(run.loadedLatency) +
                QStringLiteral("</div><table><tr><th>run</th><th>idle median ms</th><th>loaded "
                               "median ms</th><th>loaded 90th percentile ms</th><th>added "
                               "ms</th><th>grade</th><th>loss under load</th></tr>");
    for (int k = 0; k < 4; ++k) {
        const LoadedLatency &l = run.loadedLatency[k];
        // The reason spans six cells, which with the label fill the seven columns of the heading;
        // a new column needs a larger colspan too.
        if (!l.addedMs) {
            s += QStringLiteral("<tr><td>%1</td><td colspan=\"6\">%2</td></tr>")
                     .arg(htmlText(throughputLabels()[k]), htmlField(missing(l)));
            continue;
        }
        s += QStringLiteral("<tr%1><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"
                            "<td>%7</td><td>%8</td></tr>")
                 .arg(isFault(l) ? QStringLiteral(" class=\"bad\"") : QString(),
                      htmlText(throughputLabels()[k]), ms(l.idleMedianMs), ms(l.loadedMedianMs),
                      ms(l.loadedP90Ms), signedMs(*l.addedMs), htmlText(l.grade),
                      l.lossPercent ? percentText(*l.lossPercent) : QStringLiteral("–"));
    }
    return s + QStringLiteral("</table>");
}

} // namespace nt::reader
