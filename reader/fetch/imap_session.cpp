#include "reader/fetch/imap_session.h"

#include <QRegularExpression>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>

namespace nt::reader {

namespace {

struct Sink {
    QByteArray *body;
    bool *tooLarge;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    if (sink->body->size() + qint64(n) > ImapSession::kMaxMessageBytes) {
        *sink->tooLarge = true;
        return 0; // ends the transfer
    }
    sink->body->append(data, qsizetype(n));
    return n;
}

CURL *handle(void *p)
{
    return static_cast<CURL *>(p);
}

// The server's own lines as libcurl reads them: its last refusal (a tagged NO or BAD)
// is kept without its tag, to say in the server's words why it refused a request.
// What this side sends (the login among it) is never looked at.
int serverLines(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    const QList<QByteArray> words = QByteArray(data, qsizetype(size)).trimmed().split(' ');
    if (words.size() > 2 && words[0] != "*" && (words[1] == "NO" || words[1] == "BAD"))
        *static_cast<QByteArray *>(user) = words.mid(2).join(' ');
    return 0;
}

// The untagged lines of an answer that start with "* WORD ".
QList<QByteArray> untagged(const QByteArray &body, const QByteArray &word)
{
    QList<QByteArray> out;
    for (const QByteArray &line : body.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("* " + word + ' ') || l == "* " + word)
            out << l.mid(word.size() + 3);
    }
    return out;
}

} // namespace

QByteArray uidSet(const QList<std::int64_t> &uids)
{
    QByteArray out;
    for (qsizetype k = 0; k < uids.size();) {
        qsizetype end = k;
        while (end + 1 < uids.size() && uids[end + 1] == uids[end] + 1)
            ++end;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(qlonglong(uids[k]));
        if (end > k)
            out += ':' + QByteArray::number(qlonglong(uids[end]));
        k = end + 1;
    }
    return out;
}

ImapSession::ImapSession(MailboxAddress address, Login login, const QString &caBundle)
    : m_address(std::move(address)), m_login(std::move(login))
{
    CURL *c = curl_easy_init();
    m_curl = c;
    if (!c)
        return;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "imaps");
    curl_easy_setopt(c, CURLOPT_USERNAME, m_login.user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_login.password.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caBundle.toLocal8Bit().constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops answering ends the request instead of holding it forever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, serverLines);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &m_serverLine);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L); // only for serverLines: nothing is printed
}

ImapSession::~ImapSession()
{
    if (m_curl)
        curl_easy_cleanup(handle(m_curl));
}

bool ImapSession::perform(const QByteArray &url, const QByteArray &command, QByteArray *body)
{
    m_error.clear();
    m_refused = m_tooLarge = m_missing = false;
    m_serverLine.clear();
    body->clear();
    CURL *c = handle(m_curl);
    if (!c) {
        m_error = QStringLiteral("libcurl cannot start");
        return false;
    }
    char message[CURL_ERROR_SIZE] = {};
    Sink sink{body, &m_tooLarge};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command.isEmpty() ? nullptr : command.constData());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return true;
    QString why = QString::fromUtf8(message).trimmed();
    if (why.isEmpty())
        why = QString::fromUtf8(curl_easy_strerror(rc));
    switch (rc) {
    case CURLE_LOGIN_DENIED:
        m_error = QStringLiteral("the server refused the login");
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        m_error = QStringLiteral("the server cannot be reached: ") + why;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        m_error = QStringLiteral("the server's certificate cannot be trusted: ") + why;
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_QUOTE_ERROR:
        m_refused = true;
        // The server's words, not libcurl's "Quote command returned error".
        m_error = m_serverLine.isEmpty()
                      ? why
                      : QStringLiteral("the server refused it: ") + QString::fromUtf8(m_serverLine);
        // RFC 5530's response code; servers without it say so in words.
        m_missing = m_serverLine.contains("[NONEXISTENT]") ||
                    m_serverLine.toLower().contains("doesn't exist") ||
                    m_serverLine.toLower().contains("does not exist");
        break;
    default:
        m_error = why;
    }
    m_error = m_login.masked(m_error);
    return false;
}

bool ImapSession::status(const QString &mailbox, std::int64_t *uidvalidity, std::int64_t *messages)
{
    const std::optional<QByteArray> name = imapQuoted(mailbox);
    if (!name) {
        m_error = QStringLiteral("no such mailbox");
        return false;
    }
    static const QRegularExpression item(QStringLiteral(R"((UIDVALIDITY|MESSAGES) (\d+))"));
    // A mailbox that another session is setting up this moment has no UIDVALIDITY yet
    // (the server says 0): asked again a moment later, it has one.
    for (int attempt = 1;; ++attempt) {
        QByteArray body;
        if (!perform(m_address.serverUrl(), "STATUS " + *name + " (UIDVALIDITY MESSAGES)", &body)) {
            if (m_missing)
                m_error = QStringLiteral("the server has no mailbox \"%1\"").arg(mailbox);
            return false;
        }
        *uidvalidity = *messages = -1;
        for (const QByteArray &line : untagged(body, "STATUS")) {
            // The figures stand in the last parenthesis; the name before it is the
            // server's.
            const QString list = QString::fromUtf8(line.mid(line.lastIndexOf('(')));
            for (QRegularExpressionMatchIterator it = item.globalMatch(list); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                (m.captured(1) == u"UIDVALIDITY" ? *uidvalidity : *messages) =
                    m.captured(2).toLongLong();
            }
        }
        if (*uidvalidity > 0 && *messages >= 0)
            return true;
        if (*uidvalidity != 0 || attempt == 10) {
            m_error = QStringLiteral("the server's STATUS answer names no UIDVALIDITY: ") +
                      QString::fromUtf8(body.left(200)).trimmed();
            return false;
        }
        QThread::msleep(300);
    }
}

bool ImapSession::capabilities(QSet<QString> *out)
{
    QByteArray body;
    if (!perform(m_address.serverUrl(), "CAPABILITY", &body))
        return false;
    out->clear();
    for (const QByteArray &line : untagged(body, "CAPABILITY")) {
        for (const QByteArray &word : line.split(' '))
            out->insert(QString::fromLatin1(word).toUpper());
    }
    return true;
}

bool ImapSession::search(std::int64_t uidvalidity, std::int64_t after, QList<std::int64_t> *uids)
{
    QByteArray body;
    // "N:*" always holds the highest UID, even one below N: the list is cut below.
    if (!perform(m_address.mailboxUrl(uidvalidity),
                 "UID SEARCH UID " + QByteArray::number(qlonglong(after + 1)) + ":*", &body))
        return false;
    uids->clear();
    for (const QByteArray &line : untagged(body, "SEARCH")) {
        for (const QByteArray &word : line.split(' ')) {
            bool ok = false;
            const std::int64_t uid = word.toLongLong(&ok);
            if (ok && uid > after)
                uids->append(uid);
        }
    }
    std::sort(uids->begin(), uids->end());
    uids->erase(std::unique(uids->begin(), uids->end()), uids->end());
    return true;
}

ImapSession::Fetched ImapSession::fetch(std::int64_t uidvalidity, std::int64_t uid,
                                        QByteArray *message)
{
    if (perform(m_address.messageUrl(uidvalidity, uid), {}, message))
        return Fetched::Message;
    return m_tooLarge ? Fetched::TooLarge : Fetched::Failed;
}

bool ImapSession::describe(std::int64_t uidvalidity, const QList<std::int64_t> &uids,
                           QHash<std::int64_t, Described> *out)
{
    out->clear();
    if (uids.isEmpty())
        return true;
    QByteArray body;
    if (!perform(m_address.mailboxUrl(uidvalidity),
                 "UID FETCH " + uidSet(uids) + " (UID FLAGS RFC822.SIZE)", &body))
        return false;
    static const QRegularExpression uid(QStringLiteral(R"(\bUID (\d+))"));
    static const QRegularExpression size(QStringLiteral(R"(\bRFC822\.SIZE (\d+))"));
    static const QRegularExpression flags(QStringLiteral(R"(\bFLAGS \(([^)]*)\))"));
    for (const QByteArray &line : body.split('\n')) {
        const QString l = QString::fromLatin1(line);
        const QRegularExpressionMatch u = uid.match(l);
        if (!l.startsWith(u"* ") || !l.contains(QStringLiteral(" FETCH (")) || !u.hasMatch())
            continue;
        Described d;
        if (const QRegularExpressionMatch m = size.match(l); m.hasMatch())
            d.size = m.captured(1).toLongLong();
        if (const QRegularExpressionMatch m = flags.match(l); m.hasMatch())
            d.seen =
                m.captured(1).split(u' ').contains(QStringLiteral("\\Seen"), Qt::CaseInsensitive);
        out->insert(u.captured(1).toLongLong(), d);
    }
    return true;
}

bool ImapSession::fetchHeader(std::int64_t uidvalidity, std::int64_t uid, QByteArray *header)
{
    return perform(m_address.messageUrl(uidvalidity, uid) + "/;SECTION=HEADER", {}, header);
}

bool ImapSession::markUnseen(std::int64_t uidvalidity, const QList<std::int64_t> &uids)
{
    QByteArray body;
    return uids.isEmpty() ||
           perform(m_address.mailboxUrl(uidvalidity),
                   "UID STORE " + uidSet(uids) + " -FLAGS.SILENT (\\Seen)", &body);
}

bool ImapSession::move(std::int64_t uidvalidity, const QList<std::int64_t> &uids,
                       const QString &folder, bool serverMoves)
{
    const std::optional<QByteArray> name = imapQuoted(folder);
    if (!name) {
        m_error = QStringLiteral("not a folder name");
        return false;
    }
    if (uids.isEmpty())
        return true;
    const QByteArray set = uidSet(uids);
    const QByteArray url = m_address.mailboxUrl(uidvalidity);
    QByteArray body;
    if (serverMoves)
        return perform(url, "UID MOVE " + set + ' ' + *name, &body);
    return perform(url, "UID COPY " + set + ' ' + *name, &body) &&
           perform(url, "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)", &body);
}

} // namespace nt::reader
