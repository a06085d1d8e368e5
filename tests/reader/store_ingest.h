#pragma once

// Reports ingested into a store as the tool reads them, each run with its verdicts.

#include "judged.h"
#include "reader/parse/report_reader.h"
#include "reader/store/store.h"

#include <gtest/gtest.h>

namespace nt::test {

// Reads every report into the store in one transaction; the runs read, *added: the new.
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
