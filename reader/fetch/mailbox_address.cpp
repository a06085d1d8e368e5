#include "reader/fetch/mailbox_address.h"

#include <QUrl>

namespace nt::reader {

namespace {

bool hasControl(const QString &s)
{
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
            (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            return true;
    }
    return false;
}

QByteArray hostPart(const QString &host)
{
    return host.contains(u':') ? '[' + host.toUtf8() + ']' : host.toUtf8();
}

} // namespace

QString MailboxAddress::key() const
{
    return QStringLiteral("imaps://%1:%2/%3")
        .arg(QString::fromUtf8(hostPart(host)), QString::number(port), mailbox);
}

QByteArray MailboxAddress::serverUrl() const
{
    return "imaps://" + hostPart(host) + ':' + QByteArray::number(port) + '/';
}

QByteArray MailboxAddress::mailboxUrl(std::int64_t uidvalidity) const
{
    // Everything but letters and digits encoded: libcurl decodes the name whole.
    return serverUrl() + imapMailboxName(mailbox).toPercentEncoding("", "/") +
           ";UIDVALIDITY=" + QByteArray::number(qlonglong(uidvalidity));
}

QByteArray MailboxAddress::messageUrl(std::int64_t uidvalidity, std::int64_t uid) const
{
    return mailboxUrl(uidvalidity) + "/;UID=" + QByteArray::number(qlonglong(uid));
}

std::optional<MailboxAddress> parseMailboxAddress(const QString &text, QString *why)
{
    const QUrl url(text);
    if (!url.isValid() || url.scheme() != u"imaps" || url.host().isEmpty()) {
        *why = QStringLiteral("the mailbox must be given as imaps://HOST[:PORT]/MAILBOX");
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) {
        *why = QStringLiteral("the address holds a login; give it with --login-file FILE or "
                              "--login-env NAME, never on the command line");
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        *why = QStringLiteral("the address must name a mailbox only, without ? or #");
        return std::nullopt;
    }
    MailboxAddress a;
    a.host = url.host().toLower();
    a.port = url.port(993);
    a.mailbox = url.path(QUrl::FullyDecoded).mid(1);
    if (a.mailbox.contains(u';') || hasControl(a.mailbox)) {
        *why = QStringLiteral("the address must name a mailbox only");
        return std::nullopt;
    }
    if (a.mailbox.isEmpty() || a.mailbox.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0)
        a.mailbox = QStringLiteral("INBOX"); // the one name IMAP takes in any case
    return a;
}

QByteArray imapMailboxName(const QString &name)
{
    QByteArray out;
    QString run; // characters waiting to be written in base64
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        QByteArray utf16;
        for (const QChar c : std::as_const(run)) {
            utf16 += char(c.unicode() >> 8);
            utf16 += char(c.unicode() & 0xff);
        }
        out += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
        run.clear();
    };
    for (const QChar c : name) {
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
            flush();
            out += c == u'&' ? QByteArray("&-") : QByteArray(1, char(c.unicode()));
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

std::optional<QByteArray> imapQuoted(const QString &name)
{
    if (name.isEmpty() || hasControl(name))
        return std::nullopt;
    QByteArray out = "\"";
    for (const char c : imapMailboxName(name)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace nt::reader
