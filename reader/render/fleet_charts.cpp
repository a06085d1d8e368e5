#include "reader/render/fleet_charts.h"

#include "reader/render/svg_parts.h"
#include "reader/text/figures.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace nt::reader {

using namespace svg;

namespace {

// Colours of the chart's lines, one a place; the last for every other place.
constexpr const char *kColours[] = {"#c0392b", "#2364aa", "#e08e0b", "#2a7a2a",
                                    "#8e44ad", "#16a085", "#888888"};
constexpr int kPlacesShown = 6;

QString placeName(const LossStartDay &d)
{
    const QString clean = !d.cleanAddress.isEmpty() ? d.cleanAddress
                          : d.fromPc                ? QStringLiteral("this PC")
                                                    : QStringLiteral("?");
    return clean + QStringLiteral(" → ") + d.address;
}

} // namespace

QString lossStartChart(const Fleet &fleet)
{
    const int left = 50, right = 20, top = 20, plotH = 200;
    const QDate first = QDate::fromString(fleet.first.left(10), Qt::ISODate);
    const QDate last = QDate::fromString(fleet.last.left(10), Qt::ISODate);
    const int days = first.isValid() && last.isValid() ? int(first.daysTo(last)) + 1 : 1;
    const int w = std::max(560, left + right + days * 14);

    // The places with the most subscribers over the period, each a line.
    QHash<QString, int> total;
    for (const LossStartDay &d : fleet.lossStarts)
        total[placeName(d)] += d.subscribers;
    QStringList places = total.keys();
    std::sort(places.begin(), places.end(), [&](const QString &a, const QString &b) {
        return std::tuple(-total[a], a) < std::tuple(-total[b], b);
    });
    const bool others = places.size() > kPlacesShown;
    places = places.mid(0, kPlacesShown);
    if (others)
        places << QStringLiteral("every other place");
    const int legendRows = int(places.size() + 1) / 2;
    const int h = top + plotH + 40 + 18 * legendRows;
    QString s = open("loss-starts", w, h,
                     QStringLiteral("Subscribers whose loss started at each place, by day"));
    if (fleet.lossStarts.isEmpty() || !first.isValid()) {
        s += text(w / 2.0, top + plotH / 2.0, QStringLiteral("loss started nowhere in the period"),
                  "middle", "na");
        return s + QStringLiteral("</svg>");
    }
    QList<QList<int>> series(places.size(), QList<int>(days, 0));
    int most = 1;
    for (const LossStartDay &d : fleet.lossStarts) {
        qsizetype k = places.indexOf(placeName(d));
        if (k < 0)
            k = places.size() - 1; // every other place
        const int day = int(first.daysTo(QDate::fromString(d.day, Qt::ISODate)));
        if (day < 0 || day >= days)
            continue;
        series[k][day] += d.subscribers;
        most = std::max(most, series[k][day]);
    }
    const double yTop = niceMax(most);
    const double pw = w - left - right;
    const auto x = [&](int day) { return left + (days == 1 ? pw / 2 : pw * day / (days - 1)); };
    const auto y = [&](double v) { return top + plotH - plotH * v / yTop; };
    // Whole subscribers on the axis: as many steps as divide the top evenly.
    int steps = 1;
    for (const int d : {4, 5, 2}) {
        if (std::fmod(yTop, d) == 0 && yTop / d >= 1) {
            steps = d;
            break;
        }
    }
    for (int k = 0; k <= steps; ++k) {
        const double v = yTop * k / steps;
        s += line(left, y(v), w - right, y(v), "grid");
        s += text(left - 6, y(v) + 4, figure(v), "end", "axis");
    }
    const int step = std::max(1, days / 8);
    for (int day = 0; day < days; day += step)
        s += text(x(day), top + plotH + 16, first.addDays(day).toString(QStringLiteral("MM-dd")),
                  "middle", "axis");
    s += text(left, top - 6, QStringLiteral("subscribers whose loss started there"), "start",
              "axis");
    for (qsizetype k = 0; k < places.size(); ++k) {
        const char *colour = kColours[others && k == places.size() - 1 ? 6 : k];
        QString points;
        for (int day = 0; day < days; ++day)
            points += QStringLiteral("%1,%2 ").arg(n(x(day)), n(y(series[k][day])));
        s += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"%2\" "
                            "stroke-width=\"2\"/>")
                 .arg(points.trimmed(), QLatin1String(colour));
        for (int day = 0; day < days; ++day) {
            if (series[k][day] == 0)
                continue;
            s += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"3\" fill=\"%3\"><title>%4</title>"
                                "</circle>")
                     .arg(n(x(day)), n(y(series[k][day])), QLatin1String(colour),
                          esc(QStringLiteral("%1, %2: %3 subscriber(s)")
                                  .arg(places[k], first.addDays(day).toString(Qt::ISODate),
                                       QString::number(series[k][day]))));
        }
        const double lx = left + (k % 2) * pw / 2, ly = top + plotH + 34 + 18 * (k / 2);
        s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"14\" height=\"4\" fill=\"%3\"/>")
                 .arg(n(lx), n(ly - 4), QLatin1String(colour));
        s += text(lx + 20, ly, places[k], "start", "lbl");
    }
    return s + QStringLiteral("</svg>");
}

QString accessRateChart(const QList<AccessRouter> &routers)
{
    const int left = 130, right = 40, top = 30, rowH = 34;
    const QList<AccessRouter> shown = routers.mid(0, 15);
    const int w = 640, h = top + rowH * std::max<int>(1, int(shown.size())) + 30;
    const double pw = w - left - right;
    QString s = open("access-rates", w, h,
                     QStringLiteral("Received rates per access router, 10th to 90th percentile"));
    double most = 0;
    for (const AccessRouter &a : shown)
        most = std::max({most, a.down.p90.value_or(0), a.up.p90.value_or(0)});
    const double top10 = niceMax(most);
    for (int k = 0; k <= 4; ++k) {
        const double xv = left + pw * k / 4;
        s += line(xv, top, xv, h - 30, "grid");
        s += text(xv, h - 14, figure(top10 * k / 4) + QStringLiteral(" Mbit/s"), "middle", "axis");
    }
    s += text(left, top - 12,
              QStringLiteral("download (dark) and upload (light): 10th to 90th percentile, "
                             "median marked"),
              "start", "axis");
    for (qsizetype k = 0; k < shown.size(); ++k) {
        const AccessRouter &a = shown[k];
        const double y0 = top + rowH * k;
        s += text(left - 8, y0 + 18, a.address, "end", "lbl");
        int row = 0;
        for (const auto &[p, cls, name] :
             {std::tuple(&a.down, "receiver", "download"), std::tuple(&a.up, "sender", "upload")}) {
            const double y = y0 + 5 + 13 * row++;
            if (!p->p10) {
                s += text(left + 4, y + 9, QLatin1String(name) + QStringLiteral(": no run"),
                          "start", "na");
                continue;
            }
            const auto xv = [&](double v) { return left + pw * v / top10; };
            s += rect(xv(*p->p10), y, std::max(xv(*p->p90) - xv(*p->p10), 2.0), 10, cls,
                      QStringLiteral("%1 %2: 10th %3, median %4, 90th %5 Mbit/s over %6 run(s)")
                          .arg(a.address, QLatin1String(name), figure(*p->p10), figure(*p->p50),
                               figure(*p->p90), QString::number(p->runs)));
            s += line(xv(*p->p50), y - 2, xv(*p->p50), y + 12, "axisline");
            s += text(std::max(xv(*p->p90), xv(*p->p10) + 2) + 6, y + 9, figure(*p->p50), "start",
                      "val");
        }
    }
    return s + QStringLiteral("</svg>");
}

} // namespace nt::reader
