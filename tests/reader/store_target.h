#pragma once

// A fresh, empty store of one engine for one test: an SQLite file in a folder of its
// own, or a new database on the PostgreSQL server that NT_TEST_POSTGRES names
// (tests/reader/with_postgres.py starts one).

#include "reader/store/database.h"

#include "support/temp_folder.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

namespace nt::test {

using reader::Database;
using reader::Engine;
using reader::openPostgres;
using reader::openSqlite;
using reader::SqlRow;

class Target {
public:
    explicit Target(Engine engine) : m_engine(engine)
    {
        if (engine == Engine::Sqlite) {
            m_target = m_dir.file(QStringLiteral("runs.sqlite"));
            return;
        }
        static int serial = 0;
        const QString name =
            QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        QString error;
        const std::unique_ptr<Database> admin = openPostgres(server(), &error);
        if (!admin || !admin->script("CREATE DATABASE " + name.toUtf8())) {
            m_error = admin ? admin->error() : error;
            return;
        }
        QString uri = server();
        m_target = uri.replace(QStringLiteral(":///postgres"), QStringLiteral(":///") + name);
    }
    // The server's maintenance database, from NT_TEST_POSTGRES; empty when none.
    static QString server() { return qEnvironmentVariable("NT_TEST_POSTGRES"); }
    QString target() const { return m_target; }
    QString error() const { return m_error; }

    // Every row of every table, in a fixed order.
    QByteArray dump() const
    {
        QString error;
        const std::unique_ptr<Database> db = m_engine == Engine::Sqlite
                                                 ? openSqlite(m_target, false, &error)
                                                 : openPostgres(m_target, &error);
        QByteArray all;
        for (const char *table :
             {"run", "hop", "throughput", "stage_failure", "verdict", "mailbox"}) {
            db->run(QByteArray("SELECT * FROM ") + table + " ORDER BY 1, 2", {},
                    [&](const SqlRow &r) {
                        for (int c = 0; c < r.columns(); ++c)
                            all += r.text(c).toUtf8() + '|';
                        all += '\n';
                    });
        }
        return all;
    }

private:
    Engine m_engine;
    test::TempFolder m_dir;
    QString m_target, m_error;
};

} // namespace nt::test
