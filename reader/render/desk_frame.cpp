// The frame of every page of the served desk. The pages work without script: every
// change is a form, every view a link.

#include "reader/render/desk_frame.h"

#include "reader/render/html_page.h"
#include "reader/text/visible_text.h"

namespace nt::reader {

namespace {

// The link whose key equals frame.current gets the class that the style shows in bold. The href
// and label go in unescaped, which lets the alerts label carry a span; pass only fixed text or
// markup built here.
QString navLink(const DeskFrame &frame, const QString &key, const QString &href,
                const QString &label)
{
    return QStringLiteral("<a href=\"%1\"%2>%3</a>")
        .arg(href, frame.current == key ? QStringLiteral(" class=\"here\"") : QString(), label);
}

} // namespace

// Puts the page together in order: start, style, header, notice, body, end. The body is added as
// it is, so its builder must have escaped every value in it.
QByteArray deskPage(const DeskFrame &frame, const QString &title, const QString &body)
{
    QString s = pageStart(title, PageSource::Desk);
    s += QStringLiteral("<style>header.desk{display:flex;gap:14px;align-items:center;"
                        "border-bottom:2px solid #DE752A;padding-bottom:8px;margin-bottom:12px}"
                        "header.desk a.here{font-weight:bold}header.desk form{margin:0}"
                        ".alerts{background:#c0392b;color:#fff;padding:1px 6px;border-radius:3px}"
                        ".notice{background:#fff4d6;padding:6px 10px;border:1px solid #e8c66a}"
                        "</style>");
    // With no user, as before a login, the navigation, search and logout are left out; a notice is
    // still shown.
    if (!frame.user.isEmpty()) {
        s += QStringLiteral("<header class=\"desk\"><strong>Network TEST desk</strong>");
        s += navLink(frame, QStringLiteral("inbox"), QStringLiteral("/"), QStringLiteral("Inbox"));
        s += navLink(frame, QStringLiteral("fleet"), QStringLiteral("/fleet"),
                     QStringLiteral("Fleet"));
        // With 3 open alerts the label reads "Alerts 3 open", the count in its coloured span; with
        // none it is the bare word.
        s += navLink(frame, QStringLiteral("alerts"), QStringLiteral("/alerts"),
                     frame.openAlerts > 0
                         ? QStringLiteral("Alerts <span class=\"alerts\">%1 open</span>")
                               .arg(frame.openAlerts)
                         : QStringLiteral("Alerts"));
        // This decides only whether the link is shown.
        if (frame.admin)
            s += navLink(frame, QStringLiteral("audit"), QStringLiteral("/audit"),
                         QStringLiteral("Audit"));
        s += QStringLiteral("<form method=\"get\" action=\"/search\" role=\"search\">"
                            "<input type=\"search\" name=\"q\" value=\"%1\" "
                            "placeholder=\"e-mail, ID, phone, name, address\" size=\"32\"> "
                            "<button>Search</button></form>")
                 .arg(htmlText(frame.search)); // an attribute: escaped, not isolated
        // Logging out changes state, so it is a POST form that carries frame.csrf in a hidden
        // field. The name is page text and goes through htmlField, the token is an attribute and
        // goes through htmlText.
        s += QStringLiteral("<span>%1</span><form method=\"post\" action=\"/logout\">"
                            "<input type=\"hidden\" name=\"csrf\" value=\"%2\">"
                            "<button>Log out</button></form></header>")
                 .arg(htmlField(frame.user), htmlText(frame.csrf));
    }
    if (!frame.notice.isEmpty())
        s += QStringLiteral("<p class=\"notice\">%1</p>").arg(htmlField(frame.notice));
    s += body;
    s += QStringLiteral("</body></html>\n");
    return s.toUtf8();
}

} // namespace nt::reader
