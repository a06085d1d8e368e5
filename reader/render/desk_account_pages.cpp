// The served desk's own pages: the login and the audit, and a refusal's.

#include "reader/render/desk_account_pages.h"

#include "reader/text/visible_text.h"

namespace nt::reader {

// The name typed before can be put back into the form; it lands inside a quoted attribute, hence
// htmlText. The password field is always empty.
QString deskLoginBody(const QString &user)
{
    return QStringLiteral(
               "<h1>Network TEST desk</h1>"
               "<form method=\"post\" action=\"/login\" class=\"login\">"
               "<p><label>Name<br><input name=\"user\" value=\"%1\" autocomplete=\"username\" "
               "required autofocus></label></p>"
               "<p><label>Password<br><input type=\"password\" name=\"password\" "
               "autocomplete=\"current-password\" required></label></p>"
               "<p><button>Log in</button></p></form>")
        .arg(htmlText(user));
}

// The limit only fills the sentence above the table. Nothing is sorted or cut here, so the caller
// passes the entries already ordered and limited.
QString deskAuditBody(const QList<desk::AuditEntry> &entries, int limit)
{
    QString s = QStringLiteral("<h1>Audit</h1><p>The last %1 entries, newest first.</p>"
                               "<table><tr><th>Time (UTC)</th><th>Account</th><th>Action</th>"
                               "<th>What</th><th>Client</th></tr>")
                    .arg(limit);
    // All five values go in with one arg call, so a "%2" inside an account or object stays plain
    // text.
    for (const desk::AuditEntry &e : entries)
        s += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                 .arg(htmlText(e.at), htmlField(e.account), htmlText(e.action), htmlField(e.object),
                      htmlText(e.client));
    s += QStringLiteral("</table>");
    if (entries.isEmpty())
        s += QStringLiteral("<p>Nothing yet.</p>");
    return s;
}

// Both texts are escaped here, so callers pass plain text, not markup.
QString deskRefusalBody(const QString &heading, const QString &why)
{
    return QStringLiteral("<h1>%1</h1><p>%2</p><p><a href=\"/\">To the inbox</a></p>")
        .arg(htmlText(heading), htmlText(why));
}

} // namespace nt::reader
