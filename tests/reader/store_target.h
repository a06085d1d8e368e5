#pragma once

// A fresh store of either engine for a test (an SQLite file, or a database of its own
// on the PostgreSQL server NT_TEST_POSTGRES names), and reports stored into it as
// ingesting them stores them.

#include "judged.h"
#include "reader/parse/report_reader.h"
#include "reader/store/store.h"

#include "support/temp_folder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace nt::test {

using reader::Database;
using reader::Engine;
using reader::SqlRow;
using reader::Store;

// A fresh, empty store of one engine for one test: an SQLite file in a folder of its
// own, or a new database on the PostgreSQL server.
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
        const std::unique_ptr<Database> admin = reader::openPostgres(server(), &error);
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
                                                 ? reader::openSqlite(m_target, false, &error)
                                                 : reader::openPostgres(m_target, &error);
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
    TempFolder m_dir;
    QString m_target, m_error;
};

class StoreTest : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres && Target::server().isEmpty())
            GTEST_SKIP() << "no PostgreSQL server (tests/reader/with_postgres.py starts one)";
        target = std::make_unique<Target>(GetParam());
        ASSERT_TRUE(target->error().isEmpty()) << target->error().toStdString();
    }
    std::unique_ptr<Target> target;
};

inline int ingest(Store &store, const QList<QByteArray> &reports, int *added)
{
    int runs = 0;
    *added = 0;
    EXPECT_TRUE(store.begin());
    for (const QByteArray &bytes : reports) {
        reader::readReport(
            QStringLiteral("TEST_OUTPUT.txt"), bytes, judged(),
            [&](reader::Run &&run) {
                bool isNew = false;
                EXPECT_TRUE(store.add(run, &isNew)) << store.error().toStdString();
                *added += isNew;
                ++runs;
            },
            [](const reader::Message &) {});
    }
    EXPECT_TRUE(store.commit());
    return runs;
}

} // namespace nt::test
