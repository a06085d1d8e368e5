/*
 * Writes the figures of one Fleet as a plain text report, JSON Lines, CSV or an HTML page. The
 * four forms read the same Fleet without changing it and go through loss places, access routers
 * and worst lines in that order; all but the CSV also give the fault rates by day. Small helpers
 * above them shape cells, and store texts pass through the escaping of the form at hand:
 * visibleText, JsonWriter, csvText or htmlText and htmlField. Parts on added latency appear only
 * when the Fleet's latency flag is set. fleetHtml wraps the fragment that fleetBody builds into a
 * whole page.
 */
#include "reader/render/render_fleet.h"

#include "reader/judge/verdict_codes.h"
#include "reader/model/latency.h"
#include "reader/render/fleet_charts.h"
#include "reader/render/html_page.h"
#include "reader/render/json_writer.h"
#include "reader/render/render_common.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <cmath>

namespace nt::reader {

namespace {

// Rounds to two decimals before printing: 12.346 becomes 1234.6, then 1235, then 12.35. A missing
// value is a dash.
QString opt(const std::optional<double> &v)
{
    return v ? figure(std::round(*v * 100) / 100) : QStringLiteral("-");
}

// p10 stands for all three percentiles: without it the whole cell is one dash and the number of
// runs is left out too. Otherwise it reads like "18.9/52/95.7 (40)".
QString rates(const RatePercentiles &p)
{
    if (!p.p10)
        return QStringLiteral("-");
    return QStringLiteral("%1/%2/%3 (%4)")
        .arg(opt(p.p10), opt(p.p50), opt(p.p90), QString::number(p.runs));
}

// The start times appear only when the first one is known, cut to 16 characters, an ISO time down
// to the minute. The "since" part depends on f.since alone, so it can appear without them.
QString period(const Fleet &f)
{
    QString s = QStringLiteral("%1 run(s) of %2 subscriber(s)")
                    .arg(QString::number(f.runs), QString::number(f.subscribers));
    if (!f.first.isEmpty())
        s += QStringLiteral(", started %1 to %2").arg(f.first.left(16), f.last.left(16));
    if (!f.since.isEmpty())
        s += QStringLiteral(" (since %1)").arg(f.since);
    return s;
}

QString who(const WorstLine &w)
{
    QStringList parts;
    for (const QString &p : {w.subscriberId, w.email, w.name, w.phone}) {
        if (!p.isEmpty())
            parts << p;
    }
    return parts.join(QStringLiteral(" · "));
}

// The fleet's lines have always written a fraction as nlohmann's serialiser does: the
// digits its Grisu2 finds (not always the shortest that reads back), "100.0" for a whole
// number, null for one that is not finite. figure() writes 12 digits, "100": the fleet's
// figures keep that serialiser's form, its only use here.
QByteArray fraction(double v)
{
    return QByteArray::fromStdString(nlohmann::json(v).dump());
}

// The share of runs with a fault, in whole percent.
QString faultRate(const FaultDay &d)
{
    // A day without runs gives 0 instead of a division by zero. The factor 100.0 keeps the
    // division in floating point: 3 faulty of 8 is 37.5, shown as "38% (3/8)".
    return QStringLiteral("%1% (%2/%3)")
        .arg(QString::number(d.runs ? std::round(100.0 * d.faulty / d.runs) : 0),
             QString::number(d.faulty), QString::number(d.runs));
}

// A verdict's text cut to one short line at a word, whole when short.
QString shortLine(const QString &text)
{
    constexpr qsizetype kLine = 90;
    if (text.size() <= kLine)
        return text;
    // Searches backwards from index 90, so at most 90 characters are kept before the ellipsis.
    qsizetype cut = text.lastIndexOf(u' ', kLine);
    // No space at all gives -1, and a space before 45 would leave too little text; both cases cut
    // hard at 90. With the last space at 84 the line keeps 84 characters, with the last one at 30
    // it keeps 90.
    if (cut < kLine / 2)
        cut = kLine;
    return text.left(cut) + QStringLiteral(" …");
}

// The command that opens the run's own page.
QString pageCommand(const WorstLine &w, const QString &db)
{
    // The run key is written whole, as this is a command to copy. Without a store path the word
    // STORE marks where the reader puts one.
    return QStringLiteral("network-test-report page %1 --db %2")
        .arg(w.runKey, db.isEmpty() ? QStringLiteral("STORE") : db);
}

// The fault rate per access router by day: the days as columns, the routers with the
// most runs as rows (the chart's), the rest behind a <details>.
QString faultRateTable(const Fleet &f)
{
    // Without days there are no columns, so the table is left out altogether.
    if (f.days.isEmpty())
        return {};
    QHash<QString, qsizetype> dayColumn;
    // A month of days across the page: each column its day of the month, the date in
    // its title, the cells whole percent.
    const QStringList days = everyDay(f);
    QString head = QStringLiteral("<tr><th>access router \\ day</th>");
    for (const QString &day : days) {
        dayColumn.insert(day, dayColumn.size());
        // mid(8) keeps the day of the month from a YYYY-MM-DD day.
        head += QStringLiteral("<th title=\"%1\">%2</th>").arg(htmlText(day), htmlText(day.mid(8)));
    }
    head += QStringLiteral("</tr>");
    // A row starts with a dash in each column, and the days that have runs overwrite theirs; so
    // gaps need no handling of their own.
    const auto row = [&](const QString &name, const QList<FaultDay> &runDays) {
        QStringList cells(days.size(), QStringLiteral("<td class=\"na\">-</td>"));
        // Each day must be among the columns, as value() gives 0, the first column, for an unknown
        // one, and must have runs, as the percent divides by them. The warning class needs more
        // than half the runs faulty, tested in whole numbers: 3 of 6 is not marked, 4 of 6 is.
        for (const FaultDay &d : runDays)
            cells[dayColumn.value(d.day)] =
                QStringLiteral("<td%1 title=\"%2\">%3</td>")
                    .arg(2 * d.faulty > d.runs ? QStringLiteral(" class=\"warn\"") : QString(),
                         faultRate(d), QString::number(std::round(100.0 * d.faulty / d.runs)));
        return QStringLiteral("<tr><td>%1</td>%2</tr>").arg(htmlField(name), cells.join(QString()));
    };
    QString shown, rest;
    const QList<FaultRow> rows = faultRows(f);
    // The first row is not counted as one of the routers, so the total is one less than the rows.
    const qsizetype routers = rows.size() - 1;
    // With <= the visible part holds that first row and kFaultRateRouters routers after it. If
    // five more rows follow, rest gets five and the summary below says five.
    for (qsizetype k = 0; k < rows.size(); ++k)
        (k <= kFaultRateRouters ? shown : rest) += row(rows[k].name, rows[k].days);
    QString s =
        QStringLiteral("<table class=\"faultrate\">") + head + shown + QStringLiteral("</table>");
    // The second table repeats the same head, so that its columns can be read when it is unfolded.
    // A filled rest means more routers than the limit, which keeps the number in the summary above
    // zero.
    if (!rest.isEmpty())
        s += QStringLiteral("<details><summary>The other %1 access router(s)</summary>"
                            "<table class=\"faultrate\">")
                 .arg(routers - kFaultRateRouters) +
             head + rest + QStringLiteral("</table></details>");
    return s;
}

// The fault rate per access router by day as text: a router a row, a day a column
// (percent, "-" without runs).
QString faultRateText(const Fleet &f)
{
    QString s =
        QStringLiteral("\nRuns with a fault per access router, by day: percent of the day's "
                       "runs behind it\n");
    // The heading stays, followed by a sentence, so the reader sees that the section was not
    // forgotten.
    if (f.days.isEmpty())
        return s + QStringLiteral("no run with a start time in the period\n");
    QHash<QString, qsizetype> dayColumn;
    s += QStringLiteral("access router   ");
    const QStringList days = everyDay(f);
    for (const QString &day : days) {
        dayColumn.insert(day, dayColumn.size());
        // mid(5) keeps month and day, five characters. With the space before it, a column takes
        // six, the same as a cell and its separator in the rows.
        s += QStringLiteral(" %1").arg(day.mid(5), 5);
    }
    const auto row = [&](const QString &name, const QList<FaultDay> &runDays) {
        // A cell is five wide: four for the number and one for the percent sign, or a dash padded
        // to match. A new width has to be changed here, in the number's padding and in the head.
        QStringList cells(days.size(), QStringLiteral("    -"));
        for (const FaultDay &d : runDays)
            cells[dayColumn.value(d.day)] =
                QStringLiteral("%1%").arg(std::round(100.0 * d.faulty / d.runs), 4);
        // The line break comes before each row, since the head has none of its own. visibleText
        // runs before the padding, so that the width is that of the text printed; a name over 16
        // characters is not cut and shifts its row.
        s += u'\n' + visibleText(name).leftJustified(16) + u' ' + cells.join(u' ');
    };
    for (const FaultRow &r : faultRows(f))
        row(r.name, r.days);
    return s + u'\n';
}

} // namespace

QString fleetText(const Fleet &f)
{
    QString s = QStringLiteral("Fleet: %1\n\n").arg(period(f));
    s += QStringLiteral("Where loss starts (the loss verdicts' places), over the period and by "
                        "day; crossed: subscribers whose trace crossed the first hop with loss\n");
    if (f.lossStarts.isEmpty())
        s += QStringLiteral("nowhere in the period\n");
    // The two lists share one layout and differ in the first column: the totals show a number of
    // days, the daily rows the day itself. The address of the list tells which of them is being
    // written.
    for (const QList<LossStartDay> *rows : {&f.lossPlaces, &f.lossStarts}) {
        if (rows->isEmpty())
            continue;
        // The widths must equal the padding of the rows below; a negative width aligns to the
        // left. These labels are fixed words without place markers, so chained arg() calls cannot
        // replace anything inside them.
        s += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(rows == &f.lossPlaces ? QStringLiteral("days") : QStringLiteral("day"), -10)
                 .arg(QStringLiteral("last hop without loss"), -22)
                 .arg(QStringLiteral("first hop with loss"), -20)
                 .arg(QStringLiteral("runs"), 6)
                 .arg(QStringLiteral("subscr"), 6)
                 .arg(QStringLiteral("crossed"), 7);
        for (const LossStartDay &d : *rows)
            // Texts from the store go into arg() in one pass, padded beforehand.
            s += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg((d.day.isEmpty() ? QString::number(d.days) : d.day).leftJustified(10),
                          visibleText(cleanSideText(d.cleanAddress, d.fromPc)).leftJustified(22),
                          visibleText(d.address).leftJustified(20),
                          QString::number(d.runs).rightJustified(6),
                          QString::number(d.subscribers).rightJustified(6),
                          QString::number(d.crossed).rightJustified(7));
        // A blank line parts the totals from the daily rows; an empty list of totals was skipped
        // above and adds none.
        if (rows == &f.lossPlaces)
            s += u'\n';
    }
    s += QStringLiteral(
        "\nThroughput per access router (hop 2, right after the home router, when it "
        "answered the trace): received Mbit/s, 10th/50th/90th percentile (runs)\n");
    if (f.access.isEmpty())
        s += QStringLiteral("no run with an access router in the period\n");
    else
        s += QStringLiteral("%1 %2 %3 %4 %5\n")
                 .arg(QStringLiteral("access router"), -16)
                 .arg(QStringLiteral("runs"), 6)
                 .arg(QStringLiteral("subscr"), 6)
                 .arg(QStringLiteral("DOWN"), -26)
                 .arg(QStringLiteral("UP"));
    // Values are padded first and then put in by one arg() call, so a percent sign with a digit in
    // a store text is not taken for a place marker.
    for (const AccessRouter &a : f.access)
        s += QStringLiteral("%1 %2 %3 %4 %5\n")
                 .arg(visibleText(a.address).leftJustified(16),
                      QString::number(a.runs).rightJustified(6),
                      QString::number(a.subscribers).rightJustified(6),
                      rates(a.down).leftJustified(26), rates(a.up));
    // The four labels and the four entries of addedLatency are matched by index; head and rows
    // have to go through them in the same order.
    if (f.latency) {
        s += QStringLiteral("\nAdded latency under load per access router: ms, 10th/50th/90th "
                            "percentile (runs)\n%1 %2 %3 %4 %5\n")
                 .arg(QStringLiteral("access router"), -16)
                 .arg(throughputLabels()[0], -22)
                 .arg(throughputLabels()[1], -22)
                 .arg(throughputLabels()[2], -22)
                 .arg(throughputLabels()[3]);
        for (const AccessRouter &a : f.access)
            s += QStringLiteral("%1 %2 %3 %4 %5\n")
                     .arg(visibleText(a.address).leftJustified(16),
                          rates(a.addedLatency[0]).leftJustified(22),
                          rates(a.addedLatency[1]).leftJustified(22),
                          rates(a.addedLatency[2]).leftJustified(22), rates(a.addedLatency[3]));
    }
    // faultRateText brings its own blank line before the heading and a final line break, so
    // nothing is added around it.
    s += faultRateText(f);
    // The count comes from faultLines, not from the length of the list printed below it.
    s += QStringLiteral("\nThe worst lines (each subscriber's gravest run, the gravest first): %1 "
                        "line(s) with a fault\n")
             .arg(f.faultLines);
    if (f.worst.isEmpty())
        s += QStringLiteral("no fault in the period\n");
    // The key is shortened to 12 characters here, while the JSON and CSV forms give it whole.
    for (const WorstLine &w : f.worst)
        s += QStringLiteral("%1  %2  run %3\n    %4\n    from %5\n")
                 .arg(w.startTime.left(19), visibleText(who(w)), w.runKey.left(12),
                      visibleText(w.faults.join(QStringLiteral("; "))), visibleText(w.source));
    return s;
}

// One writer collects the whole output, and endLine closes each object as a line of its own. Every
// object begins with "table", which tells a reader what kind of line it is and which members to
// expect.
QByteArray fleetJson(const Fleet &f)
{
    JsonWriter j(JsonEscapes::Required);
    j.begin('{');
    j.member("table", QStringLiteral("period"));
    j.textMember("since", f.since);
    j.member("first", f.first);
    j.member("last", f.last);
    j.member("runs", f.runs);
    j.member("subscribers", f.subscribers);
    j.member("fault_lines", f.faultLines);
    j.end('}');
    j.endLine();
    // A place where loss starts, over the period (its days) or on one day.
    for (const QList<LossStartDay> *rows : {&f.lossPlaces, &f.lossStarts}) {
        const bool places = rows == &f.lossPlaces;
        for (const LossStartDay &d : *rows) {
            j.begin('{');
            j.member("table",
                     places ? QStringLiteral("loss_places") : QStringLiteral("loss_starts"));
            // A total carries "days", a number, and a daily line carries "day", a text; neither
            // has the other's member.
            if (places)
                j.member("days", d.days);
            else
                j.member("day", d.day);
            j.textMember("last_clean_address", d.cleanAddress);
            j.member("from_pc", d.fromPc);
            j.member("address", d.address);
            j.member("runs", d.runs);
            j.member("subscribers", d.subscribers);
            j.member("crossed", d.crossed);
            j.end('}');
            j.endLine();
        }
    }
    // fraction() already returns finished JSON text, so it goes in raw. An absent value is written
    // as null and its key stays.
    const auto fractionMember = [&j](const char *k, const std::optional<double> &v) {
        j.key(k);
        if (v)
            j.raw(fraction(*v));
        else
            j.null();
    };
    // Within this function the lambda hides the rates() that makes text cells. The number of runs
    // is written even when the percentiles are null.
    const auto rates = [&](const char *k, const RatePercentiles &p) {
        j.key(k);
        j.begin('{');
        j.member("runs", p.runs);
        fractionMember("p10", p.p10);
        fractionMember("p50", p.p50);
        fractionMember("p90", p.p90);
        j.end('}');
    };
    for (const AccessRouter &a : f.access) {
        j.begin('{');
        j.member("table", QStringLiteral("access_routers"));
        j.member("address", a.address);
        j.member("runs", a.runs);
        j.member("subscribers", a.subscribers);
        rates("down_mbps", a.down);
        rates("up_mbps", a.up);
        if (f.latency) {
            j.key("added_latency_ms");
            j.begin('{');
            // The Latin-1 copy of the label is a temporary that lives until the call has ended,
            // long enough for the key to be written from it.
            for (int k = 0; k < 4; ++k)
                rates(throughputLabels()[k].toLatin1().constData(), a.addedLatency[k]);
            j.end('}');
        }
        j.end('}');
        j.endLine();
    }
    // Both lists have the same type; only the daily lines per router name an address, as the
    // others cover the fleet as a whole.
    for (const QList<FaultDay> *rows : {&f.days, &f.accessDays}) {
        for (const FaultDay &d : *rows) {
            j.begin('{');
            j.member("table", rows == &f.days ? QStringLiteral("fault_days")
                                              : QStringLiteral("access_fault_days"));
            if (rows == &f.accessDays)
                j.member("address", d.address);
            j.member("day", d.day);
            j.member("runs", d.runs);
            j.member("faulty_runs", d.faulty);
            j.end('}');
            j.endLine();
        }
    }
    for (const WorstLine &w : f.worst) {
        j.begin('{');
        j.member("table", QStringLiteral("worst_lines"));
        j.member("subscriber_id", w.subscriberId);
        j.member("email", w.email);
        j.member("name", w.name);
        j.member("phone", w.phone);
        j.member("start_time", w.startTime);
        j.member("score", w.score);
        // The verdicts stay separate strings in an array here, where text and CSV join them with
        // semicolons.
        j.key("faults");
        j.begin('[');
        for (const QString &t : w.faults)
            j.value(t);
        j.end(']');
        j.member("run_key", w.runKey);
        j.member("source", w.source);
        j.end('}');
        j.endLine();
    }
    return j.out;
}

// Puts three kinds of rows under one header of 21 columns. The first cell names the kind, and
// cells that a kind does not use stay empty. Totals by place have no column for their number of
// days, and the fault rates by day are not written.
QByteArray fleetCsv(const Fleet &f)
{
    static const QStringList columns = {"table",    "day",           "last_clean_address",
                                        "address",  "runs",          "subscribers",
                                        "crossed",  "down_p10",      "down_p50",
                                        "down_p90", "up_p10",        "up_p50",
                                        "up_p90",   "subscriber_id", "email",
                                        "name",     "phone",         "start_time",
                                        "score",    "faults",        "run_key"};
    // The latency columns only for a period with added latency stored: the tables of
    // other stores stay as they were.
    QStringList latencyColumns;
    if (f.latency) {
        // Adds twelve columns, added_up_p10 first and added_bb_down_p90 last, which makes 33. This
        // order must be that of the entries in addedLatency, because the rows write those without
        // looking at names.
        for (const char *d : {"up", "down", "bb_up", "bb_down"})
            for (const char *q : {"p10", "p50", "p90"})
                latencyColumns
                    << QStringLiteral("added_%1_%2").arg(QLatin1String(d), QLatin1String(q));
    }
    const qsizetype width = columns.size() + latencyColumns.size();
    QString s = (columns + latencyColumns).join(u',') + QStringLiteral("\r\n");
    // Fills a short row with empty cells up to the full width: a loss row gives 7 cells and gets
    // 14 more, or 26 with the latency columns. Callers therefore only need to write up to their
    // last value.
    const auto row = [&](const QStringList &cells) {
        QStringList all = cells;
        while (all.size() < width)
            all << QString();
        s += all.join(u',') + QStringLiteral("\r\n");
    };
    // Unlike opt(), this does not round to two decimals, and a missing value is an empty cell, not
    // a dash.
    const auto num = [](const std::optional<double> &v) { return v ? figure(*v) : QString(); };
    for (const QList<LossStartDay> *rows : {&f.lossPlaces, &f.lossStarts}) {
        for (const LossStartDay &d : *rows)
            row({rows == &f.lossPlaces ? QStringLiteral("loss_places")
                                       : QStringLiteral("loss_starts"),
                 d.day, csvText(d.cleanAddress), csvText(d.address), QString::number(d.runs),
                 QString::number(d.subscribers), QString::number(d.crossed)});
    }
    for (const AccessRouter &a : f.access) {
        QStringList cells = {QStringLiteral("access_routers"),
                             QString(),
                             QString(),
                             csvText(a.address),
                             QString::number(a.runs),
                             QString::number(a.subscribers),
                             QString(),
                             num(a.down.p10),
                             num(a.down.p50),
                             num(a.down.p90),
                             num(a.up.p10),
                             num(a.up.p50),
                             num(a.up.p90)};
        if (f.latency) {
            // The row has 13 cells so far. It is filled to the 21 common columns first, or the
            // latency figures would land under the subscriber's columns.
            while (cells.size() < columns.size())
                cells << QString();
            for (const RatePercentiles &l : a.addedLatency)
                cells << num(l.p10) << num(l.p50) << num(l.p90);
        }
        row(cells);
    }
    // The day is the first 10 characters of the start time. The eleven empty cells after it stand
    // for the columns from last_clean_address to up_p90; a column added among those needs one more
    // here, or the subscriber's details slip.
    for (const WorstLine &w : f.worst)
        row({QStringLiteral("worst_lines"),
             w.startTime.left(10),
             QString(),
             QString(),
             QString(),
             QString(),
             QString(),
             QString(),
             QString(),
             QString(),
             QString(),
             QString(),
             QString(),
             csvText(w.subscriberId),
             csvText(w.email),
             csvText(w.name),
             csvText(w.phone),
             csvText(w.startTime),
             QString::number(w.score),
             csvText(w.faults.join(QStringLiteral("; "))),
             w.runKey});
    return s.toUtf8();
}

// Returns only the inside of a page, without its start and end, so the caller has to supply both.
// links decides how a worst line leads to its run: by a link to /run/ or by a command that names
// db.
QString fleetBody(const Fleet &f, const QString &db, bool links)
{
    QString s = QStringLiteral("<h1>The fleet</h1><p>%1.</p>").arg(htmlText(period(f)));
    s += QStringLiteral("<h2>Where loss starts, by day</h2><p>Each run's place as its loss "
                        "verdict found it: the last hop without loss and the first hop with it; "
                        "the fault lies between the two. <i>crossed</i>: the subscribers whose "
                        "trace crossed the first hop that day.</p><div class=\"fig\">") +
         lossStartChart(f) + QStringLiteral("</div>");
    // Both tables, the totals and the daily rows folded below them, depend on the totals; without
    // any, the chart stands alone.
    if (!f.lossPlaces.isEmpty()) {
        s += QStringLiteral("<table class=\"places\"><tr><th>last hop without loss</th><th>first "
                            "hop with loss</th><th>days</th><th>runs</th><th>subscribers with "
                            "loss starting there</th><th>crossed</th></tr>");
        for (const LossStartDay &d : f.lossPlaces)
            s += QStringLiteral("<tr class=\"bad\"><td>%1</td><td>%2</td><td>%3</td><td>%4</td>"
                                "<td>%5</td><td>%6</td></tr>")
                     .arg(htmlText(cleanSideText(d.cleanAddress, d.fromPc)), htmlText(d.address),
                          QString::number(d.days), QString::number(d.runs),
                          QString::number(d.subscribers), QString::number(d.crossed));
        s += QStringLiteral("</table><details><summary>By day (%1 rows)</summary>"
                            "<table class=\"days\"><tr><th>day</th><th>last hop without "
                            "loss</th><th>first hop with loss</th><th>runs</th><th>subscribers "
                            "with loss starting there</th><th>crossed</th></tr>")
                 .arg(f.lossStarts.size());
        for (const LossStartDay &d : f.lossStarts)
            s += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                                "<td>%6</td></tr>")
                     .arg(htmlText(d.day), htmlText(cleanSideText(d.cleanAddress, d.fromPc)),
                          htmlText(d.address), QString::number(d.runs),
                          QString::number(d.subscribers), QString::number(d.crossed));
        s += QStringLiteral("</table></details>");
    }
    s += QStringLiteral("<h2>Throughput per access router</h2><p>The access router of a run is "
                        "hop 2, the provider's first hop after the home router (hop 1), when it "
                        "answered the trace (when it kept silent the router is not known). "
                        "Rates received in the runs against the provider's server, Mbit/s: "
                        "10th / 50th / 90th percentile (runs).</p><div class=\"fig\">") +
         accessRateChart(f.access) + QStringLiteral("</div>");
    s += QStringLiteral("<table class=\"access\"><tr><th>access router</th><th>runs</th>"
                        "<th>subscribers</th><th>download</th><th>upload</th></tr>");
    // The results of rates() go in unescaped, as they hold only figures and fixed punctuation; the
    // address is store text and is escaped.
    for (const AccessRouter &a : f.access)
        s += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                 .arg(htmlText(a.address), QString::number(a.runs), QString::number(a.subscribers),
                      rates(a.down), rates(a.up));
    s += QStringLiteral("</table>");
    // The limit named in the text is taken from latency_bands, so the sentence follows when that
    // constant changes.
    if (f.latency) {
        s += QStringLiteral("<h2>Added latency under load per access router</h2><p>What each "
                            "run's queue added while it was loaded (the median of the pings "
                            "beside the run minus that of the idle pings before it), ms: 10th / "
                            "50th / 90th percentile (runs); from %1 ms calls and games "
                            "suffer.</p><table class=\"latency\"><tr><th>access router</th>")
                 .arg(figure(latency_bands::kFaultMs));
        // The labels are written in their own order, and the cells below take entries 0 to 3, so
        // the two must agree in order and number.
        for (const QString &label : throughputLabels())
            s += QStringLiteral("<th>") + label + QStringLiteral("</th>");
        s += QStringLiteral("</tr>");
        for (const AccessRouter &a : f.access)
            s += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                     .arg(htmlField(a.address), rates(a.addedLatency[0]), rates(a.addedLatency[1]),
                          rates(a.addedLatency[2]), rates(a.addedLatency[3]));
        s += QStringLiteral("</table>");
    }
    // The chart is always placed; the table after it is an empty string when no day is known.
    s += QStringLiteral("<h2>Runs with a fault per access router, by day</h2><p>The share of "
                        "each day's runs behind the router with a fault verdict, in percent: a "
                        "failing access router shows here. A day without runs is a gap.</p>"
                        "<div class=\"fig\">") +
         faultRateChart(f) + QStringLiteral("</div>") + faultRateTable(f);
    s += QStringLiteral("<h2>The worst lines</h2><p>%1 line(s) with a fault in the period. Each "
                        "subscriber's gravest run, the gravest first (%2), to call back; the "
                        "command opens the run's page.</p>")
             .arg(QString::number(f.faultLines), fleetWeightsText());
    if (f.worst.isEmpty())
        s += QStringLiteral("<p class=\"ok\">No fault in the period.</p>");
    // Builds a complete table for the lines from "from" up to, but not including, "to". Both must
    // lie within f.worst, as the index is used directly.
    const auto rows = [&](qsizetype from, qsizetype to) {
        QString t = QStringLiteral("<table class=\"worst\"><tr><th>subscriber</th><th>started</th>"
                                   "<th>verdicts</th></tr>");
        for (qsizetype k = from; k < to; ++k) {
            const WorstLine &w = f.worst[k];
            QString verdicts;
            // The cell shows the shortened verdict and its title the full one. The text is cut
            // before it is escaped; the other way round, the cut could fall inside an escaped
            // character.
            for (const QString &v : w.faults)
                verdicts += QStringLiteral("<div class=\"fault\" title=\"%1\"><span class=\"sev\">"
                                           "fault</span> %2</div>")
                                .arg(htmlText(v), htmlField(shortLine(v)));
            // One arg() call fills all five places, so markers inside store texts stay as they
            // are. verdicts is already markup and is not escaped again. The link carries the full
            // run key but shows 12 characters of it.
            t += QStringLiteral("<tr><td>%1<br><small>%2</small></td><td>%3</td><td>%4"
                                "<small><code>%5</code></small></td></tr>")
                     .arg(htmlField(w.subscriberId + u' ' + w.name),
                          htmlField(w.email + QStringLiteral(" · ") + w.phone),
                          htmlField(w.startTime.left(16)), verdicts,
                          links ? QStringLiteral("<a href=\"/run/%1\">run %2</a>")
                                      .arg(htmlText(w.runKey), htmlText(w.runKey.left(12)))
                                : htmlField(pageCommand(w, db)));
        }
        return t + QStringLiteral("</table>");
    };
    // The smaller of the two numbers keeps the first table within the list. If kWorstShown were
    // 10, then 25 lines would give 10 in view and a fold announcing the next 15, while 7 lines
    // would give one table and no fold.
    const qsizetype first = std::min<qsizetype>(kWorstShown, f.worst.size());
    if (first > 0)
        s += rows(0, first);
    if (f.worst.size() > first)
        s += QStringLiteral("<details><summary>The next %1 of the worst lines</summary>")
                 .arg(f.worst.size() - first) +
             rows(first, f.worst.size()) + QStringLiteral("</details>");
    return s;
}

QByteArray fleetHtml(const Fleet &f, const QString &db)
{
    // pageStart opens the document and the last literal closes body and html. links is not passed,
    // so its default applies. The conversion to UTF-8 comes once, at the end, over the whole page.
    return (pageStart(QStringLiteral("Network TEST fleet")) + fleetBody(f, db) +
            QStringLiteral("</body></html>\n"))
        .toUtf8();
}

} // namespace nt::reader
