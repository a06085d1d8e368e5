#include "delivery/smtp_sender.h"

#include "probes/net_init.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace nt {

namespace {

// The longest piece of a server reply that goes into a failure description, cut
// only once the login's secrets in it are masked.
constexpr qsizetype kMaxReplyChars = 300;
// A reply line longer than this is not a server's reason; only its start is kept.
constexpr qsizetype kMaxReplyLine = 64 * 1024;

// What the server has said, as libcurl hands it to the header callback: the
// server's reply lines only. The client's own lines, the AUTH command with the
// encoded password among them, never pass through it.
struct ServerReplies {
    bool loggedIn = false; // the server answered our login with 235
    QByteArray last;       // its last reply line, for the failure description
};

int replyCode(const QByteArray &line)
{
    if (line.size() < 3)
        return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        code = code * 10 + (line[i] - '0');
    }
    return line.size() == 3 || line[3] == ' ' || line[3] == '-' ? code : 0;
}

size_t takeReplyLine(char *data, size_t size, size_t count, void *userdata)
{
    auto *replies = static_cast<ServerReplies *>(userdata);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    const int code = replyCode(line);
    if (code == 235)
        replies->loggedIn = true;
    // A 334 is a step inside the login exchange (a prompt or a challenge): nothing of
    // that exchange is kept. A 221 is the farewell to the QUIT that libcurl sends
    // after a failure too; the reply before it says why the send failed.
    if (!line.isEmpty() && code != 334 && code != 221)
        replies->last = line.left(kMaxReplyLine);
    return n;
}

// The login is not optional: a server that offers none of our mechanisms, or no
// AUTH at all, would otherwise take the message without one. Called once the
// greeting and the login are over, before the envelope is sent.
int requireLogin(void *userdata, char *, char *, int, int)
{
    return static_cast<const ServerReplies *>(userdata)->loggedIn ? CURL_PREREQFUNC_OK
                                                                  : CURL_PREREQFUNC_ABORT;
}

struct Upload {
    const QByteArray *data;
    const ServerReplies *replies;
    qsizetype sent = 0;
};

size_t readMessage(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *up = static_cast<Upload *>(userdata);
    // The last guard: no byte of the message leaves before a login.
    if (!up->replies->loggedIn)
        return CURL_READFUNC_ABORT;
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

// The password, and the forms the login exchange sends it in, should a server quote
// them back: in base64 alone (LOGIN) and inside PLAIN's "\0user\0password".
QString maskLogin(QString text, const SmtpConfig &config)
{
    if (config.password.isEmpty())
        return text;
    const QByteArray password = config.password.toUtf8();
    const QByteArray plain = '\0' + config.user.toUtf8() + '\0' + password;
    for (const QByteArray &secret : {password, password.toBase64(), plain.toBase64()})
        text.replace(QString::fromUtf8(secret), QStringLiteral("********"));
    return text;
}

// One line, and never the password, whatever the server or libcurl put into it.
// The server's last reply is its own reason, which support needs to see. The reply
// is masked whole before it is cut: a cut first could leave the start of a quoted
// secret that no longer matches it.
QString describe(const QString &what, CURLcode code, const QString &url,
                 const QByteArray &lastReply, const SmtpConfig &config)
{
    QString text = QStringLiteral("%1 (curl error %2: %3) while sending to %4")
                       .arg(what)
                       .arg(int(code))
                       .arg(curlCodeName(code), url);
    if (!lastReply.isEmpty())
        text += QStringLiteral("; last reply from the server: ") +
                maskLogin(QString::fromUtf8(lastReply), config).left(kMaxReplyChars);
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return maskLogin(text, config);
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

    ServerReplies replies;
    auto fail = [&](CURLcode code, const QString &what) {
        return SendOutcome{false, Failure{QStringLiteral("SmtpError"),
                                          describe(what, code, url, replies.last, config),
                                          QStringLiteral("report e-mail")}};
    };

    // Everything the handle points at must outlive it: closing the connection at
    // its clean-up still talks to the server.
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = '\0';
    Upload upload{&message, &replies};
    std::unique_ptr<curl_slist, SlistFree> recipients(curl_slist_append(nullptr, to.constData()));
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (!handle || !recipients)
        return fail(CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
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
    // The password goes over the TLS connection as it is. Left free, libcurl would
    // pick GSSAPI, NTLM or DIGEST-MD5 from a server that also offers them, and those
    // need what the account does not have (a Kerberos ticket, a Windows domain).
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, takeReplyLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &replies);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, requireLogin);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &replies);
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
    if (code == CURLE_OK)
        return SendOutcome{true, {}};
    // Either our own refusal, or libcurl's when the server offers only mechanisms
    // we do not use: then no login was even tried, and the last reply is a 250.
    const bool noLoginOffered =
        !replies.loggedIn && ((code == CURLE_ABORTED_BY_CALLBACK && !(stop && stop->load())) ||
                              (code == CURLE_LOGIN_DENIED && replyCode(replies.last) / 100 == 2));
    if (noLoginOffered)
        return fail(code, QStringLiteral("No login: the server offers no AUTH PLAIN or LOGIN, "
                                         "so the message was not sent"));
    QString what = QString::fromUtf8(errorBuffer).trimmed();
    if (what.isEmpty())
        what = QString::fromUtf8(curl_easy_strerror(code));
    return fail(code, what);
}

} // namespace nt
