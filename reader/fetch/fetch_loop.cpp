#include "reader/fetch/fetch_loop.h"

#include "reader/store/live_store.h"
#include "reader/store/store.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace nt::reader {

namespace {

QDateTime nowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

// Whole seconds from now to a status time, at least 1.
int secondsUntil(const QString &at)
{
    const QDateTime t = QDateTime::fromString(at, Qt::ISODate);
    if (!t.isValid())
        return 1;
    return int(std::clamp<qint64>(nowUtc().secsTo(t), 1, FetchLoop::kMaxBackoffSeconds));
}

} // namespace

QString statusTime(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

FetchLoop::FetchLoop(FetchLoopOptions options) : m_o(std::move(options))
{
    m_o.everySeconds = std::max(1, m_o.everySeconds);
    m_key = m_o.fetch.address.key();
    // Another process on this host, or this one started again, is another holder: a
    // lease of the one before is not taken over until it runs out.
    m_holder =
        QStringLiteral("%1:%2:%3")
            .arg(QSysInfo::machineHostName(), QString::number(QCoreApplication::applicationPid()),
                 QString::number(QRandomGenerator::system()->generate64(), 16));
}

int FetchLoop::leaseSeconds(int every)
{
    return std::max(kMinLeaseSeconds, 3 * std::max(1, every));
}

int FetchLoop::backoffSeconds(int every, int failures)
{
    const qint64 longest = std::max(every, kMaxBackoffSeconds);
    qint64 wait = std::max(1, every);
    for (int k = 1; k < failures && wait < longest; ++k)
        wait *= 2;
    return int(std::min(wait, longest));
}

void FetchLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

bool FetchLoop::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool FetchLoop::wait(int seconds)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_stop; });
}

void FetchLoop::say(const QString &line) const
{
    if (m_o.log)
        m_o.log(m_o.fetch.login.masked(line));
}

void FetchLoop::run()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<Store> store;
    do {
        bool storeFailed = false;
        int seconds = m_o.everySeconds;
        if (!store) {
            store = std::make_unique<Store>();
            if (!store->open(m_o.target, true))
                storeFailed = true;
        }
        if (!storeFailed)
            seconds = turn(*store, &storeFailed);
        if (storeFailed) {
            // Told once in the log; the status cannot be kept where the store is gone.
            ++m_storeFailures;
            seconds = backoffSeconds(m_o.everySeconds, m_storeFailures);
            say(QStringLiteral("fetch %1: the store cannot be reached: %2; tried again in %3 s")
                    .arg(m_key,
                         store->error().isEmpty() ? store->database().error() : store->error())
                    .arg(seconds));
            store.reset(); // a new connection next time
        } else {
            m_storeFailures = 0;
        }
        if (stopped())
            break;
        wait(seconds);
    } while (!stopped());
    if (store)
        live::releaseLease(*store, m_key, m_holder);
    curl_global_cleanup();
}

int FetchLoop::turn(Store &store, bool *storeFailed)
{
    live::FetchStatus before;
    bool found = false;
    const QDateTime start = nowUtc();
    if (!live::fetchStatus(store, m_key, &before, &found)) {
        *storeFailed = true;
        return 0;
    }
    // Another desk's back-off, or its turn just now, counts for this one too; a desk
    // just started (its login or certificate put right, say) tries at once.
    if (found && !m_firstTurn && before.nextTry > statusTime(start))
        return secondsUntil(before.nextTry);
    m_firstTurn = false;
    bool held = false;
    const qint64 now = start.toSecsSinceEpoch();
    if (!live::takeLease(store, m_key, m_holder, now, now + leaseSeconds(m_o.everySeconds),
                         &held)) {
        *storeFailed = true;
        return 0;
    }
    if (!held)
        return m_o.everySeconds; // another desk fetches

    FetchTotals t;
    QString why;
    const bool ok = fetchNow(store, &t, &why);
    const QDateTime end = nowUtc();
    live::FetchStatus s;
    s.mailbox = m_key;
    s.triedAt = statusTime(end);
    s.added = t.added;
    if (ok) {
        s.workedAt = s.triedAt;
        s.nextTry = statusTime(end.addSecs(m_o.everySeconds));
        if (t.added > 0 || !t.skipped.isEmpty() || (found && before.failures > 0))
            say(QStringLiteral("fetch %1: %2 message(s) read, %3 run(s) stored, %4 skipped")
                    .arg(m_key)
                    .arg(t.read)
                    .arg(t.added)
                    .arg(t.skipped.size()));
    } else {
        s.reason = m_o.fetch.login.masked(why);
        s.failures = (found ? before.failures : 0) + 1;
        s.failingSince = found && before.failures > 0 ? before.failingSince : s.triedAt;
        s.workedAt = found ? before.workedAt : QString();
        const int wait = backoffSeconds(m_o.everySeconds, s.failures);
        s.nextTry = statusTime(end.addSecs(wait));
        say(QStringLiteral("fetch %1 failed (%2 in a row): %3; tried again in %4 s")
                .arg(m_key)
                .arg(s.failures)
                .arg(s.reason)
                .arg(wait));
    }
    if (!live::setFetchStatus(store, s) || !live::releaseLease(store, m_key, m_holder)) {
        *storeFailed = true;
        return 0;
    }
    return secondsUntil(s.nextTry);
}

bool FetchLoop::fetchNow(Store &store, FetchTotals *t, QString *why)
{
    const int lease = leaseSeconds(m_o.everySeconds);
    qint64 renewed = nowUtc().toSecsSinceEpoch();
    bool held = true;
    int added = 0;
    FetchHandlers h;
    h.progress = [&](const FetchTotals &now) {
        // Renewed well before it runs out: a long fetch keeps its lease.
        const qint64 at = nowUtc().toSecsSinceEpoch();
        if (held && at - renewed >= lease / 3) {
            held = live::takeLease(store, m_key, m_holder, at, at + lease, &held) && held;
            renewed = at;
        }
        if (now.added > added) {
            added = now.added;
            if (m_o.afterRunsStored)
                m_o.afterRunsStored(store);
        }
    };
    h.skipped = [&](const SkippedMessage &s) {
        say(QStringLiteral("fetch %1: UID %2 skipped, it waits for a person")
                .arg(m_key, QString::number(s.uid)));
    };
    h.message = [](const Message &) {}; // a report's warnings are on its page
    // A lost lease (it ran out under a stalled fetch, and another desk took it) ends
    // the fetch after its batch: the store keeps a run once either way.
    h.keepGoing = [&] { return held && !stopped(); };
    return fetchMailbox(m_o.fetch, store, t, h, why);
}

} // namespace nt::reader
