// The PostgreSQL engine of the store, through libpq: a database server a support
// team shares.

#include "reader/store/database.h"

#include <QHash>
#include <QLocale>

#include <libpq-fe.h>

#include <bit>
#include <cstdint>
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

// The server's type numbers (pg_type's OIDs, the same on every server) of the values
// read in binary: integers, reals and texts (whose bytes are the same either way).
enum TypeOid : Oid {
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
};

bool readableInBinary(Oid type)
{
    switch (type) {
    case kName:
    case kInt8:
    case kInt2:
    case kInt4:
    case kText:
    case kFloat8:
    case kBpchar:
    case kVarchar:
        return true;
    default:
        return false;
    }
}

std::uint64_t bigEndian(const char *p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | std::uint8_t(p[i]);
    return v;
}

// A row of a result. Results come in binary where every column is of a type above: a
// number then costs no conversion from its decimal text, on the server or here.
class PostgresRow : public SqlRow {
public:
    // Row `row` of r; the results of one statement all have the same columns.
    void at(const PGresult *r, int row)
    {
        if (!m_r) {
            m_binary = PQbinaryTuples(r) == 1;
            for (int c = 0; c < PQnfields(r); ++c)
                m_types.push_back(PQftype(r, c));
        }
        m_r = r;
        m_row = row;
    }

    int columns() const override { return PQnfields(m_r); }
    bool isNull(int c) const override { return PQgetisnull(m_r, m_row, c); }
    std::int64_t integer(int c) const override
    {
        if (!m_binary)
            return std::strtoll(PQgetvalue(m_r, m_row, c), nullptr, 10);
        const char *p = PQgetvalue(m_r, m_row, c);
        switch (m_types[c]) {
        case kInt8:
            return std::int64_t(bigEndian(p, 8));
        case kInt4:
            return std::int32_t(std::uint32_t(bigEndian(p, 4)));
        case kInt2:
            return std::int16_t(std::uint16_t(bigEndian(p, 2)));
        case kFloat8:
            return std::int64_t(real(c));
        default: // a text, ended by a zero byte as libpq ends every value
            return std::strtoll(p, nullptr, 10);
        }
    }
    double real(int c) const override
    {
        if (!m_binary)
            return std::strtod(PQgetvalue(m_r, m_row, c), nullptr);
        const char *p = PQgetvalue(m_r, m_row, c);
        switch (m_types[c]) {
        case kFloat8:
            return std::bit_cast<double>(bigEndian(p, 8));
        case kInt8:
        case kInt4:
        case kInt2:
            return double(integer(c));
        default:
            return std::strtod(p, nullptr);
        }
    }
    // A number in binary as its decimal figure.
    QString text(int c) const override
    {
        if (m_binary && !PQgetisnull(m_r, m_row, c)) {
            switch (m_types[c]) {
            case kFloat8:
                return QString::number(real(c), 'g', QLocale::FloatingPointShortest);
            case kInt8:
            case kInt4:
            case kInt2:
                return QString::number(integer(c));
            default:
                break;
            }
        }
        return QString::fromUtf8(PQgetvalue(m_r, m_row, c), PQgetlength(m_r, m_row, c));
    }
    // A text column's bytes.
    QByteArrayView view(int c) const override
    {
        return QByteArrayView(PQgetvalue(m_r, m_row, c), PQgetlength(m_r, m_row, c));
    }

private:
    const PGresult *m_r = nullptr;
    bool m_binary = false;
    QList<Oid> m_types;
    int m_row = 0;
};

// libpq's messages run over lines (a hint below the fault, a line for each address
// tried): one line on the desk, its lines joined by "; ", never a "\x0a" shown.
QString oneLine(const char *message)
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(message ? message : "").split(u'\n')) {
        if (const QString l = line.trimmed(); !l.isEmpty())
            lines << l;
    }
    return lines.join(QStringLiteral("; "));
}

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
        PQconninfoOption *options = PQconninfoParse(info.constData(), &parseError);
        if (!options) {
            // libpq's own words name the fault without repeating the URI.
            m_error = QStringLiteral("not a PostgreSQL connection URI: ") + oneLine(parseError);
            PQfreemem(parseError);
            return false;
        }
        bool password = false;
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

    bool limitTime(int ms) override
    {
        const QByteArray n = QByteArray::number(ms);
        return script("SET statement_timeout = " + n + "; SET lock_timeout = " + n);
    }

    bool connected() const override { return PQstatus(m_conn) == CONNECTION_OK; }

    bool run(const QByteArray &sql, const QList<SqlValue> &values,
             const SqlRowHandler &onRow) override
    {
        Statement statement = m_statements.value(sql);
        if (statement.name.isEmpty()) {
            statement.name = "nt" + QByteArray::number(m_statements.size() + 1);
            PGresult *r = PQprepare(m_conn, statement.name.constData(),
                                    numberedPlaceholders(sql).constData(), 0, nullptr);
            bool ok = check(r);
            PQclear(r);
            if (!ok)
                return false;
            // Its result in binary when every column's type reads so.
            r = PQdescribePrepared(m_conn, statement.name.constData());
            ok = check(r);
            for (int c = 0; ok && c < PQnfields(r); ++c)
                statement.binary = statement.binary && readableInBinary(PQftype(r, c));
            PQclear(r);
            if (!ok)
                return false;
            m_statements.insert(sql, statement);
        }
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
        if (!PQsendQueryPrepared(m_conn, statement.name.constData(), int(values.size()),
                                 pointers.constData(), nullptr, nullptr, statement.binary ? 1 : 0))
            return fail();
        // Each row is handled as it arrives, while the server still sends the rest: a
        // table read through takes the server's time or this side's, not both.
        if (onRow)
            PQsetSingleRowMode(m_conn);
        bool ok = true;
        PostgresRow row;
        while (PGresult *r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                row.at(r, 0);
                onRow(row);
            } else if (!check(r)) {
                ok = false;
            }
            PQclear(r);
        }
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
        m_error = oneLine(PQerrorMessage(m_conn));
        if (m_error.isEmpty())
            m_error = QStringLiteral("the server did not answer");
        return false;
    }

    struct Statement {
        QByteArray name;
        bool binary = true;
    };
    PGconn *m_conn = nullptr;
    QHash<QByteArray, Statement> m_statements;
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
