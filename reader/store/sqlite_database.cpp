// The SQLite engine of the store: a file on the desk's own disk.

#include "reader/store/database.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

namespace nt::reader {

namespace {

// The current row of a statement, its columns' values found once a row: the connection
// has no mutex of its own (one thread uses it), so each value is read in place.
class SqliteRow : public SqlRow {
public:
    explicit SqliteRow(sqlite3_stmt *st) : m_st(st), m_values(sqlite3_column_count(st)) {}
    void next()
    {
        for (qsizetype c = 0; c < m_values.size(); ++c)
            m_values[c] = sqlite3_column_value(m_st, int(c));
    }

    int columns() const override { return int(m_values.size()); }
    bool isNull(int c) const override { return sqlite3_value_type(m_values[c]) == SQLITE_NULL; }
    std::int64_t integer(int c) const override { return sqlite3_value_int64(m_values[c]); }
    double real(int c) const override { return sqlite3_value_double(m_values[c]); }
    QString text(int c) const override
    {
        const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(m_values[c]));
        return t ? QString::fromUtf8(t, sqlite3_value_bytes(m_values[c])) : QString();
    }
    QByteArrayView view(int c) const override
    {
        const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(m_values[c]));
        return t ? QByteArrayView(t, sqlite3_value_bytes(m_values[c])) : QByteArrayView();
    }

private:
    sqlite3_stmt *m_st;
    QList<sqlite3_value *> m_values;
};

class SqliteDatabase : public Database {
public:
    ~SqliteDatabase() override
    {
        // The statements go first: sqlite3_close refuses a connection that still has any, and the
        // file would stay open.
        for (sqlite3_stmt *s : std::as_const(m_statements))
            sqlite3_finalize(s);
        if (m_db)
            sqlite3_close(m_db);
    }

    bool open(const QString &path, bool create)
    {
        if (!create && !QFileInfo::exists(path)) {
            m_error = QStringLiteral("no such database");
            return false;
        }
        // A new store is its owner's alone (0600) from the start: SQLite would make it
        // readable by all, and gives its journal the file's permissions. Made empty
        // here, SQLite takes it as a new database; one made meanwhile by another desk
        // is opened as it is.
        if (create && !QFileInfo::exists(path)) {
            QFile made(path);
            if (made.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                made.close();
        }
        // One thread uses a connection: without SQLite's lock around every call, reading a
        // column costs no mutex.
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK)
            return fail(QStringLiteral("cannot open it"));
        // Another desk's transaction on the same file is waited for, not failed on.
        sqlite3_busy_timeout(m_db, 30000);
        // The file is read through memory mapping: the fleet's queries look up runs
        // all over a store of a hundred thousand, which read one page at a time would
        // cost a system call each.
        return script("PRAGMA foreign_keys = ON; PRAGMA mmap_size = 1073741824");
    }

    Engine engine() const override { return Engine::Sqlite; }

    bool script(const QByteArray &sql) override
    {
        char *message = nullptr;
        m_started.start();
        const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            m_error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
            m_conflict = isConflict(rc);
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    bool begin() override { return script("BEGIN IMMEDIATE"); }

    bool limitTime(int ms) override
    {
        m_limitMs = ms;
        sqlite3_busy_timeout(m_db, ms > 0 ? ms : 30000);
        // Asked every thousand steps of a statement whether its time is up.
        sqlite3_progress_handler(
            m_db, ms > 0 ? 1000 : 0,
            [](void *self) -> int {
                const auto *db = static_cast<const SqliteDatabase *>(self);
                return db->m_started.hasExpired(db->m_limitMs) ? 1 : 0;
            },
            this);
        return true;
    }

    bool run(const QByteArray &sql, const QList<SqlValue> &values,
             const SqlRowHandler &onRow) override
    {
        sqlite3_stmt *st = m_statements.value(sql);
        if (!st) {
            if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()),
                                   SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                return fail(QStringLiteral("cannot prepare a statement"));
            m_statements.insert(sql, st);
        }
        m_started.start();
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (int i = 0; i < values.size(); ++i) {
            const SqlValue &v = values[i];
            if (const auto *n = std::get_if<std::int64_t>(&v)) {
                sqlite3_bind_int64(st, i + 1, *n);
            } else if (const auto *d = std::get_if<double>(&v)) {
                sqlite3_bind_double(st, i + 1, *d);
            } else if (const auto *t = std::get_if<QString>(&v)) {
                const QByteArray b = t->toUtf8();
                sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(st, i + 1);
            }
        }
        SqliteRow row(st);
        while (true) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                m_conflict = isConflict(rc);
                const bool failed = fail(QStringLiteral("a statement failed"));
                sqlite3_reset(st);
                return failed;
            }
            if (onRow) {
                row.next();
                onRow(row);
            }
        }
        sqlite3_reset(st);
        return true;
    }

private:
    // The low byte of a result code is its primary code, so extended codes count too:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    static bool isConflict(int rc)
    {
        return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    }

    bool fail(const QString &what)
    {
        m_error = what + (m_db ? QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db))
                               : QString());
        return false;
    }

    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
    int m_limitMs = 0;
    QElapsedTimer m_started; // the running statement's
};

} // namespace

std::unique_ptr<Database> openSqlite(const QString &path, bool create, QString *error)
{
    auto db = std::make_unique<SqliteDatabase>();
    if (!db->open(path, create)) {
        *error = db->error();
        return nullptr;
    }
    return db;
}

} // namespace nt::reader
