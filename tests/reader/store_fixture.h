#pragma once

// A test of either engine on a fresh store (store_target.h), and reports stored into it
// as ingesting them stores them.

#include "judged.h"
#include "reader/parse/report_reader.h"
#include "reader/store/store.h"
#include "store_target.h"

#include <gtest/gtest.h>

#include <memory>

namespace nt::test {

class StoreTest : public testing::TestWithParam<reader::Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == reader::Engine::Postgres && Target::server().isEmpty())
            GTEST_SKIP() << "no PostgreSQL server (tests/reader/with_postgres.py starts one)";
        target = std::make_unique<Target>(GetParam());
        ASSERT_TRUE(target->error().isEmpty()) << target->error().toStdString();
    }
    std::unique_ptr<Target> target;
};

inline int ingest(reader::Store &store, const QList<QByteArray> &reports, int *added)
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
