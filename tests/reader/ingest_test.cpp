// Reading many inputs on several threads for the store: the runs and messages come
// in the same order, with the same totals, as one reader gives them, whatever the
// number of threads.

#include "compose.h"

#include "judged.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/inputs.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace nt;
using namespace nt::reader;
using ReaderRun = nt::reader::Run;

namespace {

// Each run and message as one line: what it is, where from, and its key or text.
QStringList
trail(const std::function<InputTotals(const RunHandler &, const MessageHandler &)> &read,
      InputTotals *totals)
{
    QStringList out;
    *totals = read(
        [&](ReaderRun &&r) { out << QStringLiteral("run %1 %2").arg(r.file, r.key); },
        [&](const Message &m) {
            out << QStringLiteral("message %1:%2 %3").arg(m.file, QString::number(m.line), m.text);
        });
    return out;
}

TEST(Ingest, ThreadsReadInTheOrderOfOneReader)
{
    test::TempFolder dir;
    QDir(dir.path()).mkpath(QStringLiteral("in"));
    // Reports of one to five runs, an e-mail of one, a file that is no report, a cut
    // report, a folder with nothing to read, and a path that does not exist.
    for (int f = 0; f < 12; ++f) {
        QString text;
        for (int k = 0; k <= f % 5; ++k) {
            test::RunPlan s;
            s.subscriber.id = QString::number(1000 * f + k);
            s.hops = {{QStringLiteral("198.18.0.1"), 0}, {QStringLiteral("198.18.1.1"), 10.0 * k}};
            text += test::composeRun(s);
        }
        dir.write(QStringLiteral("in/%1.txt").arg(f, 2, 10, QLatin1Char('0')),
                  test::reportBytes(f == 7 ? text.left(text.size() / 2) : text));
    }
    dir.write(QStringLiteral("in/notes.txt"), "Dobrý deň,\r\nlinka je pomalá.\r\n");
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    const QStringList paths = {dir.file(QStringLiteral("in")), dir.file(QStringLiteral("empty")),
                               dir.file(QStringLiteral("none.txt")),
                               dir.file(QStringLiteral("in/03.txt"))};
    InputTotals one;
    const QStringList expected =
        trail([&](const RunHandler &r,
                  const MessageHandler &m) { return readInputs(paths, nt::test::judged(), r, m); },
              &one);
    ASSERT_GT(one.runs, 30);
    ASSERT_GT(one.errors, 1);
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        InputTotals many;
        EXPECT_EQ(trail(
                      [&](const RunHandler &r, const MessageHandler &m) {
                          return readInputsOnThreads(paths, nt::test::judged(), r, m, threads);
                      },
                      &many),
                  expected);
        EXPECT_EQ(std::tie(many.files, many.filesRead, many.runs, many.errors),
                  std::tie(one.files, one.filesRead, one.runs, one.errors));
    }
}

} // namespace
