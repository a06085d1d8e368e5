#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace nt::reader {

enum class Engine { Sqlite, Postgres };

// A value bound to a statement's placeholder: NULL, an integer, a real or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, QString>;

// One row of a result, read by column number.
class SqlRow {
public:
    virtual ~SqlRow() = default;
    virtual int columns() const = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual QString text(int column) const = 0;
    // The text's UTF-8 bytes, valid until the next row: for looking up without a copy.
    virtual QByteArrayView view(int column) const = 0;

    std::optional<double> optionalReal(int column) const
    {
        return isNull(column) ? std::nullopt : std::optional<double>(real(column));
    }
};

using SqlRowHandler = std::function<void(const SqlRow &)>;

// A connection to one database. Statements are written once, with "?" for each
// value, and run unchanged on both engines; values are always bound, never written
// into the statement's text. Prepared statements are kept for the connection's life.
class Database {
public:
    virtual ~Database() = default;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    virtual Engine engine() const = 0;

    // Statements without values, separated by semicolons (the schema's steps).
    virtual bool script(const QByteArray &sql) = 0;
    // One statement; each row of its result goes to onRow.
    virtual bool run(const QByteArray &sql, const QList<SqlValue> &values,
                     const SqlRowHandler &onRow = {}) = 0;

    // Takes the write lock at once (SQLite) so that two writers never wait on each
    // other half-way through a transaction.
    virtual bool begin() = 0;
    bool commit();
    // A server's bound on each statement: one that runs, or waits for a lock, longer than
    // ms fails (0: no bound, the default).
    virtual bool limitTime(int ms) = 0;
    // Whether the connection still stands (a PostgreSQL server restarted breaks it).
    virtual bool connected() const { return true; }
    void rollback();

    QString error() const { return m_error; }
    // The last failure was a lock conflict (a deadlock, a busy file): trying the
    // whole transaction again may succeed.
    bool conflict() const { return m_conflict; }

protected:
    Database() = default;
    QString m_error;
    bool m_conflict = false;
};

// An SQLite file; created when missing only when create is set.
std::unique_ptr<Database> openSqlite(const QString &path, bool create, QString *error);

// Whether this build can reach PostgreSQL, and a connection to it by a libpq URI
// (postgresql://...). A password in the URI is refused: it belongs in ~/.pgpass or
// the file PGPASSFILE names, so that it never stands on a command line.
bool postgresAvailable();
std::unique_ptr<Database> openPostgres(const QString &uri, QString *error);

} // namespace nt::reader
