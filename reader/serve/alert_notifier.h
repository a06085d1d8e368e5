#pragma once

// Sends the outbox's notifications (the store's notify_outbox) from a thread of its
// own, so that a slow or refusing mail server or webhook never holds a page. Each is
// claimed for a while before it is tried (another desk skips it meanwhile), and on
// failure kept with its reason and tried again later, each time twice as long after
// the last, up to an hour. Nothing is lost when the desk stops: the rows wait.

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

class Notifier {
public:
    static constexpr int kFirstRetrySeconds = 15;
    static constexpr int kMaxRetrySeconds = 3600;
    static constexpr int kHoldSeconds = 120; // longer than one try may take
    static constexpr int kIdleSeconds = 10;  // between looks when nothing wakes it

    // target: the store, opened on the notifier's own connection.
    Notifier(QString target, std::function<void(const QString &)> log = {});
    ~Notifier(); // stops and joins
    Notifier(const Notifier &) = delete;
    Notifier &operator=(const Notifier &) = delete;

    // On a thread of its own until stop(); or on the caller's until `stop` is set (the
    // desk's background work), seeing it within a second.
    void start();
    void serve(const std::atomic<bool> &stop);
    void wake();
    void stop();

    // The wait after a notification's attempts-th failed try (1 or more).
    static int retrySeconds(int attempts);
    // Tries every notification due at `now` once; how many were tried. The thread calls
    // it; tests call it with the time they choose.
    static int drain(Store &store, const QDateTime &now,
                     const std::function<void(const QString &)> &log = {});

private:
    void run(const std::atomic<bool> *external);

    QString m_target;
    std::function<void(const QString &)> m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false, m_woken = false;
    std::thread m_thread;
};

} // namespace nt::reader::serve
