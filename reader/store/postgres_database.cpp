// The PostgreSQL engine of the store, through libpq: a database server a support
// team shares.

#include "reader/store/database.h"

#include <QHash>
#include <QLocale>

#include <libpq-fe.h>

#include <cstdlib>

namespace nt::reader {

namespace {

// libpq numbers its placeholders: the n-th "?" of a statement becomes "$n". The
// statements are the store's own texts; a "?" inside a quoted literal stays.
QByteArray numberedPlaceholders(const QByteArray &sql)
{
    // The text "a = ? AND b = '?' AND c = ?" comes out as "a = $1 AND b = '?' AND c = $2", so the
    // n-th value given to run() meets $n.
    QByteArray out;
    out.reserve(sql.size() + 64);
    bool quoted = false;
    int n = 0;
    for (const char c : sql) {
        // A quote doubled inside a literal flips the flag twice and leaves it as it was.
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted)
            out += '$' + QByteArray::number(++n);
        else
            out += c;
    }
    return out;
}

// Borrows the result that run() holds, so a row and its views end at PQclear. A NULL column reads
// as an empty text, and as 0 through integer(); isNull() tells them apart.
class PostgresRow : public SqlRow {
public:
    PostgresRow(const PGresult *r, int row) : m_r(r), m_row(row) {}
    int columns() const override { return PQnfields(m_r); }
    bool isNull(int c) const override { return PQgetisnull(m_r, m_row, c); }
    std::int64_t integer(int c) const override
    {
        return std::strtoll(PQgetvalue(m_r, m_row, c), nullptr, 10);
    }
    double real(int c) const override { return std::strtod(PQgetvalue(m_r, m_row, c), nullptr); }
    QString text(int c) const override
    {
        return QString::fromUtf8(PQgetvalue(m_r, m_row, c), PQgetlength(m_r, m_row, c));
    }
    QByteArrayView view(int c) const override
    {
        return QByteArrayView(PQgetvalue(m_r, m_row, c), PQgetlength(m_r, m_row, c));
    }

private:
    const PGresult *m_r;
    int m_row;
};

class PostgresDatabase : public Database {
public:
    ~PostgresDatabase() override
    {
        // PQconnectdb hands back a connection object even when connecting fails, and that one must
        // be finished too. The pointer is null when open() stopped before connecting.
        if (m_conn)
            PQfinish(m_conn);
    }

    bool open(const QString &uri)
    {
        const QByteArray info = uri.toUtf8();
        char *parseError = nullptr;
        // Parsing comes before connecting, so a URI holding a password is refused without reaching
        // the server. Options get a value here when the URI itself names them; a password from the
        // environment or the password file does not show up.
        PQconninfoOption *options = PQconninfoParse(info.constData(), &parseError);
        if (!options) {
            // libpq's own words name the fault without repeating the URI.
            m_error = QStringLiteral("not a PostgreSQL connection URI: ") +
                      QString::fromUtf8(parseError ? parseError : "").trimmed();
            PQfreemem(parseError);
            return false;
        }
        bool password = false;
        // The array ends at an entry with a null keyword, and val is null for an option not given.
        // An empty password counts as none.
        for (PQconninfoOption *o = options; o->keyword; ++o) {
            if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
                password = true;
        }
        PQconninfoFree(options);
        if (password) {
            m_error = QStringLiteral("the URI holds a password; keep it in ~/.pgpass or the file "
                                     "PGPASSFILE names, never on the command line");
            return false;
        }
        m_conn = PQconnectdb(info.constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            return fail();
        // The server's notices (a table that exists already) are not the desk's business.
        PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr);
        // Values are sent as UTF-8 and rows decoded as UTF-8, so the session must use it whatever
        // the database's own encoding.
        if (PQsetClientEncoding(m_conn, "UTF8") != 0)
            return fail();
        return true;
    }

    Engine engine() const override { return Engine::Postgres; }

    bool script(const QByteArray &sql) override
    {
        // PQexec takes several statements in one text, stops at the first that fails and returns
        // the last result.
        PGresult *r = PQexec(m_conn, sql.constData());
        const bool ok = check(r);
        PQclear(r);
        return ok;
    }

    bool begin() override { return script("BEGIN"); }

    bool run(const QByteArray &sql, const QList<SqlValue> &values,
             const SqlRowHandler &onRow) override
    {
        // Looked up by the text as written, with its "?" marks; the server knows the statement as
        // nt1, nt2 and so on. A failed prepare adds no entry, so its number is used again.
        // Prepared statements belong to the session and outlive a rollback.
        QByteArray name = m_statements.value(sql);
        if (name.isEmpty()) {
            name = "nt" + QByteArray::number(m_statements.size() + 1);
            PGresult *r = PQprepare(m_conn, name.constData(), numberedPlaceholders(sql).constData(),
                                    0, nullptr);
            const bool ok = check(r);
            PQclear(r);
            if (!ok)
                return false;
            m_statements.insert(sql, name);
        }
        // texts owns the bytes that pointers refers to, so it must live until the call returns. A
        // pointer left null is sent as NULL, while an empty QString still has a pointer and is
        // sent as an empty text.
        QList<QByteArray> texts(values.size());
        QList<const char *> pointers(values.size(), nullptr);
        for (int i = 0; i < values.size(); ++i) {
            const SqlValue &v = values[i];
            if (const auto *n = std::get_if<std::int64_t>(&v))
                texts[i] = QByteArray::number(qlonglong(*n));
            else if (const auto *d = std::get_if<double>(&v))
                texts[i] = QByteArray::number(*d, 'g', QLocale::FloatingPointShortest);
            else if (const auto *t = std::get_if<QString>(&v))
                texts[i] = t->toUtf8();
            else
                continue; // NULL
            pointers[i] = texts[i].constData();
        }
        // Without lengths and formats each value is read as zero-terminated text; the final 0 asks
        // for the result as text too, which PostgresRow parses.
        PGresult *r = PQexecPrepared(m_conn, name.constData(), int(values.size()),
                                     pointers.constData(), nullptr, nullptr, 0);
        const bool ok = check(r);
        if (ok && onRow) {
            const int rows = PQntuples(r);
            for (int k = 0; k < rows; ++k)
                onRow(PostgresRow(r, k));
        }
        PQclear(r);
        return ok;
    }

private:
    bool check(const PGresult *r)
    {
        // libpq reports a null result, as when memory runs out, as a fatal error, so it takes the
        // failure path as well.
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
            return true;
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // A deadlock or a serialization failure: the server undid the transaction.
        m_conflict = state && (qstrcmp(state, "40P01") == 0 || qstrcmp(state, "40001") == 0);
        return fail();
    }

    bool fail()
    {
        m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        if (m_error.isEmpty())
            m_error = QStringLiteral("the server did not answer");
        return false;
    }

    PGconn *m_conn = nullptr;
    QHash<QByteArray, QByteArray> m_statements;
};

} // namespace

// no_postgres.cpp defines the same two functions, so a build links one of the two files, not both.
bool postgresAvailable()
{
    return true;
}

std::unique_ptr<Database> openPostgres(const QString &uri, QString *error)
{
    auto db = std::make_unique<PostgresDatabase>();
    if (!db->open(uri)) {
        *error = db->error();
        return nullptr;
    }
    return db;
}

} // namespace nt::reader
