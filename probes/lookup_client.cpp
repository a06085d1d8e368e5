#include "probes/lookup_client.h"

#include "probes/net_init.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <curl/curl.h>

#include <memory>

namespace nt {
namespace {

const QString kWhere = QStringLiteral("public address lookup");

struct Transfer {
    QByteArray body;
    QByteArray statusLine; // of the last response; redirects replace it
    const std::atomic<bool> *stop = nullptr;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<Transfer *>(user)->body.append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    if (line.startsWith("HTTP/"))
        static_cast<Transfer *>(user)->statusLine = line.trimmed();
    return size * count;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *t = static_cast<Transfer *>(user);
    return (t->stop && t->stop->load()) ? 1 : 0;
}

// Text from the wire: UTF-8 when it is valid, otherwise Latin-1.
QString wireText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString standardReason(long code)
{
    static const struct {
        long code;
        const char *reason;
    } kReasons[] = {
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto &r : kReasons)
        if (r.code == code)
            return QString::fromLatin1(r.reason);
    return {};
}

// The reason phrase of a status line "HTTP/1.1 503 Service Unavailable".
QString reasonPhrase(const QByteArray &statusLine, long code)
{
    const qsizetype first = statusLine.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : statusLine.indexOf(' ', first + 1);
    QString reason = second < 0 ? QString() : wireText(statusLine.mid(second + 1)).trimmed();
    return reason.isEmpty() ? standardReason(code) : reason;
}

QString transportDescription(CURLcode code, const char *errorBuffer)
{
    QString text = QString::fromLocal8Bit(errorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return text + QStringLiteral(" (") + curlCodeName(code) + QLatin1Char(')');
}

// Descriptions are quoted on one line of the output box and the report; texts from the
// server (a reason phrase) must not break it.
LookupOutcome failed(const QString &kind, QString description)
{
    static const QRegularExpression controls(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    description.replace(controls, QStringLiteral(" "));
    LookupOutcome out;
    out.failure = Failure{kind, description, kWhere};
    return out;
}

struct EasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};

} // namespace

LookupOutcome fetchLookup(const QString &url, const QString &caBundle, const LookupLimits &limits,
                          const std::atomic<bool> *stop)
{
    if (stop && stop->load())
        throw RunStopped{};
    initCurlOnce();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return failed(QStringLiteral("TransportError"),
                      QStringLiteral("the HTTP client could not be set up (CURLE_FAILED_INIT)"));
    CURL *h = easy.get();

    Transfer transfer;
    transfer.stop = stop;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    // libcurl takes file names in UTF-8 (on Windows too, where it is built for Unicode).
    const QByteArray caBytes = caBundle.toUtf8();

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // HTTP/1.1 keeps the status line's reason phrase, which the failure text quotes.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, caBytes.constData());
    } else {
#ifdef _WIN32
        // An OpenSSL build has no trust store of its own on Windows.
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutS);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalTimeoutS);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_ABORTED_BY_CALLBACK && stop && stop->load())
        throw RunStopped{}; // the handle is cleaned up on the way out
    if (rc != CURLE_OK)
        return failed(QStringLiteral("TransportError"), transportDescription(rc, errorBuffer));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599) {
        char *effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        const QString finalUrl = effective ? QString::fromUtf8(effective) : url;
        const QString side =
            status < 500 ? QStringLiteral("Client Error") : QStringLiteral("Server Error");
        return failed(QStringLiteral("HttpStatus"),
                      QStringLiteral("%1 %2: %3 for url: %4")
                          .arg(status)
                          .arg(side, reasonPhrase(transfer.statusLine, status), finalUrl));
    }

    JsonParse parsed = parseJsonReply(transfer.body);
    if (!parsed.ok)
        return failed(QStringLiteral("JSONDecodeError"), parsed.error);
    LookupOutcome out;
    out.ok = true;
    out.value = std::move(parsed.value);
    return out;
}

} // namespace nt
