#include "delivery/smtp_sender.h"

#include "probes/net_init.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace nt {

QString curlCodeName(int code)
{
    switch (code) {
#define NT_CURL_CODE(name)                                                                         \
    case name:                                                                                     \
        return QStringLiteral(#name);
        NT_CURL_CODE(CURLE_ABORTED_BY_CALLBACK)
        NT_CURL_CODE(CURLE_OK)
        NT_CURL_CODE(CURLE_UNSUPPORTED_PROTOCOL)
        NT_CURL_CODE(CURLE_FAILED_INIT)
        NT_CURL_CODE(CURLE_URL_MALFORMAT)
        NT_CURL_CODE(CURLE_NOT_BUILT_IN)
        NT_CURL_CODE(CURLE_COULDNT_RESOLVE_PROXY)
        NT_CURL_CODE(CURLE_COULDNT_RESOLVE_HOST)
        NT_CURL_CODE(CURLE_COULDNT_CONNECT)
        NT_CURL_CODE(CURLE_WEIRD_SERVER_REPLY)
        NT_CURL_CODE(CURLE_REMOTE_ACCESS_DENIED)
        NT_CURL_CODE(CURLE_FTP_ACCEPT_FAILED)
        NT_CURL_CODE(CURLE_FTP_WEIRD_PASS_REPLY)
        NT_CURL_CODE(CURLE_FTP_ACCEPT_TIMEOUT)
        NT_CURL_CODE(CURLE_FTP_WEIRD_PASV_REPLY)
        NT_CURL_CODE(CURLE_FTP_WEIRD_227_FORMAT)
        NT_CURL_CODE(CURLE_FTP_CANT_GET_HOST)
        NT_CURL_CODE(CURLE_HTTP2)
        NT_CURL_CODE(CURLE_FTP_COULDNT_SET_TYPE)
        NT_CURL_CODE(CURLE_PARTIAL_FILE)
        NT_CURL_CODE(CURLE_FTP_COULDNT_RETR_FILE)
        NT_CURL_CODE(CURLE_QUOTE_ERROR)
        NT_CURL_CODE(CURLE_HTTP_RETURNED_ERROR)
        NT_CURL_CODE(CURLE_WRITE_ERROR)
        NT_CURL_CODE(CURLE_UPLOAD_FAILED)
        NT_CURL_CODE(CURLE_READ_ERROR)
        NT_CURL_CODE(CURLE_OUT_OF_MEMORY)
        NT_CURL_CODE(CURLE_OPERATION_TIMEDOUT)
        NT_CURL_CODE(CURLE_FTP_PORT_FAILED)
        NT_CURL_CODE(CURLE_FTP_COULDNT_USE_REST)
        NT_CURL_CODE(CURLE_RANGE_ERROR)
        NT_CURL_CODE(CURLE_HTTP_POST_ERROR)
        NT_CURL_CODE(CURLE_SSL_CONNECT_ERROR)
        NT_CURL_CODE(CURLE_BAD_DOWNLOAD_RESUME)
        NT_CURL_CODE(CURLE_FILE_COULDNT_READ_FILE)
        NT_CURL_CODE(CURLE_LDAP_CANNOT_BIND)
        NT_CURL_CODE(CURLE_LDAP_SEARCH_FAILED)
        NT_CURL_CODE(CURLE_FUNCTION_NOT_FOUND)
        NT_CURL_CODE(CURLE_BAD_FUNCTION_ARGUMENT)
        NT_CURL_CODE(CURLE_INTERFACE_FAILED)
        NT_CURL_CODE(CURLE_TOO_MANY_REDIRECTS)
        NT_CURL_CODE(CURLE_UNKNOWN_OPTION)
        NT_CURL_CODE(CURLE_SETOPT_OPTION_SYNTAX)
        NT_CURL_CODE(CURLE_GOT_NOTHING)
        NT_CURL_CODE(CURLE_SSL_ENGINE_NOTFOUND)
        NT_CURL_CODE(CURLE_SSL_ENGINE_SETFAILED)
        NT_CURL_CODE(CURLE_SEND_ERROR)
        NT_CURL_CODE(CURLE_RECV_ERROR)
        NT_CURL_CODE(CURLE_SSL_CERTPROBLEM)
        NT_CURL_CODE(CURLE_SSL_CIPHER)
        NT_CURL_CODE(CURLE_PEER_FAILED_VERIFICATION)
        NT_CURL_CODE(CURLE_BAD_CONTENT_ENCODING)
        NT_CURL_CODE(CURLE_FILESIZE_EXCEEDED)
        NT_CURL_CODE(CURLE_USE_SSL_FAILED)
        NT_CURL_CODE(CURLE_SEND_FAIL_REWIND)
        NT_CURL_CODE(CURLE_SSL_ENGINE_INITFAILED)
        NT_CURL_CODE(CURLE_LOGIN_DENIED)
        NT_CURL_CODE(CURLE_TFTP_NOTFOUND)
        NT_CURL_CODE(CURLE_TFTP_PERM)
        NT_CURL_CODE(CURLE_REMOTE_DISK_FULL)
        NT_CURL_CODE(CURLE_TFTP_ILLEGAL)
        NT_CURL_CODE(CURLE_TFTP_UNKNOWNID)
        NT_CURL_CODE(CURLE_REMOTE_FILE_EXISTS)
        NT_CURL_CODE(CURLE_TFTP_NOSUCHUSER)
        NT_CURL_CODE(CURLE_SSL_CACERT_BADFILE)
        NT_CURL_CODE(CURLE_REMOTE_FILE_NOT_FOUND)
        NT_CURL_CODE(CURLE_SSH)
        NT_CURL_CODE(CURLE_SSL_SHUTDOWN_FAILED)
        NT_CURL_CODE(CURLE_AGAIN)
        NT_CURL_CODE(CURLE_SSL_CRL_BADFILE)
        NT_CURL_CODE(CURLE_SSL_ISSUER_ERROR)
        NT_CURL_CODE(CURLE_FTP_PRET_FAILED)
        NT_CURL_CODE(CURLE_RTSP_CSEQ_ERROR)
        NT_CURL_CODE(CURLE_RTSP_SESSION_ERROR)
        NT_CURL_CODE(CURLE_FTP_BAD_FILE_LIST)
        NT_CURL_CODE(CURLE_CHUNK_FAILED)
        NT_CURL_CODE(CURLE_NO_CONNECTION_AVAILABLE)
        NT_CURL_CODE(CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        NT_CURL_CODE(CURLE_SSL_INVALIDCERTSTATUS)
        NT_CURL_CODE(CURLE_HTTP2_STREAM)
        NT_CURL_CODE(CURLE_RECURSIVE_API_CALL)
        NT_CURL_CODE(CURLE_AUTH_ERROR)
        NT_CURL_CODE(CURLE_HTTP3)
        NT_CURL_CODE(CURLE_QUIC_CONNECT_ERROR)
        NT_CURL_CODE(CURLE_PROXY)
        NT_CURL_CODE(CURLE_SSL_CLIENTCERT)
        NT_CURL_CODE(CURLE_UNRECOVERABLE_POLL)
#undef NT_CURL_CODE
    default:
        return QStringLiteral("CURLE_%1").arg(code);
    }
}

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
