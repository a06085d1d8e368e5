/*
 * Turns a Fleet or a list of access routers into SVG text, appending marks between open() and the
 * closing tag. The two charts over time and everyDay() take their days from periodDays(), so a
 * day's column, its label and its entry in the list agree on the date. Both charts over time share
 * a horizontal scale, a two-column legend and dayLine(), which draws lines alone; the dots come
 * from the charts themselves. Given no usable data, they return a complete SVG with a sentence in
 * it. The rate chart has no time axis and sets two bars per router.
 */
#include "reader/render/fleet_charts.h"

#include "reader/render/svg_parts.h"
#include "reader/text/figures.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

namespace nt::reader {

using namespace svg;

namespace {

// Colours of the chart's lines, one a place; the last for every other place.
constexpr const char *kColours[] = {"#c0392b", "#2364aa", "#e08e0b", "#2a7a2a",
                                    "#8e44ad", "#16a085", "#888888"};
// Must stay at 6 or below while kColours has seven entries: places take indexes 0 to 5, and 6 is
// the grey for the rest. The fault chart applies the same limit to its rows, where it means the
// whole fleet and up to five routers.
constexpr int kPlacesShown = 6;

// A line over the days, broken where `shown` is false: a day without runs is a gap, not
// a zero. A single day between gaps is its dot alone.
QString dayLine(const QList<double> &xs, const QList<double> &ys, const QList<bool> &shown,
                const char *colour)
{
    // Collects the current unbroken stretch, with its length in count. If shown is yes, yes, no,
    // yes, the first two days become one polyline at the gap, and the last day yields none, since
    // a line needs two points.
    QString s, points;
    int count = 0;
    const auto flush = [&] {
        if (count > 1)
            s += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"%2\" "
                                "stroke-width=\"2\"/>")
                     .arg(points.trimmed(), QLatin1String(colour));
        points.clear();
        count = 0;
    };
    for (qsizetype k = 0; k < xs.size(); ++k) {
        if (!shown[k]) {
            flush();
            continue;
        }
        points += QStringLiteral("%1,%2 ").arg(n(xs[k]), n(ys[k]));
        ++count;
    }
    // The last stretch may end with the data and not at a gap, so it is still waiting here.
    flush();
    return s;
}

// The days of the period from the first to the last run, and which of them had runs.
struct Days {
    // Day 0 of the charts. Invalid if the first run's date can't be read; count is then 1, so
    // callers test this before they rely on the days.
    QDate first;
    int count = 1;
    QList<bool> withRuns;
};

Days periodDays(const Fleet &fleet)
{
    Days d;
    d.first = QDate::fromString(fleet.first.left(10), Qt::ISODate);
    const QDate last = QDate::fromString(fleet.last.left(10), Qt::ISODate);
    // Both ends count: a first and a last run four days apart make 4 + 1 = 5 days.
    d.count = d.first.isValid() && last.isValid() ? int(d.first.daysTo(last)) + 1 : 1;
    d.withRuns = QList<bool>(d.count, false);
    for (const FaultDay &r : fleet.days) {
        const qint64 k = d.first.daysTo(QDate::fromString(r.day, Qt::ISODate));
        // A day outside the period would index beyond the list, so it is left out.
        if (k >= 0 && k < d.count)
            d.withRuns[k] = true;
    }
    return d;
}

// The day labels under a chart, about eight of them.
QString dayAxis(const Days &d, double y, const std::function<double(int)> &x)
{
    QString s;
    // Whole-number division with a floor of 1, as a step of 0 would loop for ever: 5 days are
    // labelled one by one, 30 days give a step of 3 and 10 labels.
    const int step = std::max(1, d.count / 8);
    for (int day = 0; day < d.count; day += step)
        s += text(x(day), y, d.first.addDays(day).toString(QStringLiteral("MM-dd")), "middle",
                  "axis");
    return s;
}

// The result is also the key by which lossStartChart() adds up and finds a place, so entries with
// the same text share one line.
QString placeName(const LossStartDay &d)
{
    const QString clean = !d.cleanAddress.isEmpty() ? d.cleanAddress
                          : d.fromPc                ? QStringLiteral("this PC")
                                                    : QStringLiteral("?");
    return clean + QStringLiteral(" → ") + d.address;
}

} // namespace

// Goes over lossStarts twice: first to total the places and choose the lines, then to fill a count
// per line and day. The choice has to come before open(), because the height depends on the number
// of legend rows.
QString lossStartChart(const Fleet &fleet)
{
    const int left = 50, right = 20, top = 20, plotH = 200;
    const Days period = periodDays(fleet);
    const QDate first = period.first;
    const int days = period.count;
    // The floor of 560 holds up to 35 days (70 + 35 * 14 = 560); 60 days widen the chart to 910.
    const int w = std::max(560, left + right + days * 14);

    // The places with the most subscribers over the period, each a line.
    QHash<QString, int> total;
    for (const LossStartDay &d : fleet.lossStarts)
        total[placeName(d)] += d.subscribers;
    QStringList places = total.keys();
    // Largest total first, hence the minus. QHash returns its keys in no fixed order, so the name
    // settles ties; otherwise equal places could swap lines and colours from one rendering to the
    // next.
    std::sort(places.begin(), places.end(), [&](const QString &a, const QString &b) {
        return std::tuple(-total[a], a) < std::tuple(-total[b], b);
    });
    // Has to be read before the cut below shortens the list. Six places get no extra line; with
    // seven, the seventh goes into the extra one.
    const bool others = places.size() > kPlacesShown;
    places = places.mid(0, kPlacesShown);
    if (others)
        places << QStringLiteral("every other place");
    // Two entries a row, rounded up: 7 lines need 4 rows.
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
        // A name is absent from places only when the cut removed it, and in that case the last
        // line is the one for the rest.
        if (k < 0)
            k = places.size() - 1; // every other place
        const int day = int(first.daysTo(QDate::fromString(d.day, Qt::ISODate)));
        if (day < 0 || day >= days)
            continue;
        series[k][day] += d.subscribers;
        // Several entries can add to one line and day, so the maximum follows the sum and not the
        // single entry.
        most = std::max(most, series[k][day]);
    }
    const double yTop = niceMax(most);
    const double pw = w - left - right;
    // A single day sits in the middle, where the general formula would divide 0 by 0.
    const auto x = [&](int day) { return left + (days == 1 ? pw / 2 : pw * day / (days - 1)); };
    const auto y = [&](double v) { return top + plotH - plotH * v / yTop; };
    // Whole subscribers on the axis: as many steps as divide the top evenly.
    int steps = 1;
    // The order is the preference: a top of 20 takes 4 steps of 5, a top of 10 takes 5 steps of 2,
    // and a top of 1 fits no divisor and keeps its one step.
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
    s += dayAxis(period, top + plotH + 16, x);
    s += text(left, top - 6, QStringLiteral("subscribers whose loss started there"), "start",
              "axis");
    for (qsizetype k = 0; k < places.size(); ++k) {
        const char *colour = kColours[others && k == places.size() - 1 ? 6 : k];
        QList<double> xs, ys;
        for (int day = 0; day < days; ++day) {
            xs << x(day);
            ys << y(series[k][day]);
        }
        // Gaps follow the fleet's runs, not this place's counts: a day with runs but no loss here
        // is a point on the zero line. The line is written before the dots because SVG paints
        // later marks on top.
        s += dayLine(xs, ys, period.withRuns, colour);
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
        // Even k goes to the left column, odd k to the right: k = 3 lands on the right of the
        // second row, at y = 20 + 200 + 34 + 18 = 272.
        const double lx = left + (k % 2) * pw / 2, ly = top + plotH + 34 + 18 * (k / 2);
        s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"14\" height=\"4\" fill=\"%3\"/>")
                 .arg(n(lx), n(ly - 4), QLatin1String(colour));
        s += text(lx + 20, ly, places[k], "start", "lbl");
    }
    return s + QStringLiteral("</svg>");
}

// Draws the first 15 routers in the order given, so the caller's sorting decides which are left
// out. Both directions of the routers shown share one scale, which makes the bars comparable.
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
            // The row advances before the test for missing data, so upload keeps the lower place
            // when download has no run.
            const double y = y0 + 5 + 13 * row++;
            // p10 stands for the three percentiles: p50 and p90 are read below without a test of
            // their own, so they have to be set whenever p10 is.
            if (!p->p10) {
                s += text(left + 4, y + 9, QLatin1String(name) + QStringLiteral(": no run"),
                          "start", "na");
                continue;
            }
            const auto xv = [&](double v) { return left + pw * v / top10; };
            // With an axis top of 100, a range of 20 to 70 goes from 130 + 94 = 224 to 130 + 329 =
            // 459. Equal percentiles would leave a bar of no width, hence the minimum of 2, which
            // the label's position below repeats.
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

QStringList everyDay(const Fleet &fleet)
{
    const Days period = periodDays(fleet);
    QStringList days;
    // The date is tested here because periodDays() gives a count of 1 even for an unreadable one,
    // which would add an empty text to the list.
    for (int k = 0; period.first.isValid() && k < period.count; ++k)
        days << period.first.addDays(k).toString(Qt::ISODate);
    return days;
}

QString faultRateChart(const Fleet &fleet)
{
    const int left = 50, right = 20, top = 20, plotH = 160;
    const Days period = periodDays(fleet);
    const int days = period.count;
    const int w = std::max(560, left + right + days * 14);
    // The whole fleet, then the access routers with the most runs, each a line.
    const QList<FaultRow> lines = faultRows(fleet).mid(0, kPlacesShown);
    const int legendRows = int(lines.size() + 1) / 2;
    const int h = top + plotH + 40 + 18 * legendRows;
    QString s = open("fault-rate", w, h,
                     QStringLiteral("Share of runs with a fault per access router, by day"));
    if (fleet.days.isEmpty() || !period.first.isValid()) {
        s += text(w / 2.0, top + plotH / 2.0, QStringLiteral("no run with a start time"), "middle",
                  "na");
        return s + QStringLiteral("</svg>");
    }
    const double pw = w - left - right;
    const auto x = [&](int day) { return left + (days == 1 ? pw / 2 : pw * day / (days - 1)); };
    // The scale is fixed at 0 to 100 percent, so no maximum has to be found first.
    const auto y = [&](double v) { return top + plotH - plotH * v / 100; };
    for (int k = 0; k <= 4; ++k) {
        s += line(left, y(25 * k), w - right, y(25 * k), "grid");
        s += text(left - 6, y(25 * k) + 4, QString::number(25 * k) + u'%', "end", "axis");
    }
    s += dayAxis(period, top + plotH + 16, x);
    s += text(left, top - 6, QStringLiteral("runs with a fault"), "start", "axis");
    for (qsizetype k = 0; k < lines.size(); ++k) {
        // Row 0, the whole fleet, has a dark colour of its own; the routers after it start at
        // kColours[0], hence k - 1.
        const char *colour = k == 0 ? "#222222" : kColours[k - 1];
        QList<double> xs, ys;
        QList<bool> shown(days, false);
        for (int day = 0; day < days; ++day)
            xs << x(day);
        // The zeros just fill the list to its length: dayLine() skips a day whose shown is still
        // false.
        ys = QList<double>(days, 0);
        for (const FaultDay &d : lines[k].days) {
            const qint64 day = period.first.daysTo(QDate::fromString(d.day, Qt::ISODate));
            // A day of 0 runs has no rate: skipping it avoids a division by 0 and leaves the gap
            // in the line.
            if (day < 0 || day >= days || d.runs == 0)
                continue;
            shown[day] = true;
            // 3 faulty of 12 runs give 25, drawn at 20 + 160 - 40 = 140. A rate of 0 gets a dot
            // too, unlike a count of 0 in the loss chart.
            const double rate = 100.0 * d.faulty / d.runs;
            ys[day] = y(rate);
            s += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"3\" fill=\"%3\"><title>%4</title>"
                                "</circle>")
                     .arg(n(xs[day]), n(ys[day]), QLatin1String(colour),
                          esc(QStringLiteral("%1, %2: %3 of %4 run(s) with a fault")
                                  .arg(lines[k].name, d.day, QString::number(d.faulty),
                                       QString::number(d.runs))));
        }
        s += dayLine(xs, ys, shown, colour);
        const double lx = left + (k % 2) * pw / 2, ly = top + plotH + 34 + 18 * (k / 2);
        s += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"14\" height=\"4\" fill=\"%3\"/>")
                 .arg(n(lx), n(ly - 4), QLatin1String(colour));
        s += text(lx + 20, ly, lines[k].name, "start", "lbl");
    }
    return s + QStringLiteral("</svg>");
}

} // namespace nt::reader
