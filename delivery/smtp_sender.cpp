#include "delivery/smtp_sender.h"

#include "probes/net_init.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace nt {


namespace {

struct Upload {
    const QByteArray *data;
    qsizetype sent = 0;
};

size_t readMessage(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *up = static_cast<Upload *>(userdata);
    const size_t left = size_t(up->data->size() - up->sent);
    const size_t n = std::min(size * count, left);
    std::memcpy(buffer, up->data->constData() + up->sent, n);
    up->sent += qsizetype(n);
    return n;
}

int checkStop(void *userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *stop = static_cast<const std::atomic<bool> *>(userdata);
    return stop && stop->load() ? 1 : 0;
}

struct EasyCleanup {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct SlistFree {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// One line, and never the password, whatever the server or libcurl put into it.
QString describe(CURLcode code, const char *errorBuffer, const QString &url,
                 const SmtpConfig &config)
{
    QString text = QString::fromUtf8(errorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    text = QStringLiteral("%1 (curl error %2: %3) while sending to %4")
               .arg(text)
               .arg(int(code))
               .arg(curlCodeName(code), url);
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!config.password.isEmpty())
        text.replace(config.password, QStringLiteral("********"));
    return text;
}

} // namespace

SendOutcome sendReportMail(const SmtpConfig &config, const QByteArray &message,
                           const std::atomic<bool> *stop)
{
    initCurlOnce();

    const QString url = QStringLiteral("smtps://%1:%2").arg(config.server).arg(config.port);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = config.user.toUtf8();
    const QByteArray password = config.password.toUtf8();
    const QByteArray from = config.from.toUtf8();
    const QByteArray to = config.to.toUtf8();
    const QByteArray caBundle = config.caBundle.toUtf8();

    auto fail = [&](CURLcode code, const char *errorBuffer) {
        return SendOutcome{false, Failure{QStringLiteral("SmtpError"),
                                          describe(code, errorBuffer, url, config),
                                          QStringLiteral("report e-mail")}};
    };

    // Everything the handle points at must outlive it: closing the connection at
    // its clean-up still talks to the server.
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = '\0';
    Upload upload{&message};
    std::unique_ptr<curl_slist, SlistFree> recipients(curl_slist_append(nullptr, to.constData()));
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (!handle || !recipients)
        return fail(CURLE_FAILED_INIT, "");
    CURL *h = handle.get();

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // The dialogue holds the login; it must never reach a console or log.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.constData());
    } else {
        // The roots the system trusts; on Windows they live in its certificate store,
        // elsewhere libcurl's default bundle is the system's.
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
    }
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, config.connectTimeoutS);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, config.stallTimeoutS);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, config.stallTimeoutS);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, stop);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        return fail(code, errorBuffer);
    return SendOutcome{true, {}};
}

} // namespace nt
