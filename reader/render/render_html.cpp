/*
 * Builds the HTML report for the runs read: an overview table, the messages about the inputs, then
 * a section for each run with its verdicts, route, throughput, latency, counters and raw text.
 * htmlPage() wraps htmlBody() in the frame that pageStart() opens, while a page with its own frame
 * takes htmlBody() alone. The helpers append to one growing string or return a fragment. Text from
 * the runs is escaped as it goes in, so a finished fragment must not be escaped again.
 */
#include "reader/render/render_html.h"
#include "reader/judge/verdicts.h"
#include "reader/render/html_page.h"
#include "reader/render/render_latency.h"
#include "reader/render/render_text.h"
#include "reader/render/render_wireless.h"
#include "reader/render/svg_charts.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <cmath>

namespace nt::reader {

namespace {

// Every text from outside is a field of its own (see htmlField), and goes into arg()
// in one pass, never into the pattern of a later one.
QString orDash(const QString &s)
{
    // The result is finished HTML either way, so callers insert it as it is; escaping it again
    // would show the entities as text.
    return s.isEmpty() ? QStringLiteral("–") : htmlField(s);
}

// The parts of a run's section are appended to the page as they are made: a run can
// hold many megabytes.
void verdictList(QString &s, const Run &run)
{
    if (run.verdicts.isEmpty()) {
        s += QStringLiteral("<p class=\"ok\">No verdict: nothing found wrong in this run.</p>");
        return;
    }
    s += QStringLiteral("<ul class=\"verdicts\">");
    // A severity other than fault is shown as info, so class and label come from two fixed words
    // and only the text needs escaping.
    for (const Verdict &v : run.verdicts) {
        s += QStringLiteral("<li class=\"%1\"><span class=\"sev\">%2</span> %3")
                 .arg(v.severity == u"fault" ? QStringLiteral("fault") : QStringLiteral("info"),
                      v.severity == u"fault" ? QStringLiteral("fault") : QStringLiteral("info"),
                      htmlField(v.text));
        // The evidence list is nested in the verdict's own list item, which is therefore closed
        // only after it.
        if (!v.evidence.isEmpty()) {
            s += QStringLiteral("<ul class=\"evidence\">");
            for (const QString &e : v.evidence)
                s += QStringLiteral("<li>") + htmlField(e) + QStringLiteral("</li>");
            s += QStringLiteral("</ul>");
        }
        s += QStringLiteral("</li>");
    }
    s += QStringLiteral("</ul>");
}

// The use-case view beside the verdicts: each use rated, and the figures it rests on.
void useCaseTable(QString &s, const Diagnosis &d)
{
    if (d.useCases.isEmpty())
        return;
    s += QStringLiteral("<table class=\"uses\"><tr><th>use</th><th>rating</th><th>from</th></tr>");
    // Only good and poor get a colour; another rating is shown without one, and an empty rating
    // reads "not rated".
    for (const Diagnosis::UseCase &u : d.useCases)
        s += QStringLiteral("<tr><td>%1</td><td class=\"%2\">%3</td><td>%4</td></tr>")
                 .arg(htmlField(u.name),
                      u.rating == u"good"   ? QStringLiteral("ok")
                      : u.rating == u"poor" ? QStringLiteral("warn")
                                            : QString(),
                      u.rating.isEmpty() ? QStringLiteral("not rated") : htmlField(u.rating),
                      htmlField(u.why));
    s += QStringLiteral("</table>");
}

// Makes one row for each hop of the route. r.ping is null for a hop without a series, and its
// figures then stay empty cells, not zeros.
void hopTable(QString &s, const QList<RouteRow> &route)
{
    s += QStringLiteral("<table><tr><th>hop</th><th>address</th><th>trace probes</th>"
                        "<th>sent</th><th>received</th><th>loss</th><th>RTT min / avg / max ms</th>"
                        "<th>median ms</th><th>jitter ms</th></tr>");
    for (const RouteRow &r : route) {
        const PingSeries *p = r.ping;
        QString sent, received, loss, rtt, median, jitter;
        if (p && p->understood) {
            sent = QString::number(p->sent);
            received = QString::number(p->received);
            // Only the average is tested before all three are read, so a series that holds an
            // average must hold the minimum and maximum too.
            if (p->avgMs)
                rtt = QStringLiteral("%1 / %2 / %3")
                          .arg(figure(*p->minMs), figure(*p->avgMs), figure(*p->maxMs));
            if (p->medianMs)
                median = figure(*p->medianMs);
            if (p->jitterMs)
                jitter = figure(std::round(*p->jitterMs * 1000) / 1000);
        } else if (p && p->failed && !r.noAnswer) {
            // A failed series is reported in the RTT cell, unless the hop is known not to answer:
            // the loss cell says that below.
            rtt = QStringLiteral("series failed");
        }
        // A known loss figure wins over the no-answer note; with neither, the cell stays empty.
        if (r.loss)
            loss = figure(*r.loss) + u'%';
        else if (r.noAnswer)
            loss = QStringLiteral("does not answer pings");
        const bool bad = showsLoss(r);
        // The row class and the hop number go in first. The last call then fills %3 to %10 in one
        // pass, so a percent sign and digit in an address or a probe cannot be taken for a marker.
        // Filling %1 leaves %10 alone, because Qt reads that as a two-digit marker.
        s += QStringLiteral("<tr%1><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</"
                            "td><td>%8</td><td>%9</td><td>%10</td></tr>")
                 .arg(bad ? QStringLiteral(" class=\"bad\"") : QString())
                 .arg(r.hop->number)
                 .arg(r.hop->silent ? QStringLiteral("<i>silent</i>") : htmlField(r.hop->address),
                      htmlField(r.hop->probes.join(u' ') + (r.hop->annotation.isEmpty()
                                                                ? QString()
                                                                : u' ' + r.hop->annotation)),
                      sent, received, loss, rtt, median, jitter);
    }
    s += QStringLiteral("</table>");
}

QString throughputTable(const Run &run)
{
    QString s = QStringLiteral("<table><tr><th>run</th><th>sender</th><th>receiver</"
                               "th><th>retransmissions</th><th>result</th></tr>");
    for (const Throughput &t : run.throughput) {
        // The order of the tests matters: a missing test is reported first, and a failure comes
        // before the question whether the output was understood.
        QString result = !t.present     ? QStringLiteral("not recorded")
                         : t.failed     ? QStringLiteral("failed: ") + t.failure
                         : t.understood ? QStringLiteral("ok")
                                        : QStringLiteral("output not understood");
        // Without a retransmission count the cell stays empty, which keeps it apart from a count
        // of 0.
        s += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                 .arg(htmlText(t.label), htmlField(t.senderRate), htmlField(t.receiverRate),
                      t.retransmissions ? QString::number(*t.retransmissions) : QString(),
                      htmlField(result));
    }
    return s + QStringLiteral("</table>");
}

// Appends the run's section to the page: a run can be many megabytes, written once.
void runSection(QString &s, const Run &run, int n)
{
    // n is the run's place on this page, counted from 1, not run.index; the links made by
    // htmlBody() use the same number.
    s += QStringLiteral("<section id=\"run-%1\">").arg(n);
    // The heading falls back from the name to the e-mail address, and then to a dash.
    s += QStringLiteral("<h2>%1 <small>%2</small></h2>")
             .arg(orDash(run.name.isEmpty() ? run.email : run.name), orDash(run.startTime));
    s += QStringLiteral("<p class=\"who\">ID <b>%1</b> · e-mail <b>%2</b> · name <b>%3</b> · phone "
                        "<b>%4</b></p>")
             .arg(orDash(run.subscriberId), orDash(run.email), orDash(run.name), orDash(run.phone));
    // A failed lookup is told in words; a dash in its place means that no failure was recorded and
    // there is no address.
    s +=
        QStringLiteral("<p class=\"meta\">%1, run %2, lines %3–%4 · started %5 · total time %6 · "
                       "public address %7%8</p>")
            .arg(htmlField(run.file), QString::number(run.index), QString::number(run.firstLine),
                 QString::number(run.lastLine), orDash(run.startTime), orDash(run.totalTime),
                 run.lookup.failed ? QStringLiteral("(lookup failed)")
                                   : orDash(run.lookup.publicAddress),
                 run.complete ? QString()
                              : QStringLiteral(" · <b class=\"warn\">the run is not complete</b>"));
    verdictList(s, run);
    useCaseTable(s, run.diagnosis);
    s += wirelessSection(run);

    // The route is worked out once and shared by the chart, the table and the summary. Its rows
    // point to ping series held by the run, so it must not outlive the run.
    const QList<RouteRow> route = routeOf(run);
    s += QStringLiteral("<h3>Route to %1</h3>").arg(orDash(run.trace.destination));
    // A failed trace does not end the section: the chart and the table still follow, with whatever
    // hops there are.
    if (run.trace.failed)
        s += QStringLiteral("<p class=\"warn\">The trace failed: %1</p>")
                 .arg(htmlField(run.trace.failure));
    s += QStringLiteral("<div class=\"fig\">") + hopChart(route) + QStringLiteral("</div>");
    hopTable(s, route);
    if (const QString d = destinationSummary(run, route); !d.isEmpty())
        s += QStringLiteral("<p class=\"dest\">%1</p>").arg(htmlText(d));
    // Charts and tables are joined as finished markup, not passed through arg(), so nothing in
    // them is read as a marker.
    s += QStringLiteral("<h3>Throughput</h3><div class=\"fig\">") +
         throughputChart(run.throughput) + QStringLiteral("</div>") + throughputTable(run);
    s += latencySection(run);
    s += QStringLiteral("<h3>Counter growth</h3><div class=\"fig\">") + counterChart(run.counters) +
         QStringLiteral("</div>");
    if (!run.notes.isEmpty()) {
        s += QStringLiteral("<h3>Not understood or cut short</h3><ul class=\"notes\">");
        for (const Note &note : run.notes)
            s += QStringLiteral("<li>line %1 (%2): %3</li>")
                     .arg(note.line)
                     .arg(htmlField(note.part), htmlField(note.message));
        s += QStringLiteral("</ul>");
    }
    // The raw text goes in without another copy: it can be many megabytes.
    s += QStringLiteral("<details><summary>Raw records (lines %1–%2)</summary><pre>")
             .arg(QString::number(run.firstLine), QString::number(run.lastLine));
    // Escaping keeps markup in the raw text from ending the pre block early, and appending outside
    // arg() leaves its percent signs alone.
    s += htmlText(run.raw);
    s += QStringLiteral("</pre></details></section>");
}

} // namespace

// Returns everything up to and including the opening body tag; the caller adds the content and
// closes body and html. The policy goes unescaped into a double-quoted attribute, so its text may
// hold single quotes only.
QString pageStart(const QString &title, PageSource source)
{
    // A file: no script and nothing fetched, the policy forbids both, so the page stays
    // offline whatever a report holds. Served by the desk: its own files too (styles, a
    // little script), never inline script, and never anything from elsewhere.
    const QString policy =
        source == PageSource::File
            ? QStringLiteral("default-src 'none'; style-src 'unsafe-inline'; img-src data:")
            : QStringLiteral("default-src 'none'; script-src 'self'; style-src 'self' "
                             "'unsafe-inline'; img-src 'self' data:");
    // All markers are filled in one pass, so nothing in the title can disturb the policy. A
    // percent sign followed by a digit in the styles would be taken for a marker. The link to the
    // desk's stylesheet stands before the inline styles, so an inline rule wins over one of equal
    // specificity in desk.css.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"%2\">"
               "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title>%3<style>\n"
               "body{font:14px/1.4 'DejaVu "
               "Sans',Arial,sans-serif;margin:24px;color:#222;max-width:1100px}"
               "h1{font-size:22px}h2{font-size:18px;margin-top:32px;border-top:2px solid "
               "#DE752A;padding-top:10px}"
               "h3{font-size:15px;margin:18px 0 6px}small{color:#666;font-weight:normal}"
               "table{border-collapse:collapse;margin:6px 0}td,th{border:1px solid "
               "#ccc;padding:2px 8px;text-align:left}"
               "tr.bad td{background:#fde3e1}.warn{color:#b00}.ok{color:#2a7a2a}"
               "table.faultrate td,table.faultrate th{padding:1px 3px;font-size:12px}"
               "ul.verdicts{padding-left:18px}ul.verdicts>li{margin:4px 0}"
               ".fault .sev{background:#c0392b;color:#fff;padding:0 5px;border-radius:3px}"
               ".info .sev{background:#888;color:#fff;padding:0 5px;border-radius:3px}"
               ".evidence{color:#555;font-size:12px}pre{background:#f6f6f6;padding:8px;overflow:"
               "auto;font-size:12px}"
               "details{margin:10px 0}summary{cursor:pointer;color:#245}"
               ".messages li.error{color:#b00}"
               "svg.chart{display:block;background:#fff;border:1px solid #eee;margin:4px 0}"
               "svg .grid{stroke:#eee}svg .axisline{stroke:#999}svg text{font:11px 'DejaVu "
               "Sans',sans-serif;fill:#333}"
               "svg .axis{fill:#777}svg .rttaxis{fill:#2364aa}svg .addr{font-size:10px;fill:#444}"
               "svg .loss{fill:#f0a868}svg .loss.bad{fill:#c0392b}svg .silent{fill:#bbb}"
               "svg .rtt{stroke:#2364aa;stroke-width:2}svg .rttavg{fill:#2364aa}svg "
               ".na{fill:#999;font-style:italic}"
               "svg .sender{fill:#9cc3e6}svg .receiver{fill:#2364aa}svg .bytes{fill:#8fbf8f}"
               "svg .count{fill:#bbb}svg .count.bad{fill:#c0392b}svg .dot{fill:#222;opacity:.6}svg "
               ".val{fill:#222}\n"
               "</style></head><body>")
        .arg(htmlText(title), policy,
             source == PageSource::Desk
                 ? QStringLiteral("<link rel=\"stylesheet\" href=\"/assets/desk.css\">")
                 : QString());
}

// Gives an empty string when there are no messages, so the caller can append the result untested
// and no bare heading appears.
QString messageList(const QList<Message> &messages)
{
    if (messages.isEmpty())
        return {};
    QString s = QStringLiteral("<h3>Input messages</h3><ul class=\"messages\">");
    for (const Message &m : messages)
        s += QStringLiteral("<li class=\"%1\">%2%3: %4</li>")
                 .arg(m.error ? QStringLiteral("error") : QStringLiteral("warning"),
                      htmlField(m.file), m.line > 0 ? QStringLiteral(":%1").arg(m.line) : QString(),
                      htmlField(m.text));
    return s + QStringLiteral("</ul>");
}

QString htmlBody(const QList<Run> &runs, const QList<Message> &messages)
{
    QString s =
        QStringLiteral("<h1>Network TEST report</h1><p>%1 run(s) read.</p>").arg(runs.size());
    // With no runs the table is left out; the count of 0 and the messages still appear.
    if (!runs.isEmpty()) {
        s += QStringLiteral("<table "
                            "class=\"overview\"><tr><th>run</th><th>subscriber</th><th>started</"
                            "th><th>verdicts</th></tr>");
        for (int k = 0; k < runs.size(); ++k) {
            const Run &r = runs[k];
            QStringList faults;
            // Only faults reach the overview. The text is cut to 120 characters before it is
            // escaped, as a cut afterwards could split an entity.
            for (const Verdict &v : r.verdicts) {
                if (v.severity == u"fault")
                    faults << htmlField(v.text.left(120));
            }
            // arg(k + 1) fills both places of %1, the link target and its label, so the first run
            // links to #run-1. The fault texts are already escaped and are joined with line-break
            // tags, so they go in as they are. Faults are shown even for an interleaved run; only
            // when there are none does the cell tell withheld verdicts from "no fault".
            s += QStringLiteral("<tr><td><a href=\"#run-%1\">%1</a></td><td>%2 · %3 · %4 · "
                                "%5</td><td>%6</td><td>%7</td></tr>")
                     .arg(k + 1)
                     .arg(orDash(r.subscriberId), orDash(r.email), orDash(r.name), orDash(r.phone),
                          orDash(r.startTime),
                          !faults.isEmpty() ? faults.join(QStringLiteral("<br>"))
                          : r.interleaved()
                              ? QStringLiteral("<span class=\"warn\">verdicts withheld: its "
                                               "records are interleaved with another run's</span>")
                              : QStringLiteral("<span class=\"ok\">no fault</span>"));
        }
        s += QStringLiteral("</table>");
    }
    s += messageList(messages);
    // k + 1 has to match the number in the overview links above, or they lead to the wrong
    // section.
    for (int k = 0; k < runs.size(); ++k)
        runSection(s, runs[k], k + 1);
    return s;
}

// The text becomes UTF-8 only here, in one step at the end, matching the charset that pageStart()
// declares.
QByteArray htmlPage(const QList<Run> &runs, const QList<Message> &messages)
{
    return (pageStart(QStringLiteral("Network TEST report")) + htmlBody(runs, messages) +
            QStringLiteral("</body></html>\n"))
        .toUtf8();
}

} // namespace nt::reader
