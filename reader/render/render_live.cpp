/*
 * Builds the plain text and HTML fragments that report on mailbox fetching and on the removal of a
 * subscriber's data. The functions share no state: each turns the record it is given into a
 * string. removedText returns unescaped text, so forgottenHtml escapes it before putting it on the
 * page, and another HTML caller must do the same.
 */
#include "reader/render/render_live.h"

#include "reader/text/visible_text.h"

#include <QStringList>

namespace nt::reader {

namespace {

// "2027-01-03T06:00:00Z" as a person reads it: "2027-01-03 06:00:00 UTC".
QString shownTime(const QString &t)
{
    // An empty time stands for something that has not happened, such as a mailbox without a fetch
    // that worked.
    if (t.isEmpty())
        return QStringLiteral("never");
    QString s = t;
    s.replace(u'T', u' ');
    // Only a time ending in Z is labelled UTC; another form keeps its ending and just has T
    // replaced.
    if (s.endsWith(u'Z'))
        s = s.chopped(1) + QStringLiteral(" UTC");
    return s;
}

} // namespace

QString removedText(const personal::Removed &r)
{
    QStringList rows;
    for (const auto &[table, n] : r.rows)
        rows << QStringLiteral("%1 %2").arg(n).arg(table);
    QString s = QStringLiteral("%1 run(s)").arg(r.runs);
    // Without rows the whole parenthesis goes, so the text reads "0 run(s), 0 skipped message(s),
    // ...".
    if (!rows.isEmpty())
        s += QStringLiteral(" (their rows: %1)").arg(rows.join(QStringLiteral(", ")));
    return s + QStringLiteral(", %1 skipped message(s), %2 saved mail file(s)")
                   .arg(r.skipped)
                   .arg(r.files);
}

QString fetchStatusHtml(const QList<live::FetchStatus> &statuses)
{
    QString s;
    for (const live::FetchStatus &f : statuses) {
        // A failure count of zero is what marks a mailbox as working, so if none fails the result
        // is an empty string.
        if (f.failures == 0)
            continue;
        // The ending in %5 completes the word: "1 try in a row", "3 tries in a row".
        s += QStringLiteral("<div class=\"notice fetch-failing\" role=\"alert\"><strong>The "
                            "mailbox %1 cannot be fetched:</strong> %2. Failing since %3 (%4 "
                            "tr%5 in a row); the last fetch that worked: %6; the next try: %7."
                            "</div>")
                 .arg(htmlField(f.mailbox), htmlField(f.reason),
                      htmlField(shownTime(f.failingSince)))
                 .arg(f.failures)
                 .arg(f.failures == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
                 .arg(htmlField(shownTime(f.workedAt)), htmlField(shownTime(f.nextTry)));
    }
    return s;
}

QString forgetForm(std::int64_t ref, const QString &csrf)
{
    return QStringLiteral("<form class=\"forget\" method=\"post\" action=\"/subscriber/%1/forget\">"
                          "<input type=\"hidden\" name=\"csrf\" value=\"%2\"><label><input "
                          "type=\"checkbox\" name=\"confirm\" required> The subscriber asked "
                          "for their data to be removed</label> <button type=\"submit\">Remove "
                          "every run and mail of this subscriber</button></form>")
        .arg(ref)
        .arg(htmlText(csrf));
}

QString forgottenHtml(const personal::Removed &r)
{
    QString s = QStringLiteral("<h1>The subscriber's data is removed</h1><p>%1.</p>")
                    .arg(htmlField(removedText(r)));
    if (!r.filesLeft.isEmpty())
        s += QStringLiteral("<p>These saved mails could not be removed: %1.</p>")
                 .arg(htmlField(r.filesLeft.join(QStringLiteral("; "))));
    return s + QStringLiteral("<p>The mails stay in the support mailbox itself: remove them "
                              "there too.</p><p><a href=\"/\">The inbox</a></p>");
}

} // namespace nt::reader
