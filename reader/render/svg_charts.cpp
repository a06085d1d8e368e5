#include "reader/render/svg_charts.h"

#include "reader/render/svg_parts.h"
#include "reader/store/hop_view.h"
#include "reader/text/figures.h"

#include <algorithm>
#include <cmath>

namespace nt::reader {

using namespace svg;

QString hopChart(const QList<RouteRow> &allRows)
{
    // A trace has at most 64 hops (traceroute's own limit); a report that names more
    // is damaged or made up, and a chart of thousands of bars shows nothing. The table
    // below it lists every hop.
    const QList<RouteRow> route = allRows.mid(0, kChartHops);
    const int count = std::max<int>(1, int(route.size()));
    const int left = 50, right = 60, top = 20, bottom = 60, step = 56;
    const int w = std::max(420, left + right + count * step);
    const int h = 260;
    const double ph = h - top - bottom;
    double rttTop = 0;
    for (const RouteRow &r : route) {
        if (r.ping && r.ping->maxMs)
            rttTop = std::max(rttTop, *r.ping->maxMs);
    }
    rttTop = niceMax(rttTop);
    QString s = open("hops", w, h, QStringLiteral("Loss and RTT per hop"));
    // Axes and grid: loss on the left (0-100 %), RTT on the right (0-rttTop ms).
    for (int k = 0; k <= 4; ++k) {
        const double y = top + ph - ph * k / 4;
        s += line(left, y, w - right, y, "grid");
        s += text(left - 6, y + 4, QString::number(25 * k) + u'%', "end", "axis loss");
        s += text(w - right + 6, y + 4, figure(rttTop * k / 4) + QStringLiteral(" ms"), "start",
                  "axis rttaxis");
    }
    s += text(left - 6, top - 8, QStringLiteral("loss"), "end", "axis loss");
    s += text(w - right + 6, top - 8, QStringLiteral("RTT"), "start", "axis rttaxis");
    for (int k = 0; k < route.size(); ++k) {
        const RouteRow &r = route[k];
        const double cx = left + step * (k + 0.5);
        const QString who = r.hop->silent ? QStringLiteral("silent") : r.hop->address;
        s += text(cx, h - bottom + 16, QString::number(r.hop->number), "middle", "lbl");
        s += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" class=\"addr\" "
                            "transform=\"rotate(-30 %1 %2)\">%3</text>")
                 .arg(n(cx + 4), n(h - bottom + 30.0), esc(who));
        if (r.hop->silent) {
            s += rect(cx - 14, top + ph - 8, 28, 8, "silent",
                      QStringLiteral("hop %1: no answer to the trace").arg(r.hop->number));
            continue;
        }
        if (r.noAnswer) {
            s += rect(
                cx - 14, top + ph - 8, 28, 8, "silent",
                QStringLiteral("hop %1 (%2): does not answer pings").arg(r.hop->number).arg(who));
        } else if (r.loss) {
            const double bh = ph * std::clamp(*r.loss, 0.0, 100.0) / 100.0;
            s += rect(cx - 14, top + ph - bh, 28, std::max(bh, 1.0),
                      showsLoss(r) ? "loss bad" : "loss",
                      QStringLiteral("hop %1 (%2): %3% loss")
                          .arg(r.hop->number)
                          .arg(who, figure(*r.loss)));
        } else {
            s += text(cx, top + ph - 4, QStringLiteral("n/a"), "middle", "na");
        }
        if (r.ping && r.ping->minMs && r.ping->avgMs && r.ping->maxMs) {
            const auto y = [&](double v) { return top + ph - ph * std::min(v, rttTop) / rttTop; };
            s += line(cx + 18, y(*r.ping->minMs), cx + 18, y(*r.ping->maxMs), "rtt");
            s += line(cx + 14, y(*r.ping->minMs), cx + 22, y(*r.ping->minMs), "rtt");
            s += line(cx + 14, y(*r.ping->maxMs), cx + 22, y(*r.ping->maxMs), "rtt");
            s += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"3.5\" "
                                "class=\"rttavg\"><title>%3</title></circle>")
                     .arg(n(cx + 18), n(y(*r.ping->avgMs)),
                          esc(QStringLiteral("hop %1 RTT min/avg/max %2/%3/%4 ms")
                                  .arg(r.hop->number)
                                  .arg(figure(*r.ping->minMs), figure(*r.ping->avgMs),
                                       figure(*r.ping->maxMs))));
        }
    }
    if (route.isEmpty())
        s += text(w / 2.0, top + ph / 2, QStringLiteral("no hop in the trace"), "middle", "na");
    if (allRows.size() > route.size())
        s += text(w / 2.0, top - 6,
                  QStringLiteral("the first %1 of %2 hops; the table lists them all")
                      .arg(QString::number(route.size()), QString::number(allRows.size())),
                  "middle", "na");
    s += line(left, top + ph, w - right, top + ph, "axisline");
    s += QStringLiteral("</svg>");
    return s;
}

QString throughputChart(const std::array<Throughput, 4> &runs)
{
    const int left = 70, right = 90, top = 16, rowH = 36;
    const int w = 560, h = top + rowH * 4 + 30;
    double top_ = 0;
    for (const Throughput &t : runs) {
        if (t.understood)
            top_ = std::max({top_, t.senderMbps.value_or(0), t.receiverMbps.value_or(0)});
    }
    top_ = niceMax(top_);
    const double pw = w - left - right;
    QString s = open("throughput", w, h, QStringLiteral("Throughput, Mbit/s"));
    for (int k = 0; k <= 4; ++k) {
        const double x = left + pw * k / 4;
        s += line(x, top, x, top + rowH * 4, "grid");
        s += text(x, top + rowH * 4 + 16, figure(top_ * k / 4), "middle", "axis");
    }
    s += text(w - right + 30, top + rowH * 4 + 16, QStringLiteral("Mbit/s"), "start", "axis");
    for (int k = 0; k < 4; ++k) {
        const Throughput &t = runs[k];
        const double y = top + rowH * k;
        s += text(left - 8, y + rowH / 2.0 + 4, t.label, "end", "lbl");
        if (!t.present || t.failed || !t.understood) {
            const QString why = !t.present ? QStringLiteral("not recorded")
                                : t.failed ? QStringLiteral("failed: ") + t.failure.left(60)
                                           : QStringLiteral("output not understood");
            s += text(left + 6, y + rowH / 2.0 + 4, why, "start", "na");
            continue;
        }
        const double sw = pw * *t.senderMbps / top_, rw = pw * *t.receiverMbps / top_;
        s += rect(left, y + 5, sw, 12, "sender",
                  QStringLiteral("%1 sender %2").arg(t.label, t.senderRate));
        s += rect(left, y + 19, rw, 12, "receiver",
                  QStringLiteral("%1 receiver %2").arg(t.label, t.receiverRate));
        s += text(left + rw + 6, y + 29, figure(*t.receiverMbps), "start", "val");
    }
    s += rect(w - right + 8, top + 4, 10, 10, "sender", QStringLiteral("sender"));
    s += text(w - right + 22, top + 13, QStringLiteral("sender"), "start", "axis");
    s += rect(w - right + 8, top + 20, 10, 10, "receiver", QStringLiteral("receiver"));
    s += text(w - right + 22, top + 29, QStringLiteral("receiver"), "start", "axis");
    s += QStringLiteral("</svg>");
    return s;
}

QString counterChart(const CounterGrowth &c)
{
    const int w = 560, h = 170, left = 110, right = 90, rowH = 22, top = 10;
    const double pw = w - left - right;
    QString s = open("counters", w, h, QStringLiteral("Counter growth during the test"));
    if (!c.present || c.failed) {
        s += text(w / 2.0, h / 2.0,
                  c.failed ? QStringLiteral("the closing netstat failed")
                           : QStringLiteral("no closing counters"),
                  "middle", "na");
        return s + QStringLiteral("</svg>");
    }
    static const char *const labels[6] = {"bytes in",     "bytes out", "discards in",
                                          "discards out", "errors in", "errors out"};
    double bytesTop = 0, countTop = 0;
    for (int k = 0; k < 6; ++k) {
        const double v = c.values[k] ? double(std::max<std::int64_t>(*c.values[k], 0)) : 0;
        (k < 2 ? bytesTop : countTop) = std::max(k < 2 ? bytesTop : countTop, k < 2 ? v / 1e6 : v);
    }
    bytesTop = niceMax(bytesTop);
    countTop = niceMax(countTop);
    for (int k = 0; k < 6; ++k) {
        const double y = top + rowH * k + (k >= 2 ? 10 : 0);
        s += text(left - 8, y + 15, QLatin1String(labels[k]), "end", "lbl");
        if (!c.values[k]) {
            s += text(left + 6, y + 15, QStringLiteral("not available"), "start", "na");
            continue;
        }
        const double v = double(*c.values[k]);
        const double shown = k < 2 ? v / 1e6 : v;
        const double scale = k < 2 ? bytesTop : countTop;
        const double bw = pw * std::max(shown, 0.0) / scale;
        const char *cls = k < 2 ? "bytes" : (v > 0 ? "count bad" : "count");
        s += rect(left, y + 4, std::max(bw, 1.0), 14, cls,
                  QStringLiteral("%1: %2").arg(QLatin1String(labels[k])).arg(*c.values[k]));
        s += text(left + bw + 6, y + 15,
                  k < 2 ? figure(std::round(shown * 10) / 10) + QStringLiteral(" MB")
                        : QString::number(*c.values[k]),
                  "start", "val");
    }
    s += QStringLiteral("</svg>");
    return s;
}

QString hopDistributionChart(const QList<HopSummary> &allHops)
{
    // The likeliest faults lead the list; the table below has every router.
    const QList<HopSummary> hops = allHops.mid(0, kChartRouters);
    // A long chart has its scale at the top as well, where the reader starts.
    const bool long_ = hops.size() > kTopAxisRows;
    const int left = 130, right = 40, top = long_ ? 40 : 24, rowH = 24;
    const int w = 640, h = top + rowH * std::max<int>(1, int(hops.size())) + 30;
    const double pw = w - left - right;
    QString s = open("hop-distribution", w, h, QStringLiteral("Loss per router across runs"));
    for (int k = 0; k <= 4; ++k) {
        const double x = left + pw * k / 4;
        s += line(x, top, x, h - 30, "grid");
        s += text(x, h - 14, QString::number(25 * k) + u'%', "middle", "axis");
        if (long_)
            s += text(x, top - 4, QString::number(25 * k) + u'%', "middle", "axis");
    }
    s += text(left, long_ ? top - 22 : top - 8,
              allHops.size() > hops.size()
                  ? QStringLiteral("loss of each run (dots) and median (bar), the first %1 of %2 "
                                   "routers")
                        .arg(QString::number(hops.size()), QString::number(allHops.size()))
                  : QStringLiteral("loss of each run (dots) and median (bar)"),
              "start", "axis");
    for (int k = 0; k < hops.size(); ++k) {
        const HopSummary &hs = hops[k];
        const double y = top + rowH * k;
        s += text(left - 8, y + 16, hs.address, "end", "lbl");
        if (hs.lossMedian)
            s += rect(
                left, y + 6, std::max(pw * *hs.lossMedian / 100, 1.0), 12,
                *hs.lossMedian >= thresholds::kLossPercent && hs.lossyRuns > 0 ? "loss bad"
                                                                               : "loss",
                QStringLiteral("%1: median loss %2% over %3 run(s)")
                    .arg(hs.address, figure(*hs.lossMedian), QString::number(hs.measuredRuns)));
        if (!hs.lossMedian && hs.noReplyRuns > 0)
            s += text(left + 4, y + 16, QStringLiteral("does not answer pings"), "start", "na");
        // A dot a place: runs of the same loss fall on one dot (at 100,000 runs a core
        // router has as many, most at the same few figures), which says how many.
        for (qsizetype from = 0; from < hs.losses.size();) {
            const QString cx = n(left + pw * std::clamp(hs.losses[from], 0.0, 100.0) / 100);
            qsizetype to = from + 1;
            while (to < hs.losses.size() &&
                   n(left + pw * std::clamp(hs.losses[to], 0.0, 100.0) / 100) == cx)
                ++to;
            s += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.5\" class=\"dot\"><title>%3 "
                                "run(s): %4% loss</title></circle>")
                     .arg(cx, n(y + 12), QString::number(to - from), figure(hs.losses[from]));
            from = to;
        }
    }
    s += QStringLiteral("</svg>");
    return s;
}

} // namespace nt::reader
