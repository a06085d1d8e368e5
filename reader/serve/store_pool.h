#pragma once

#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace nt::reader {
class Store;
}

namespace nt::reader::serve {

// The store connections of one serve process, at most `size` of them, each used by one
// request at a time. The server's threads are many more (a slow client holds one), so
// that a database's connections are not spent on clients that send nothing.
class StorePool {
public:
    StorePool(const QString &db, int size);
    ~StorePool();

    // A connection for one request, given back when the lease ends. Null when none
    // came free within the wait or the store cannot be opened (said on standard error).
    class Lease {
    public:
        Lease(StorePool &pool, std::unique_ptr<Store> store);
        Lease(Lease &&) = default;
        ~Lease();
        Store *get() const { return m_store.get(); }

    private:
        StorePool *m_pool;
        std::unique_ptr<Store> m_store;
    };
    Lease take();

private:
    void give(std::unique_ptr<Store> store);

    const QString m_db;
    const int m_size;
    int m_open = 0; // connections made, lent or idle
    std::mutex m_mutex;
    std::condition_variable m_freed;
    QList<Store *> m_idle; // owned
};

} // namespace nt::reader::serve
