// The HTTP server (cpp-httplib): its threads, limits and TLS, and its end on SIGINT or
// SIGTERM. Nothing of HTTP is read here by hand.

#include "reader/serve/dispatch.h"
#include "reader/serve/guarded_server.h"
#include "reader/serve/serve.h"
#include "reader/serve/store_pool.h"
#include "reader/store/desk_secrets.h"
#include "reader/store/store.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nt::reader::serve {

namespace {

// A connection holds its thread while it lasts, a slow client's up to its head's or its
// request's time (GuardedServer::kHeadSeconds, kRequestSeconds). At most kMaxOpen are let
// in at once, kMaxPerClient from one client's address; the others are closed as they are
// accepted. The pool grows when every thread is busy, up to kMaxThreads, so that every
// connection let in has a thread at once. The store's connections are fewer
// (kStoreConnections), lent to one request at a time.
constexpr size_t kMinThreads = 16;
constexpr size_t kMaxThreads = 256;
constexpr size_t kMaxOpen = 192;
constexpr size_t kMaxPerClient = 32; // a browser opens up to 6; an office behind one NAT more
static_assert(kMaxOpen <= kMaxThreads && kMaxPerClient * 4 <= kMaxOpen);
constexpr int kStoreConnections = 16;
constexpr time_t kTimeoutSeconds = 5; // each read or write of a connection
constexpr size_t kKeepAliveRequests = 100;
constexpr size_t kMaxBody = 1 << 20;

class GrowingPool : public httplib::TaskQueue {
public:
    GrowingPool()
    {
        std::lock_guard lock(m_mutex);
        while (m_threads.size() < kMinThreads)
            m_threads.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(fn));
            if (m_jobs.size() > m_idle && m_threads.size() < kMaxThreads)
                m_threads.emplace_back([this] { work(); });
        }
        m_ready.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_shutdown = true;
        }
        m_ready.notify_all();
        for (std::thread &t : m_threads) // no thread is added once the server stopped
            t.join();
    }

private:
    void work()
    {
        while (true) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_ready.wait(lock, [&] { return !m_jobs.empty() || m_shutdown; });
                --m_idle;
                if (m_jobs.empty())
                    return; // shut down
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            fn();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_shutdown = false;
};

void say(const QString &line)
{
    const QByteArray b = "network-test-report: serve: " + line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

} // namespace

int run(const ServeOptions &options, const QList<Background> &background)
{
    if (!secrets::ready()) {
        say(QStringLiteral("libsodium cannot start"));
        return 1;
    }
    {
        Store store; // made when missing, and brought to this program's schema once
        // An SQLite file in write-ahead logging: the desk's readers go on while one
        // request writes (an audit line, a mark), instead of waiting for it.
        if (!store.open(options.db, true)) {
            say(QStringLiteral("%1: %2").arg(Store::shownTarget(options.db), store.error()));
            return 1;
        }
        if (store.engine() == Engine::Sqlite &&
            !store.database().script("PRAGMA journal_mode = WAL")) {
            say(QStringLiteral("%1: %2").arg(options.db, store.database().error()));
            return 1;
        }
    }
    // SIGINT and SIGTERM wait for one thread of their own: every thread made from here on
    // has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const bool tls = !options.tlsCert.isEmpty();
    // Behind a trusted proxy every connection comes from the proxy's address: only the
    // connections in all are counted then (the proxy reads a request's head before it
    // passes it on, so a slow client stays with it).
    auto server = std::make_unique<GuardedServer>(
        ConnectionGate::Limits{kMaxOpen, options.trustProxy ? 0 : kMaxPerClient});
    if (QString why; tls && !server->useTls(options.tlsCert, options.tlsKey, &why)) {
        say(why);
        return 1;
    }
    server->new_task_queue = [] { return new GrowingPool; };
    server->set_read_timeout(kTimeoutSeconds);
    server->set_write_timeout(kTimeoutSeconds);
    server->set_keep_alive_timeout(kTimeoutSeconds);
    server->set_keep_alive_max_count(kKeepAliveRequests);
    // An answer's head and body leave at once: with Nagle's algorithm the body waited
    // for the client's delayed acknowledgement of the head, 40 ms on every request.
    server->set_tcp_nodelay(true);
    server->set_payload_max_length(kMaxBody);

    const Site site{std::make_shared<StorePool>(options.db, kStoreConnections), tls,
                    options.trustProxy};
    const auto handler = [site](const httplib::Request &req, httplib::Response &res) {
        answer(site, req, res);
    };
    // Every method goes through the route table: what it has no row for is refused there.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            const bool made = res.body.empty(); // the library's own refusal, without a body
            completeError(res);
            return made ? httplib::Server::HandlerResponse::Handled
                        : httplib::Server::HandlerResponse::Unhandled;
        }));
    server->set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            res.status = 500;
            completeError(res);
        });
    server->set_logger(logRequest);

    const std::string host = options.host.toStdString();
    int port = options.port;
    if (port == 0)
        port = server->bind_to_any_port(host);
    else if (!server->bind_to_port(host, port))
        port = -1;
    if (port <= 0) {
        say(QStringLiteral("cannot listen on %1:%2").arg(options.host).arg(options.port));
        return 1;
    }
    const QString shownHost =
        options.host.contains(u':') ? QStringLiteral("[%1]").arg(options.host) : options.host;
    say(QStringLiteral("the desk is at %1://%2:%3/ on %4")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), shownHost)
            .arg(port)
            .arg(Store::shownTarget(options.db)));

    std::atomic<bool> stop(false);
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stop = true;
        server->halt();
    });
    std::vector<std::thread> workers;
    for (const Background &work : background)
        workers.emplace_back([&stop, work] { work(stop); });
    // The connections closed at once, now and then, and the last of them when it ends.
    ConnectionGate &gate = server->gate();
    const auto sayRefused = [&gate](ConnectionGate::Clock::time_point now) {
        if (const auto tally = gate.due(now))
            say(tally->line(gate.limits()));
    };
    workers.emplace_back([&stop, &sayRefused] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            sayRefused(ConnectionGate::Clock::now());
        }
    });

    const bool served = server->serve();
    if (!stop.exchange(true)) // the server ended by itself: the signal thread still waits
        pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    for (std::thread &t : workers)
        t.join();
    sayRefused(ConnectionGate::Clock::time_point::max());
    say(QStringLiteral("stopped"));
    return served ? 0 : 1;
}

} // namespace nt::reader::serve
