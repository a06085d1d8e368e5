// The served desk's pages but the subscriber's (render_subscriber.cpp): the inbox, the
// search's answers, what a run's page adds, a router and the fleet of a day.

#include "reader/render/render_desk.h"

#include "reader/judge/verdict_codes.h"
#include "reader/render/render_find.h"
#include "reader/render/render_fleet.h"
#include "reader/render/svg_parts.h"
#include "reader/store/store.h"
#include "reader/text/figures.h"
#include "reader/text/visible_text.h"

#include <QUrl>

#include <algorithm>

namespace nt::reader {

namespace {

// Runs of each subscriber the search lists, the newest first.
constexpr qsizetype kSearchRunsShown = 10;

// A value inside a link's query: percent-encoded, then escaped for the attribute.
QString queryValue(const QString &v)
{
    // The encoding leaves just letters, digits and "-._~" as they are, so a slash becomes %2F and
    // the value also fits as one segment of a path, as the run and router links use it.
    return htmlText(QString::fromLatin1(QUrl::toPercentEncoding(v)));
}

QString runLink(const QString &key, const QString &label)
{
    // Both values go into one arg() call because an encoded key may hold a text such as "%2F": a
    // second, chained arg() would take its %2 for a placeholder.
    return QStringLiteral("<a href=\"/run/%1\">%2</a>").arg(queryValue(key), htmlField(label));
}

QString markList(const QList<RunMark> &marks)
{
    // No marks give an empty string. runExtras() tests for that case itself to write "not marked
    // yet"; the inbox shows the form alone.
    QString s;
    for (const RunMark &m : marks)
        s += QStringLiteral("<div class=\"mark\">✓ %1 <small>%2</small> %3</div>")
                 .arg(htmlField(m.user), htmlField(m.at), htmlField(m.note));
    return s;
}

// back: the page the form returns to after the mark ("inbox", else the run's page).
QString markForm(const QString &key, const QString &csrf, const char *back = "run")
{
    // The placeholders are numbered by the order of the arguments, not by their place in the text:
    // %4 is the page to return to and comes before %3, the note's length. The token travels as a
    // hidden field because the form posts.
    return QStringLiteral("<form class=\"mark\" method=\"post\" action=\"/run/%1/mark\">"
                          "<input type=\"hidden\" name=\"csrf\" value=\"%2\">"
                          "<input type=\"hidden\" name=\"back\" value=\"%4\">"
                          "<input name=\"note\" maxlength=\"%3\" size=\"18\" "
                          "placeholder=\"note\" aria-label=\"note\"> "
                          "<button>Handled</button></form>")
        .arg(queryValue(key), htmlText(csrf), QString::number(kMarkNoteLength),
             QLatin1String(back));
}

QString who(const QString &id, const QString &email, const QString &name)
{
    // Joins what is known in the order name, e-mail, ID and skips what is empty, so a subscriber
    // with just the ID 42 reads "ID 42". The result is plain text; the caller must escape it.
    QStringList parts;
    for (const QString &p : {name, email, id.isEmpty() ? QString() : QStringLiteral("ID ") + id})
        if (!p.isEmpty())
            parts << p;
    return parts.isEmpty() ? QStringLiteral("(no subscriber details)")
                           : parts.join(QStringLiteral(" · "));
}

} // namespace

QString deskStyles()
{
    // The class names are shared with the markup below: badge and fault in verdictBadges(), mark
    // in markList() and markForm(), num in the tables' figures, pager in inboxBody(). Renaming one
    // here without the other loses its style silently.
    return QStringLiteral(
        "<style>.badge{display:inline-block;padding:0 5px;margin:1px;border-radius:3px;"
        "font-size:12px;background:#ddd;color:#222}.badge.fault{background:#c0392b;color:#fff}"
        ".mark{color:#2a7a2a;font-size:12px}form.mark{margin:2px "
        "0;display:flex;gap:4px}form.inline{display:inline}"
        "td.num{text-align:right}.sentence{font-weight:bold;padding:6px 10px;background:#f3f6fa;"
        "border-left:4px solid #2364aa}.pager{margin:12px 0}"
        "svg .down{stroke:#2364aa;stroke-width:2;fill:none}svg .up{stroke:#2a7a2a;"
        "stroke-width:2;fill:none}svg .downdot{fill:#2364aa}svg .updot{fill:#2a7a2a}"
        "svg .lat{fill:#f0a868}svg .lossmark{fill:#c0392b}svg .key{font-size:11px}</style>");
}

QString verdictBadges(const QList<Verdict> &verdicts)
{
    // One badge a code and severity, "×3" where a run has several, every text in its tooltip.
    struct Badge {
        QString code;
        bool fault;
        QStringList texts;
    };
    // A list searched from its start, not a map, keeps the badges in the order in which the codes
    // first appear in the run.
    QList<Badge> badges;
    for (const Verdict &v : verdicts) {
        const bool fault = v.severity == u"fault";
        // Severity counts just as fault or not. Two faults and one info of the same code give two
        // badges: the code with "×2" among the faults, and the code alone among the infos.
        auto it = std::find_if(badges.begin(), badges.end(), [&](const Badge &b) {
            return b.code == v.code && b.fault == fault;
        });
        if (it == badges.end())
            badges.append({v.code, fault, {v.text}});
        else
            it->texts << v.text;
    }
    QString faults, infos;
    // The condition picks which of the two strings the badge is added to, so faults come out ahead
    // of infos in one pass. The texts go into an attribute and so through htmlText, the code into
    // the element and so through htmlField.
    for (const Badge &b : badges)
        (b.fault ? faults : infos) +=
            QStringLiteral("<span class=\"badge%1\" title=\"%2\">%3%4</span>")
                .arg(b.fault ? QStringLiteral(" fault") : QString(),
                     htmlText(b.texts.join(QStringLiteral(" · "))), htmlField(b.code),
                     b.texts.size() > 1 ? QStringLiteral(" ×%1").arg(b.texts.size()) : QString());
    // Infos do not count here: a run that has nothing but infos still says "no fault", followed by
    // their small badges.
    if (faults.isEmpty())
        faults = QStringLiteral("<span class=\"ok\">no fault</span> ");
    return faults + (infos.isEmpty()
                         ? QString()
                         : QStringLiteral("<small>") + infos + QStringLiteral("</small>"));
}

QString subscriberLink(SubscriberRef ref, const QString &id, const QString &email,
                       const QString &name)
{
    // The details are escaped here, once, so callers pass them as they are stored. The address
    // carries the number alone.
    return QStringLiteral("<a href=\"/subscriber/%1\">%2</a>")
        .arg(QString::number(ref), htmlField(who(id, email, name)));
}

QString rateCell(const std::optional<double> &mbps)
{
    // A rate that was not measured shows a dash, so that it can't be read as a measured 0.
    return mbps ? figure(*mbps) : QStringLiteral("–");
}

QStringList inboxVerdictCodes()
{
    QStringList codes;
    // Read from the catalogue at each call, so a verdict kind added there appears in the filter
    // without a change here; the sort makes the list easy to scan.
    for (const VerdictKind &k : verdictKinds())
        codes << k.code;
    std::sort(codes.begin(), codes.end());
    return codes;
}

QString inboxBody(const Inbox &inbox, const InboxFilter &filter, const QString &csrf)
{
    QString s = deskStyles() + QStringLiteral("<h1>Inbox</h1><p>The runs as they arrived, the "
                                              "newest first.</p>");
    // A GET form puts the filter into the address, where it can be bookmarked. It has no "before"
    // field, so a new filter starts again at the newest runs.
    s += QStringLiteral("<form method=\"get\" action=\"/\"><label>Verdict <select "
                        "name=\"verdict\"><option value=\"\">any</option>");
    // An option without a value attribute submits its text, so the code is both what is shown and
    // what is sent. A filter naming no known code selects none of these, and the browser falls
    // back to the first option, "any".
    for (const QString &code : inboxVerdictCodes())
        s += QStringLiteral("<option%1>%2</option>")
                 .arg(code == filter.verdict ? QStringLiteral(" selected") : QString(),
                      htmlText(code));
    s += QStringLiteral("</select></label> <label><input type=\"checkbox\" name=\"fault\" "
                        "value=\"1\"%1> with a fault</label> <button>Filter</button></form>")
             .arg(filter.fault ? QStringLiteral(" checked") : QString());
    if (inbox.runs.isEmpty())
        return s + QStringLiteral("<p>No run %1.</p>")
                       .arg(filter.verdict.isEmpty() && !filter.fault
                                ? QStringLiteral("stored yet")
                                : QStringLiteral("matches the filter"));
    s += QStringLiteral("<table class=\"inbox\"><tr><th>started</th><th>subscriber</th>"
                        "<th>verdicts</th><th>handled</th></tr>");
    for (const InboxRun &r : inbox.runs)
        s += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4%5</td></tr>")
                 .arg(runLink(r.key, r.startTime.isEmpty() ? QStringLiteral("(no start time)")
                                                           : r.startTime.left(19)),
                      subscriberLink(r.subscriber, r.subscriberId, r.email, r.name),
                      verdictBadges(r.verdicts), markList(r.marks), markForm(r.key, csrf, "inbox"));
    s += QStringLiteral("</table>");
    // A next of 0 means there is no older page. Otherwise the link must repeat the filter, or the
    // next page would show unfiltered runs; its separators are written as entities because the
    // address goes into an attribute.
    if (inbox.next > 0) {
        QString href = QStringLiteral("/?before=%1").arg(inbox.next);
        if (!filter.verdict.isEmpty())
            href += QStringLiteral("&amp;verdict=") + queryValue(filter.verdict);
        if (filter.fault)
            href += QStringLiteral("&amp;fault=1");
        s += QStringLiteral("<p class=\"pager\"><a href=\"%1\">Older runs →</a></p>").arg(href);
    }
    return s;
}

QString searchBody(const QString &query, const QList<SubscriberHistory> &found, bool more,
                   const QString &router)
{
    QString s = deskStyles() + QStringLiteral("<h1>Search</h1>");
    if (query.trimmed().isEmpty())
        return s + QStringLiteral("<p>Type an e-mail, a subscriber ID, a phone number, a name, a "
                                  "public address or a router's address in the box above.</p>");
    s += QStringLiteral("<p>%1 subscriber(s) for <q>%2</q>%3.</p>")
             .arg(QString::number(found.size()), htmlField(query),
                  more ? QStringLiteral(", and more: say more of what you are looking for")
                       : QString());
    if (!router.isEmpty())
        s += QStringLiteral("<p>Runs crossed <a href=\"/router/%1\">the router %2</a>: its page "
                            "shows every subscriber behind it and where loss starts.</p>")
                 .arg(queryValue(router), htmlField(router));
    for (const SubscriberHistory &h : found) {
        // last() below must not be called on an empty list, so a subscriber without runs gets no
        // section.
        if (h.runs.isEmpty())
            continue;
        // The runs are held oldest first, so the heading shows the details that came with the
        // newest one.
        const HistoryRun &last = h.runs.last();
        s += QStringLiteral("<h2>%1 <small>%2 run(s)</small></h2>")
                 .arg(subscriberLink(subscriberRef(h), last.subscriberId, last.email, last.name),
                      QString::number(h.runs.size()));
        s += QStringLiteral("<table><tr><th>started</th><th>down</th><th>up</th><th>verdicts"
                            "</th></tr>");
        const QList<FoundRun> runs = foundRuns(h);
        // The index of the oldest run to show: with 14 runs it is 4 and the loop goes from 13 down
        // to 4, ten rows; with 7 runs it is 0 and all are shown. The index must stay signed, as it
        // reaches -1 when the loop ends at 0.
        const qsizetype oldest = std::max<qsizetype>(0, runs.size() - kSearchRunsShown);
        for (qsizetype k = runs.size() - 1; k >= oldest; --k) {
            const HistoryRun &r = *runs[k].run;
            // The drops come from foundRuns(), beside the run's own verdicts, and are added here
            // so that both appear as badges.
            s += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3"
                                "</td><td>%4</td></tr>")
                     .arg(runLink(r.key, r.startTime.left(19)), rateCell(r.downMbps),
                          rateCell(r.upMbps), verdictBadges(r.verdicts + runs[k].drops));
        }
        s += QStringLiteral("</table>");
        if (oldest > 0)
            s += QStringLiteral("<p><small>The newest %1; <a href=\"/subscriber/%2\">all %3 "
                                "runs</a>.</small></p>")
                     .arg(QString::number(kSearchRunsShown), QString::number(subscriberRef(h)),
                          QString::number(runs.size()));
    }
    return s;
}

QString runExtras(const StoredRun &stored, SubscriberRef subscriber, const QList<RunMark> &marks,
                  const QString &csrf)
{
    QString s = deskStyles() + QStringLiteral("<p>");
    // A subscriber of 0 stands for none known, and the link is left out.
    if (subscriber > 0)
        s += QStringLiteral("<a href=\"/subscriber/%1\">The subscriber's runs</a> · ")
                 .arg(subscriber);
    s += QStringLiteral("<a href=\"/run/%1/report\" download>The report's text</a>")
             .arg(queryValue(stored.key));
    // Three cases: a saved mail is offered as a download; a mail known just by its UID is named by
    // its place in the mailbox; with neither, nothing is said about a mail.
    if (!stored.mail.savedFile.isEmpty())
        s += QStringLiteral(" · <a href=\"/run/%1/mail\" download>The mail it came in</a>")
                 .arg(queryValue(stored.key));
    else if (stored.mail.uid > 0)
        s += QStringLiteral(" · it came in message UID %1 of %2; no copy of the mail was kept "
                            "(fetch --save-to keeps one)")
                 .arg(QString::number(stored.mail.uid), htmlField(stored.mail.mailbox));
    s += QStringLiteral("</p><div><b>Handled:</b> ") +
         (marks.isEmpty() ? QStringLiteral("not marked yet") : markList(marks)) +
         markForm(stored.key, csrf) + QStringLiteral("</div>");
    return s;
}

QString routerBody(const RouterView &v)
{
    QString s = deskStyles() +
                QStringLiteral("<h1>Router %1</h1><p>%2 run(s) crossed it%3, of %4 "
                               "subscriber(s).</p>")
                    .arg(htmlField(v.address), QString::number(v.runs),
                         v.more ? QStringLiteral(" (the newest; more crossed it)") : QString(),
                         QString::number(v.subscriberCount));
    // With no runs there is nothing to chart or list, so the page ends after its heading.
    if (v.runs == 0)
        return s;
    int lossDays = 0;
    // Starts at 1, not 0, so that the chart's scale is never worked out from a zero maximum, by
    // which the bars' heights would then be divided.
    double most = 1;
    for (const RouterDay &d : v.days) {
        lossDays += d.losing > 0;
        most = std::max<double>(most, d.runs);
    }
    s += QStringLiteral("<h2>Loss starting here, by day</h2><p>%1 of %2 day(s) with a run whose "
                        "loss starts at this router (it is the first hop with loss).</p>")
             .arg(QString::number(lossDays), QString::number(v.days.size()));
    // Each day a grey bar of its runs and a red one of those losing here.
    const int w = std::clamp(int(v.days.size()) * 14 + 60, 300, 1000), h = 140;
    // The width is 14 units a day plus 60, held between 300 and 1000: 30 days give 480 and a step
    // of 430 / 30, about 14.3, while 10 days are widened to 300 and a step of 25. The inner max
    // keeps an empty list of days from dividing by zero.
    const double step = double(w - 50) / std::max<qsizetype>(1, v.days.size()),
                 scale = svg::niceMax(most);
    QString chart = svg::open("router-days", w, h,
                              QStringLiteral("Runs through %1 by day, and those whose loss "
                                             "starts there")
                                  .arg(v.address));
    chart += svg::line(40, 110, w - 5, 110, "axisline") +
             svg::text(36, 14, figure(scale), "end", "axis") +
             svg::text(36, 110, QStringLiteral("0"), "end", "axis");
    for (qsizetype k = 0; k < v.days.size(); ++k) {
        const RouterDay &d = v.days[k];
        // Two units of each step are left as a gap, but a bar is never thinner than 2, so that it
        // stays visible when there are many days.
        const double x = 42 + k * step, bw = std::max(2.0, step - 2);
        // The baseline is at y 110 and the full scale is 100 high. As y grows downwards, a bar
        // starts at 110 less its height: 5 runs on a scale of 10 give a bar 50 high from y 60.
        chart += svg::rect(x, 110 - 100 * d.runs / scale, bw, 100 * d.runs / scale, "count",
                           QStringLiteral("%1: %2 run(s)").arg(d.day).arg(d.runs));
        // Drawn after the grey bar at the same x, because SVG paints later shapes over earlier
        // ones; in the other order the grey would hide it.
        if (d.losing > 0)
            chart += svg::rect(
                x, 110 - 100 * d.losing / scale, bw, 100 * d.losing / scale, "count bad",
                QStringLiteral("%1: loss starts here in %2 run(s)").arg(d.day).arg(d.losing));
        // Just the ends are labelled, as the names of all days would overlap. The first runs
        // rightwards from its bar and the last leftwards, which keeps both inside the chart; a
        // single day is labelled once.
        if (k == 0 || k == v.days.size() - 1)
            chart += svg::text(x + bw / 2, 126, d.day, k == 0 ? "start" : "end");
    }
    s += chart + QStringLiteral("</svg><details><summary>The days as a table</summary><table>"
                                "<tr><th>day</th><th>runs</th><th>loss starts here</th></tr>");
    for (const RouterDay &d : v.days)
        s += QStringLiteral("<tr%1><td>%2</td><td class=\"num\">%3</td><td class=\"num\">%4"
                            "</td></tr>")
                 .arg(d.losing > 0 ? QStringLiteral(" class=\"bad\"") : QString(), htmlField(d.day),
                      QString::number(d.runs), QString::number(d.losing));
    s += QStringLiteral("</table></details><h2>Where it breaks, for the runs through it</h2>"
                        "<table><tr><th>where it breaks</th><th>runs</th></tr>");
    for (const RouterPlace &p : v.places)
        s += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td></tr>")
                 .arg(htmlField(p.place), QString::number(p.runs));
    s += QStringLiteral("</table><h2>Subscribers crossing it</h2><table><tr><th>subscriber</th>"
                        "<th>runs</th><th>loss starting here</th><th>latest run</th></tr>");
    for (const RouterSubscriber &r : v.subscribers)
        s += QStringLiteral("<tr%1><td>%2</td><td class=\"num\">%3</td><td class=\"num\">%4</td>"
                            "<td>%5</td></tr>")
                 .arg(r.losing > 0 ? QStringLiteral(" class=\"bad\"") : QString(),
                      subscriberLink(r.subscriber, r.subscriberId, r.email, r.name),
                      QString::number(r.runs), QString::number(r.losing),
                      htmlField(r.last.left(19)));
    s += QStringLiteral("</table>");
    // The view may list fewer subscribers than it counted, and the note then says that the table
    // is cut.
    if (v.subscriberCount > v.subscribers.size())
        s += QStringLiteral("<p><small>The %1 subscribers with the most runs are listed.</small>"
                            "</p>")
                 .arg(v.subscribers.size());
    return s;
}

QString fleetDeskBody(const Fleet &fleet, const QString &day)
{
    // The day goes back into the picker, so the form shows which day the figures below belong to.
    return deskStyles() +
           QStringLiteral("<form method=\"get\" action=\"/fleet\"><label>Day <input "
                          "type=\"date\" name=\"day\" value=\"%1\"></label> <button>Show</button>"
                          "</form>")
               .arg(htmlText(day)) +
           fleetBody(fleet, {}, true);
}

} // namespace nt::reader
