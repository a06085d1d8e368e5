#pragma once

#include "reader/fetch/fetch.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace nt::reader {

// The live desk's fetch: the mailbox read into the store every few seconds while the
// desk runs, by fetchMailbox's rules. libcurl offers no IMAP IDLE, so the mailbox is
// asked again every `everySeconds` (polling), not told of new mail.
//
// Of several desks on one store, the one holding the mailbox's lease fetches; the
// others find it held and wait for their next turn. The lease runs out on its own
// when its holder dies. A fetch that fails (the server down, the login refused, its
// certificate untrusted, the store unreachable) is kept as the mailbox's fetch status
// with its reason and tried again later, each time twice as long after the last up to
// kMaxBackoffSeconds; the loop never ends on its own.
struct FetchLoopOptions {
    FetchOptions fetch;
    QString target;         // the store: a file or a PostgreSQL URI
    int everySeconds = 120; // between fetches (at least 1)
    // After each batch that stored new runs, on the loop's own store connection.
    std::function<void(Store &)> afterRunsStored;
    // A line for the desk's log: the mailbox, counts and reasons, never a login or a
    // subscriber's details.
    std::function<void(const QString &)> log;
};

class FetchLoop {
public:
    static constexpr int kDefaultEverySeconds = 120;
    static constexpr int kMaxBackoffSeconds = 15 * 60;
    static constexpr int kMinLeaseSeconds = 60;

    explicit FetchLoop(FetchLoopOptions options);

    // Fetches until stop(), on the caller's thread (the desk gives it a thread of its
    // own). Opens its own store connection.
    void run();
    // Ends run() soon: a wait ends at once, a fetch under way after its batch.
    void stop();
    bool stopped() const;

    // How long a lease lasts: three turns, and never less than kMinLeaseSeconds (a
    // batch of large messages may take that long between renewals).
    static int leaseSeconds(int everySeconds);
    // The wait after `failures` failed tries in a row (1 or more): everySeconds doubled
    // for each failure after the first, at most kMaxBackoffSeconds (or everySeconds
    // when that is longer).
    static int backoffSeconds(int everySeconds, int failures);

private:
    // One turn; the seconds to wait before the next.
    int turn(Store &store, bool *storeFailed);
    bool fetchNow(Store &store, FetchTotals *totals, QString *why);
    // Waits up to seconds; false when stopped.
    bool wait(int seconds);
    void say(const QString &line) const;

    FetchLoopOptions m_o;
    QString m_key;    // the mailbox as the store names it
    QString m_holder; // this process's name in the lease
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_storeFailures = 0; // in a row, while the store cannot be reached
    bool m_firstTurn = true;
};

// A time as the fetch status keeps it (UTC YYYY-MM-DDTHH:MM:SSZ).
QString statusTime(const QDateTime &utc);

} // namespace nt::reader
