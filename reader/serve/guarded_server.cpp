// Each connection of the desk's server through a stream that bounds its requests' size and
// time, plain or with OpenSSL's TLS. The requests themselves are read by cpp-httplib.

#include "reader/serve/guarded_server.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace nt::reader::serve {

namespace {

using Clock = std::chrono::steady_clock;

// How long a poll waits at most: a connection waiting for its next request notices
// soon that the server stops.
constexpr int kSliceMs = 500;

void addressOf(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if ((peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&a), &size)
              : getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// Whether the socket is ready for `events` within ms.
bool ready(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    int r = 0;
    do {
        r = poll(&p, 1, std::max(ms, 0));
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

class GuardedStream final : public httplib::Stream {
public:
    GuardedStream(int fd, SSL *ssl, int readMs, int writeMs)
        : m_fd(fd), m_ssl(ssl), m_readMs(readMs), m_writeMs(writeMs)
    {
    }

    // A request starts: its bytes and its time counted anew, its head's time first.
    void startRequest()
    {
        m_left = GuardedServer::kRequestBytes;
        m_start = Clock::now();
        m_deadline = m_start + std::chrono::seconds(GuardedServer::kHeadSeconds);
    }

    // The library has read the request's head: its body has the rest of the request's time.
    void headRead() { m_deadline = m_start + std::chrono::seconds(GuardedServer::kRequestSeconds); }

    // Whether bytes of a next request come within ms, while `running` holds.
    template <typename Running> bool nextRequestWithin(int ms, Running running) const
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (running()) {
            if (buffered())
                return true;
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
                        .count());
            if (left <= 0)
                return false;
            if (ready(m_fd, POLLIN, std::min(left, kSliceMs)))
                return true;
        }
        return false;
    }

    bool is_readable() const override { return buffered() || ready(m_fd, POLLIN, readWait()); }
    bool is_writable() const override { return ready(m_fd, POLLOUT, m_writeMs); }

    // Whether a request ran out of its bytes or its time: the library then answers 400
    // and would read the next request on the connection; it ends instead.
    bool cut() const { return m_cut; }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_left == 0)
            m_cut = true;
        if (m_left == 0 || size == 0)
            return -1;
        if (m_at == m_end && !fill())
            return -1;
        const size_t n = std::min({size, m_end - m_at, m_left});
        std::copy(m_buffer + m_at, m_buffer + m_at + n, ptr);
        m_at += n;
        m_left -= n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        while (true) {
            if (m_ssl) {
                const int r = SSL_write(m_ssl, ptr, int(std::min<size_t>(size, 1 << 30)));
                if (r > 0)
                    return r;
                if (!waitAfter(SSL_get_error(m_ssl, r), m_writeMs))
                    return -1;
            } else {
                const ssize_t r = send(m_fd, ptr, size, MSG_NOSIGNAL);
                if (r >= 0)
                    return r;
                if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    !ready(m_fd, POLLOUT, m_writeMs))
                    return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

private:
    bool buffered() const { return m_at < m_end || (m_ssl && SSL_pending(m_ssl) > 0); }

    // The read timeout, or less when the request's time is nearly up.
    int readWait() const
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now())
                .count();
        return int(std::clamp<long long>(left, 0, m_readMs));
    }

    // After an SSL call wants to wait: waits for what it wants.
    bool waitAfter(int sslError, int ms) const
    {
        if (sslError == SSL_ERROR_WANT_READ)
            return ready(m_fd, POLLIN, ms);
        if (sslError == SSL_ERROR_WANT_WRITE)
            return ready(m_fd, POLLOUT, ms);
        return false;
    }

    bool fill()
    {
        m_at = m_end = 0;
        while (Clock::now() < m_deadline) {
            if (m_ssl) {
                const int r = SSL_read(m_ssl, m_buffer, int(sizeof m_buffer));
                if (r > 0) {
                    m_end = size_t(r);
                    return true;
                }
                if (!waitAfter(SSL_get_error(m_ssl, r), readWait()))
                    break;
            } else {
                const ssize_t r = recv(m_fd, m_buffer, sizeof m_buffer, 0);
                if (r > 0) {
                    m_end = size_t(r);
                    return true;
                }
                if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    !ready(m_fd, POLLIN, readWait()))
                    break;
            }
        }
        m_cut = m_cut || Clock::now() >= m_deadline;
        return false;
    }

    int m_fd;
    SSL *m_ssl;
    int m_readMs, m_writeMs;
    size_t m_left = 0;
    Clock::time_point m_start, m_deadline;
    bool m_cut = false;
    char m_buffer[4096];
    size_t m_at = 0, m_end = 0;
};

// The connection's place among the open ones; none when it is one too many, or when its
// client has gone already. For a connection the library's own loop accepted.
ConnectionGate::Ticket admitted(ConnectionGate &gate, int fd)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0)
        return {};
    return gate.admit(clientKey(reinterpret_cast<const sockaddr *>(&peer)));
}

// The TLS handshake, within the time a request's head has.
bool handshake(SSL *ssl, int fd)
{
    const auto until = Clock::now() + std::chrono::seconds(GuardedServer::kHeadSeconds);
    while (Clock::now() < until) {
        const int r = SSL_accept(ssl);
        if (r == 1)
            return true;
        const int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            return false;
        ready(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, kSliceMs);
    }
    return false;
}

} // namespace

GuardedServer::~GuardedServer()
{
    if (m_tls)
        SSL_CTX_free(m_tls);
}

bool GuardedServer::useTls(const QString &certFile, const QString &keyFile, QString *error)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    const QByteArray cert = certFile.toLocal8Bit(), key = keyFile.toLocal8Bit();
    const bool ok = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                    SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) == 1 &&
                    SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) == 1 &&
                    SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) {
        char reason[256] = {};
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        *error = QStringLiteral("the TLS certificate or key cannot be used: %1")
                     .arg(QString::fromLatin1(reason));
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return false;
    }
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    m_tls = ctx;
    return true;
}

bool GuardedServer::serve()
{
    const socket_t listening = svr_sock_;
    if (listening == INVALID_SOCKET)
        return false;
    fcntl(listening, F_SETFL, fcntl(listening, F_GETFL) | O_NONBLOCK);
    const std::unique_ptr<httplib::TaskQueue> queue(new_task_queue());
    bool ok = true;
    while (svr_sock_ != INVALID_SOCKET) {
        if (!ready(listening, POLLIN, kSliceMs))
            continue;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(listening, reinterpret_cast<sockaddr *>(&peer), &size,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (svr_sock_ == INVALID_SOCKET)
                break; // halted
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: the connection waits in the backlog.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK || errno == EFAULT) {
                ok = false;
                break;
            } // else the client gave up meanwhile, or the network said so: the next one
            continue;
        }
        // Counted before a thread takes it: one too many is closed at once. The ticket
        // ends with the task, after the socket is closed.
        auto ticket = std::make_shared<ConnectionGate::Ticket>(
            m_gate.admit(clientKey(reinterpret_cast<const sockaddr *>(&peer))));
        if (!*ticket) {
            close(fd);
            continue;
        }
        queue->enqueue([this, fd, ticket] { connection(fd); });
    }
    queue->shutdown();
    close(listening);
    return ok;
}

void GuardedServer::halt()
{
    // The accepting loop closes the socket: here it is only woken, so that its number
    // cannot be another's by then.
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET)
        shutdown(listening, SHUT_RDWR);
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    const ConnectionGate::Ticket ticket = admitted(m_gate, sock);
    if (!ticket) {
        close(sock);
        return false;
    }
    return connection(sock);
}

bool GuardedServer::connection(socket_t sock)
{
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    SSL *ssl = nullptr;
    bool ok = true;
    if (m_tls) {
        ssl = SSL_new(m_tls);
        ok = ssl && SSL_set_fd(ssl, sock) == 1 && handshake(ssl, sock);
    }
    const int readMs = int(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int writeMs = int(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    GuardedStream stream(sock, ssl, readMs, writeMs);
    const auto running = [this] { return svr_sock_ != INVALID_SOCKET; };
    // The first request within the read timeout, each next one within the keep-alive's.
    int wait = readMs;
    for (size_t count = keep_alive_max_count_; ok && count > 0; --count) {
        if (!stream.nextRequestWithin(wait, running))
            break;
        wait = int(keep_alive_timeout_sec_ * 1000);
        stream.startRequest();
        bool closed = false;
        // Called once the library has read the head, before it reads the body.
        ok = process_request(stream, count == 1, closed, [ssl, &stream](httplib::Request &req) {
            req.ssl = ssl;
            stream.headRead();
        });
        if (closed || stream.cut())
            break;
    }
    if (ssl) {
        SSL_shutdown(ssl); // a close_notify if the socket takes it now; no wait for the reply
        SSL_free(ssl);
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

} // namespace nt::reader::serve
