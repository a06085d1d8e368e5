// The serve process's store connections, lent to one request at a time.

#include "reader/serve/store_pool.h"

#include "reader/store/store.h"

#include <chrono>
#include <cstdio>

namespace nt::reader::serve {

namespace {

// Each statement, and each wait for a lock, ends after this: a request has a time limit.
constexpr int kStatementMs = 10000;
// How long a request waits for a connection when all are lent.
constexpr auto kWait = std::chrono::seconds(10);

} // namespace

StorePool::StorePool(const QString &db, int size) : m_db(db), m_size(size) {}

StorePool::~StorePool()
{
    qDeleteAll(m_idle);
}

StorePool::Lease::Lease(StorePool &pool, std::unique_ptr<Store> store)
    : m_pool(&pool), m_store(std::move(store))
{
}

StorePool::Lease::~Lease()
{
    if (m_store)
        m_pool->give(std::move(m_store));
}

StorePool::Lease StorePool::take()
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_freed.wait_for(lock, kWait, [&] { return !m_idle.isEmpty() || m_open < m_size; }))
            return Lease(*this, nullptr);
        while (!m_idle.isEmpty()) {
            std::unique_ptr<Store> s(m_idle.takeLast());
            if (s->database().connected())
                return Lease(*this, std::move(s));
            --m_open; // broken (a PostgreSQL server restarted): made again below
        }
        ++m_open;
    }
    auto s = std::make_unique<Store>();
    // SQLite read without memory mapping: each write of any request (an audit line, a
    // session, a mark) makes every other connection drop its view of the file, and a
    // mapped one would unmap all of it and fault it in again, page by page; read through
    // the system's cache, only the pages asked for are read again.
    if (!s->open(m_db, false) || !s->database().limitTime(kStatementMs) ||
        (s->engine() == Engine::Sqlite && !s->database().script("PRAGMA mmap_size = 0"))) {
        const QByteArray line =
            "network-test-report: serve: the store cannot be opened: " + s->error().toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        {
            std::lock_guard lock(m_mutex);
            --m_open;
        }
        m_freed.notify_one();
        return Lease(*this, nullptr);
    }
    return Lease(*this, std::move(s));
}

void StorePool::give(std::unique_ptr<Store> store)
{
    {
        std::lock_guard lock(m_mutex);
        m_idle.append(store.release());
    }
    m_freed.notify_one();
}

} // namespace nt::reader::serve
