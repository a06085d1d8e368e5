#pragma once

#include "reader/hop_view.h"
#include "reader/model.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace nt::reader {

// The SQLite store of many runs (schema in reader/schema.sql). Values are bound as
// parameters, never written into SQL text.
class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Opens (creating when missing) and sets up the tables. False with error().
    bool open(const QString &path, bool create);
    QString error() const { return m_error; }

    bool begin();
    bool commit();

    // Stores a run unless a run with its key is stored already. *added says which.
    bool add(const Run &run, bool *added);

    // Router addresses across all stored runs, the likeliest fault first, and the
    // places where loss starts, the most runs first.
    bool hops(QList<HopSummary> *out, QList<LossPlace> *places);

    int runCount();

private:
    bool exec(const char *sql);
    sqlite3_stmt *prepare(const char *sql);
    bool fail(const QString &what);
    bool lossPlaces(QList<LossPlace> *out);
    bool hasColumn(const char *table, const char *column);
    bool addMissingColumns();

    sqlite3 *m_db = nullptr;
    QString m_error;
    sqlite3_stmt *m_run = nullptr, *m_hop = nullptr, *m_throughput = nullptr, *m_failure = nullptr,
                 *m_verdict = nullptr;
};

} // namespace nt::reader
