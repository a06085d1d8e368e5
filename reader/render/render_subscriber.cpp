// A subscriber's page on the desk: the timeline, every run newest first with its
// verdicts and where it breaks, and the neighbours behind the same access router.

#include "reader/render/render_desk.h"

#include "reader/render/render_find.h"
#include "reader/render/svg_parts.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <tuple>

namespace nt::reader {

namespace {

// The newest runs the chart draws; the table lists all.
constexpr int kChartRuns = 60;
// The least distance between two day labels on the chart's axis, in pixels.
constexpr double kLabelGap = 110;
// Neighbours shown at once, the most runs first; the others behind a <details>.
constexpr int kNeighboursShown = 10;

// The first verdict with this code wins, and its text is escaped here, so the caller puts the cell
// into the table as it is. A run without such a verdict gets a dash.
QString whereItBreaks(const HistoryRun &r)
{
    for (const Verdict &v : r.verdicts)
        if (v.code == u"where_it_breaks")
            return htmlField(v.text);
    return QStringLiteral("–");
}

// Hop number 0 means that no loss start was found, which is why hops must count from 1 here. The
// address is escaped for the table.
QString lossCell(const HistoryRun &r)
{
    if (r.lossHop == 0)
        return QStringLiteral("none");
    return QStringLiteral("hop %1 %2").arg(QString::number(r.lossHop), htmlField(r.lossAddress));
}

// The two directions are independent: a run with only an upload figure reads "up ..." alone. A
// measured zero is still shown, since the test is on whether the value is present and not on its
// size.
QString addedCell(const HistoryRun &r)
{
    QStringList parts;
    if (r.downAddedMs)
        parts << QStringLiteral("down ") + addedText(*r.downAddedMs);
    if (r.upAddedMs)
        parts << QStringLiteral("up ") + addedText(*r.upAddedMs);
    return parts.isEmpty() ? QStringLiteral("–") : parts.join(QStringLiteral(", "));
}

// Builds one table row for a neighbour or for the subscriber's own line. With self set, only the
// first cell changes, to a label in place of a link to the page already open; the row is marked
// bad on any losing run in both cases.
QString neighbourRow(const Neighbour &n, bool self)
{
    return QStringLiteral("<tr%1><td>%2</td><td class=\"num\">%3</td><td class=\"num\">%4</td>"
                          "<td class=\"num\">%5</td><td class=\"num\">%6</td></tr>")
        .arg(n.losing > 0 ? QStringLiteral(" class=\"bad\"") : QString(),
             self ? QStringLiteral("<b>this line</b>")
                  : subscriberLink(n.subscriber, n.subscriberId, n.email, n.name),
             QString::number(n.runs), QString::number(n.losing), rateCell(n.downMbps),
             rateCell(n.upMbps));
}

} // namespace

// Puts the loss behind a router into one sentence, and the order of the tests matters. A whole
// neighbourhood is reported first, then loss on this line without enough neighbours sharing it,
// then no loss on this line. With othersLosing 3 and count 5 the middle part reads "3 of 5
// neighbour(s)". The text is not escaped; subscriberBody does that.
QString neighbourSentence(const Neighbourhood &n)
{
    const int others = n.count;
    const QString count = QStringLiteral("%1 of %2 neighbour(s)").arg(n.othersLosing).arg(others);
    if (isNeighbourhood(n))
        return QStringLiteral("The router's whole neighbourhood: %1 behind %2 lose from it too "
                              "(more than half of at least %3 lose: the neighbourhood).")
            .arg(count, n.router, QString::number(kNeighbourhoodLeast));
    if (n.self.losing > 0)
        return QStringLiteral("This line alone: it loses from %1, but only %2 do (the "
                              "neighbourhood would need more than half of at least %3).")
            .arg(n.router, count, QString::number(kNeighbourhoodLeast));
    return QStringLiteral("No loss from %1 on this line; %2 lose from it.").arg(n.router, count);
}

// Draws the newest kChartRuns runs as one SVG with a shared time axis: rates, loss marks and added
// latency. It expects h.runs oldest first. Throughout, k is an index into h.runs and starts at
// from: 75 runs give from = 15 and count = 60.
QString timelineChart(const SubscriberHistory &h)
{
    const qsizetype from = std::max<qsizetype>(0, h.runs.size() - kChartRuns);
    const qsizetype count = h.runs.size() - from;
    // Starting at 1 keeps both scales above zero before rounding, even if no run has a figure, as
    // they are divisors further down.
    double rate = 1, added = 1;
    bool anyAdded = false;
    for (qsizetype k = from; k < h.runs.size(); ++k) {
        const HistoryRun &r = h.runs[k];
        for (const auto &v : {r.downMbps, r.upMbps})
            if (v)
                rate = std::max(rate, *v);
        for (const auto &v : {r.downAddedMs, r.upAddedMs})
            if (v) {
                added = std::max(added, *v);
                anyAdded = true;
            }
    }
    rate = svg::niceMax(rate);
    added = svg::niceMax(added);
    // Rates on top (0 to 150), added latency below (175 to 235), the loss marks between.
    const int w = std::clamp(int(count) * 40 + 120, 600, 1000), h0 = 290;
    const double left = 64, right = w - 20.0;
    // The even distance between runs. 15 runs give a width of 720 and right = 700, so step is 636
    // / 14, about 45 pixels. A single run has no distance, and the test avoids dividing by zero.
    const double step = count > 1 ? (right - left) / double(count - 1) : 0;
    // Each run at its time when every start time reads and they span a while; else
    // evenly, in their order.
    QList<qint64> at;
    // The first 19 characters hold the date and time to the second; whatever follows is ignored.
    // One unreadable time ends the loop, which leaves the list shorter than count and so switches
    // the whole chart to even spacing.
    for (qsizetype k = from; k < h.runs.size(); ++k) {
        const QDateTime t = QDateTime::fromString(h.runs[k].startTime.left(19),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!t.isValid())
            break;
        at << t.toSecsSinceEpoch();
    }
    // The last time must be later than the first, because x divides by their difference; runs that
    // all started in the same second are spaced evenly.
    const bool byTime = at.size() == count && count > 1 && at.last() > at.first();
    // Takes an index into h.runs, while the list of times starts at 0, hence k - from. In a chart
    // from 64 to 580, runs at 0, 1 and 4 hours stand at 64, 193 and 580 by time; evenly, the
    // middle one would be at 322. A single run stands in the middle.
    const auto x = [&](qsizetype k) {
        if (count <= 1)
            return (left + right) / 2;
        if (byTime)
            return left + (right - left) * double(at[k - from] - at.first()) /
                              double(at.last() - at.first());
        return left + (k - from) * step;
    };
    // SVG counts y downwards, so zero is at 150 and the full scale at 20: with a scale of 100, a
    // rate of 50 lies at 85.
    const auto rateY = [&](double v) { return 150 - 130 * v / rate; };
    QString s = svg::open("timeline", w, h0,
                          QStringLiteral("Download and upload rates, where loss started and the "
                                         "latency added under load, run by run"));
    s += svg::line(left, 150, right, 150, "axisline") + svg::line(left, 20, right, 20, "grid") +
         svg::text(left - 4, 24, figure(rate), "end", "axis") +
         svg::text(left - 4, 150, QStringLiteral("0"), "end", "axis") +
         svg::text(left - 4, 12, QStringLiteral("Mbit/s"), "end", "axis") +
         svg::text(left - 4, 190, QStringLiteral("loss"), "end", "axis") +
         svg::text(left - 4, 214, QStringLiteral("added ms"), "end", "axis") +
         svg::text(left - 4, 226, figure(added), "end", "axis") +
         svg::line(left, 265, right, 265, "axisline");
    if (!anyAdded)
        s += svg::text((left + right) / 2, 245, QStringLiteral("no latency under load measured"),
                       "middle", "axis");
    // One pass per direction, each with its dots and then its line, so download and upload share
    // the scale but have their own classes.
    for (const auto &[down, cls, dot] :
         {std::tuple{true, "down", "downdot"}, std::tuple{false, "up", "updot"}}) {
        QString points;
        for (qsizetype k = from; k < h.runs.size(); ++k) {
            const std::optional<double> v = down ? h.runs[k].downMbps : h.runs[k].upMbps;
            // A run without this rate gets no dot and adds no point, so the line goes straight
            // from the run before to the run after and does not fall to zero.
            if (!v)
                continue;
            points += svg::n(x(k)) + u',' + svg::n(rateY(*v)) + u' ';
            s += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"3\" class=\"%3\"><title>%4</title>"
                                "</circle>")
                     .arg(svg::n(x(k)), svg::n(rateY(*v)), QLatin1String(dot),
                          svg::esc(
                              QStringLiteral("%1 %2: %3 Mbit/s")
                                  .arg(h.runs[k].startTime.left(16),
                                       down ? QStringLiteral("download") : QStringLiteral("upload"),
                                       figure(*v))));
        }
        if (!points.isEmpty())
            s += QStringLiteral("<polyline points=\"%1\" class=\"%2\"/>")
                     .arg(points.trimmed(), QLatin1String(cls));
    }
    double labelled = -kLabelGap; // where the last day's label stands
    for (qsizetype k = from; k < h.runs.size(); ++k) {
        const HistoryRun &r = h.runs[k];
        if (r.lossHop > 0)
            s += QStringLiteral("<circle cx=\"%1\" cy=\"186\" r=\"6\" class=\"lossmark\"><title>"
                                "%2</title></circle>")
                     .arg(svg::n(x(k)),
                          svg::esc(QStringLiteral("%1: loss starts at hop %2 %3")
                                       .arg(r.startTime.left(16), QString::number(r.lossHop),
                                            r.lossAddress))) +
                 svg::text(x(k), 176, QStringLiteral("hop %1").arg(r.lossHop), "middle", "key");
        // Bars are a third of the even step wide, within 3 to 10 pixels, also when the runs are
        // placed by time. Runs close together in time can therefore have overlapping bars.
        const double bw = std::clamp(step / 3, 3.0, 10.0);
        // The download bar ends at the run's x and the upload bar begins there; the negative
        // offset also tells the tooltip which direction it is. Heights grow up from 265: on a
        // scale of 200 ms, 50 ms gives 12.5 pixels. Zero or negative added latency draws no bar.
        for (const auto &[v, dx] : {std::pair{r.downAddedMs, -bw}, std::pair{r.upAddedMs, 0.0}})
            if (v && *v > 0)
                s += svg::rect(
                    x(k) + dx, 265 - 50 * std::min(*v, added) / added, bw,
                    50 * std::min(*v, added) / added, "lat",
                    QStringLiteral("%1: %2 ms added under load (%3)")
                        .arg(r.startTime.left(16), addedText(*v),
                             dx < 0 ? QStringLiteral("download") : QStringLiteral("upload")));
        // The first and last day, and those between that stand clear of the labels.
        const bool last = k == h.runs.size() - 1;
        // A day between needs kLabelGap both from the previous label and from the right edge,
        // where the last label goes. In a chart from 64 to 580, a run at 150 is too near the first
        // label, one at 300 gets its day, and one at 480 is too near the end.
        if (k == from || last || (x(k) - labelled >= kLabelGap && right - x(k) >= kLabelGap)) {
            labelled = x(k);
            // The first label starts at its run and the last ends there, so neither runs over the
            // edge of the image; a single run has its label centred.
            s += svg::text(x(k), 282, r.startTime.left(10),
                           k == from && count > 1 ? "start"
                           : last && count > 1    ? "end"
                                                  : "middle");
        }
    }
    s += svg::text(right, 12,
                   QStringLiteral("— download  — upload  ● loss starts  ▮ added "
                                  "latency"),
                   "end", "key");
    return s + QStringLiteral("</svg>");
}

// Assembles the page body in order: heading, chart, table of runs, then a section per router in
// around. Outside text is escaped as it is inserted, since the result is finished HTML.
QString subscriberBody(const SubscriberHistory &h, const QList<Neighbourhood> &around)
{
    // This has to come first: the lines below take the first and last run, which an empty list
    // does not have.
    if (h.runs.isEmpty())
        return QStringLiteral("<h1>No such subscriber</h1><p>No stored run has this number.</p>");
    // The newest run supplies the name, address, ID and phone in the heading, so details that
    // changed between runs show their latest state.
    const HistoryRun &last = h.runs.last();
    QString s = deskStyles();
    s += QStringLiteral("<h1>%1</h1><p>%2%3%4 · %5 run(s), %6 to %7.</p>")
             .arg(htmlField(last.name.isEmpty() ? last.email : last.name), htmlField(last.email),
                  last.subscriberId.isEmpty()
                      ? QString()
                      : QStringLiteral(" · ID ") + htmlField(last.subscriberId),
                  last.phone.isEmpty() ? QString() : QStringLiteral(" · ") + htmlField(last.phone),
                  QString::number(h.runs.size()), htmlField(h.runs.first().startTime.left(10)),
                  htmlField(last.startTime.left(10)));
    s += QStringLiteral("<h2>Over time</h2>") + timelineChart(h);
    s += QStringLiteral("<h2>Every run, the newest first</h2><table><tr><th>started</th>"
                        "<th>down</th><th>up</th><th>added latency (ms)</th><th>loss from</th>"
                        "<th>verdicts</th><th>where it breaks</th></tr>");
    const QList<FoundRun> runs = foundRuns(h);
    // Walking backwards gives newest first as long as foundRuns keeps the order of h.runs. The
    // badges add the drops found for a run to its own verdicts, while whereItBreaks looks only at
    // the run's own.
    for (qsizetype k = runs.size() - 1; k >= 0; --k) {
        const HistoryRun &r = *runs[k].run;
        s += QStringLiteral("<tr><td><a href=\"/run/%1\">%2</a></td><td class=\"num\">%3</td>"
                            "<td class=\"num\">%4</td><td>%5</td><td>%6</td><td>%7</td>"
                            "<td>%8</td></tr>")
                 .arg(htmlText(r.key), htmlField(r.startTime.left(19)), rateCell(r.downMbps),
                      rateCell(r.upMbps), addedCell(r), lossCell(r),
                      verdictBadges(r.verdicts + runs[k].drops), whereItBreaks(r));
    }
    s += QStringLiteral("</table>");
    s += QStringLiteral("<h2>The neighbours</h2>");
    if (around.isEmpty())
        s += QStringLiteral("<p>No access router is known for this subscriber's runs (hop 2 "
                            "kept silent).</p>");
    for (const Neighbourhood &n : around) {
        // The router is percent-encoded for the link's path and then escaped for the attribute;
        // the visible name is only escaped.
        s += QStringLiteral("<h3>Behind <a href=\"/router/%1\">%2</a>, %3 to %4</h3>"
                            "<p class=\"sentence\">%5</p>")
                 .arg(htmlText(QString::fromLatin1(QUrl::toPercentEncoding(n.router))),
                      htmlField(n.router), htmlField(n.from), htmlField(n.to),
                      htmlField(neighbourSentence(n)));
        // Kept in a variable because the table behind the <details> repeats the same heading.
        const QString head =
            QStringLiteral("<table><tr><th>subscriber</th><th>runs</th><th>losing from the "
                           "router</th><th>down (median)</th><th>up (median)</th></tr>");
        s += head + neighbourRow(n.self, true);
        // With 25 others, 10 are shown and 15 go behind the <details>; with 10 or fewer there is
        // no <details> at all.
        const qsizetype shown = std::min<qsizetype>(kNeighboursShown, n.others.size());
        for (qsizetype k = 0; k < shown; ++k)
            s += neighbourRow(n.others[k], false);
        s += QStringLiteral("</table>");
        if (n.others.size() > shown) {
            s += QStringLiteral("<details><summary>%1 more neighbour(s)</summary>")
                     .arg(n.others.size() - shown) +
                 head;
            for (qsizetype k = shown; k < n.others.size(); ++k)
                s += neighbourRow(n.others[k], false);
            s += QStringLiteral("</table></details>");
        }
        // count is the number of neighbours and others may hold fewer of them, so the note appears
        // only when the list is shorter than the count.
        if (n.count > n.others.size())
            s += QStringLiteral("<p><small>The %1 neighbours with the most runs are listed, of "
                                "%2.</small></p>")
                     .arg(n.others.size())
                     .arg(n.count);
        if (n.more)
            s += QStringLiteral("<p><small>The newest %1 runs of others were read.</small></p>")
                     .arg(kNeighbourRuns);
    }
    return s;
}

} // namespace nt::reader
