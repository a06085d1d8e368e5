#include "reader/fetch/notify.h"

#include <QDateTime>
#include <QLocale>

#include <curl/curl.h>

#include <memory>

namespace nt::reader::notify {

namespace {

struct Curl {
    CURL *c = curl_easy_init();
    curl_slist *headers = nullptr, *recipients = nullptr;
    curl_mime *mime = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    ~Curl()
    {
        curl_mime_free(mime);
        curl_slist_free_all(headers);
        curl_slist_free_all(recipients);
        curl_easy_cleanup(c);
    }
};

// The answer's body is not read: a webhook's reply says nothing the desk keeps.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

void common(Curl &k, const QString &url, const char *protocol, const QString &caBundle,
            long timeoutSeconds)
{
    curl_easy_setopt(k.c, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(k.c, CURLOPT_PROTOCOLS_STR, protocol);
    curl_easy_setopt(k.c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(k.c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty())
        curl_easy_setopt(k.c, CURLOPT_CAINFO, caBundle.toLocal8Bit().constData());
    curl_easy_setopt(k.c, CURLOPT_CONNECTTIMEOUT, std::min(timeoutSeconds, 30L));
    curl_easy_setopt(k.c, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(k.c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(k.c, CURLOPT_ERRORBUFFER, k.error);
    curl_easy_setopt(k.c, CURLOPT_WRITEFUNCTION, discard);
}

QString failure(const Curl &k, CURLcode code)
{
    return QString::fromUtf8(k.error[0] ? k.error : curl_easy_strerror(code));
}

// A header's text in an RFC 2047 word where it is not plain ASCII.
QByteArray headerText(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    }
    return utf8;
}

} // namespace

Outcome sendMail(const QString &url, const Login &login, const Mail &mail, const QString &caBundle,
                 long timeoutSeconds)
{
    Curl k;
    if (!k.c)
        return {false, QStringLiteral("cannot start libcurl")};
    if (!url.startsWith(QStringLiteral("smtps://")))
        return {false, QStringLiteral("the mail server's address must start with smtps://")};
    common(k, url, "smtps", caBundle, timeoutSeconds);
    curl_easy_setopt(k.c, CURLOPT_USERNAME, login.user.constData());
    curl_easy_setopt(k.c, CURLOPT_PASSWORD, login.password.constData());
    const QByteArray from = "<" + mail.from.toUtf8() + ">";
    curl_easy_setopt(k.c, CURLOPT_MAIL_FROM, from.constData());
    for (const QString &to : mail.to)
        k.recipients = curl_slist_append(k.recipients, ("<" + to.toUtf8() + ">").constData());
    curl_easy_setopt(k.c, CURLOPT_MAIL_RCPT, k.recipients);
    const QByteArray date = QLocale::c()
                                .toString(QDateTime::currentDateTimeUtc(),
                                          QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"))
                                .toLatin1();
    for (const QByteArray &h :
         {"Date: " + date, "From: " + mail.from.toUtf8(), "To: " + mail.to.join(u", ").toUtf8(),
          "Subject: " + headerText(mail.subject)})
        k.headers = curl_slist_append(k.headers, h.constData());
    curl_easy_setopt(k.c, CURLOPT_HTTPHEADER, k.headers);
    k.mime = curl_mime_init(k.c);
    curl_mimepart *part = curl_mime_addpart(k.mime);
    const QByteArray text = mail.text.toUtf8();
    curl_mime_data(part, text.constData(), size_t(text.size()));
    curl_mime_type(part, "text/plain; charset=utf-8");
    curl_mime_encoder(part, "quoted-printable");
    curl_easy_setopt(k.c, CURLOPT_MIMEPOST, k.mime);
    const CURLcode code = curl_easy_perform(k.c);
    if (code != CURLE_OK)
        return {false, login.masked(QStringLiteral("the mail was not sent: ") + failure(k, code))};
    return {true, {}};
}

Outcome postWebhook(const QString &url, const QByteArray &secret, const QByteArray &body,
                    const QString &caBundle, long timeoutSeconds)
{
    Curl k;
    if (!k.c)
        return {false, QStringLiteral("cannot start libcurl")};
    if (!url.startsWith(QStringLiteral("https://")))
        return {false, QStringLiteral("the webhook's address must start with https://")};
    common(k, url, "https", caBundle, timeoutSeconds);
    k.headers = curl_slist_append(k.headers, "Content-Type: application/json");
    k.headers = curl_slist_append(k.headers, "User-Agent: network-test-report");
    if (!secret.isEmpty())
        k.headers = curl_slist_append(
            k.headers, (QByteArray(kSignatureHeader) + ": " + signature(secret, body)).constData());
    curl_easy_setopt(k.c, CURLOPT_HTTPHEADER, k.headers);
    curl_easy_setopt(k.c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(k.c, CURLOPT_POSTFIELDS, body.constData());
    const CURLcode code = curl_easy_perform(k.c);
    if (code != CURLE_OK)
        return {false, QStringLiteral("the webhook was not reached: ") + failure(k, code)};
    long status = 0;
    curl_easy_getinfo(k.c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return {false, QStringLiteral("the webhook answered %1").arg(status)};
    return {true, {}};
}

} // namespace nt::reader::notify
