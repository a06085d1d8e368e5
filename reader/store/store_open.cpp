// Opening a store: which engine a target names, and its schema brought to this
// program's version one step at a time.

#include "reader/store/store.h"

#include "reader/store/schema_sql.h"

#include <QRegularExpression>

namespace nt::reader {

namespace {

// Serialises schema changes between desks opening one PostgreSQL store at once.
constexpr std::int64_t kMigrationLock = 0x4e54535452; // "NTSTR"

// The step that adds the search's columns, which the program fills for the runs
// stored before (SQL cannot fold diacritics on both engines alike).
constexpr int kSearchKeysVersion = 8;

struct Step {
    int version = 0;
    QByteArray sql;
};

// The steps of a schema file, each starting at its "-- version N" line.
QList<Step> steps(const char *schema)
{
    QList<Step> out;
    static const QRegularExpression start(QStringLiteral(R"(^-- version (\d+)\b)"),
                                          QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(schema);
    QRegularExpressionMatchIterator it = start.globalMatch(text);
    QList<QRegularExpressionMatch> marks;
    while (it.hasNext())
        marks << it.next();
    for (qsizetype k = 0; k < marks.size(); ++k) {
        const qsizetype end = k + 1 < marks.size() ? marks[k + 1].capturedStart() : text.size();
        out.append({marks[k].captured(1).toInt(),
                    text.mid(marks[k].capturedStart(), end - marks[k].capturedStart()).toUtf8()});
    }
    return out;
}

} // namespace

Store::Store() = default;
Store::~Store() = default;

bool Store::isPostgres(const QString &target)
{
    return target.startsWith(QStringLiteral("postgresql://")) ||
           target.startsWith(QStringLiteral("postgres://"));
}

QString Store::shownTarget(const QString &target)
{
    if (!isPostgres(target))
        return target;
    static const QRegularExpression userInfo(
        QStringLiteral(R"(^(postgres(?:ql)?://[^/@:]*):[^@/]*@)"));
    static const QRegularExpression parameter(QStringLiteral(R"(([?&]password=)[^&]*)"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString s = target;
    s.replace(userInfo, QStringLiteral("\\1:***@"));
    s.replace(parameter, QStringLiteral("\\1***"));
    return s;
}

bool Store::fail(const QString &what)
{
    m_error = what +
              (m_db && !m_db->error().isEmpty() ? QStringLiteral(": ") + m_db->error() : QString());
    return false;
}

bool Store::open(const QString &target, bool create)
{
    if (isPostgres(target)) {
        if (!postgresAvailable()) {
            m_error = QStringLiteral("this build of network-test-report cannot reach PostgreSQL");
            return false;
        }
        m_db = openPostgres(target, &m_error);
    } else {
        m_db = openSqlite(target, create, &m_error);
    }
    return m_db && migrate();
}

// Brings the schema to this program's version, one step a transaction. A store made
// by a newer program is left as it is and refused.
bool Store::migrate()
{
    const bool pg = m_db->engine() == Engine::Postgres;
    const QList<Step> all = steps(pg ? kPostgresSchema : kSqliteSchema);
    const int newest = all.isEmpty() ? 0 : all.last().version;
    const QByteArray tables =
        pg ? "SELECT table_name FROM information_schema.tables WHERE table_schema = "
             "current_schema() AND table_name IN ('run', 'schema_version')"
           : "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('run', "
             "'schema_version')";
    const QByteArray columns =
        pg ? "SELECT column_name FROM information_schema.columns WHERE table_schema = "
             "current_schema() AND table_name = 'verdict'"
           : "SELECT name FROM pragma_table_info('verdict')";
    while (true) {
        if (!m_db->begin())
            return fail(QStringLiteral("cannot open a transaction"));
        bool hasRun = false, hasVersion = false;
        bool ok = (!pg || m_db->run("SELECT pg_advisory_xact_lock(?)", {kMigrationLock})) &&
                  m_db->run(tables, {}, [&](const SqlRow &r) {
                      (r.text(0) == u"run" ? hasRun : hasVersion) = true;
                  });
        m_version = hasRun ? 1 : 0;      // a store made before versions were kept is at 1
        if (ok && hasRun && !hasVersion) // ... or at 2 when it holds where loss starts
            ok = m_db->run(columns, {}, [&](const SqlRow &r) {
                if (r.text(0) == u"clean_address")
                    m_version = 2;
            });
        if (ok && hasVersion)
            ok = m_db->run("SELECT MAX(version) FROM schema_version", {},
                           [&](const SqlRow &r) { m_version = int(r.integer(0)); });
        if (!ok) {
            m_db->rollback();
            return fail(QStringLiteral("cannot read the schema's version"));
        }
        if (m_version >= newest) {
            m_db->rollback();
            if (m_version == newest)
                return true;
            m_error = QStringLiteral("the store is of schema version %1, newer than this "
                                     "program's %2: use a newer network-test-report")
                          .arg(m_version)
                          .arg(newest);
            return false;
        }
        const Step &step = all[m_version]; // steps are numbered 1, 2, ... in order
        ok = m_db->script(step.sql) && (step.version != kSearchKeysVersion || fillSearchKeys()) &&
             m_db->script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT "
                          "NULL)") &&
             m_db->run("DELETE FROM schema_version", {}) &&
             m_db->run("INSERT INTO schema_version (version) VALUES (?)",
                       {std::int64_t(step.version)}) &&
             m_db->commit();
        if (!ok) {
            m_db->rollback();
            return fail(QStringLiteral("cannot bring the schema to version %1").arg(step.version));
        }
    }
}

int Store::runCount()
{
    int n = -1;
    m_db->run("SELECT COUNT(*) FROM run", {}, [&](const SqlRow &r) { n = int(r.integer(0)); });
    return n;
}

} // namespace nt::reader
