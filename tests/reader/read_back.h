#pragma once

// Reports read back in tests: every run and message, and the verdicts by code.

#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace nt::test {

using ReaderRun = nt::reader::Run; // gtest's Test::Run hides the plain name in a test body
using reader::Message;
using reader::ReadOptions;
using reader::ReportReader;
using reader::Verdict;

// Every verdict is of a kind of the catalogue, with a severity that kind may have.
inline void expectCatalogued(const ReaderRun &run)
{
    using reader::Severity;
    for (const Verdict &v : run.verdicts) {
        const reader::VerdictKind *kind = reader::findVerdictKind(v.code);
        const bool fault = v.severity == reader::severityText(Severity::Fault);
        EXPECT_TRUE(kind && (fault || v.severity == reader::severityText(Severity::Info)) &&
                    allows(kind->severities, fault ? Severity::Fault : Severity::Info))
            << v.code.toStdString() << " " << v.severity.toStdString();
    }
}

struct Read {
    QList<ReaderRun> runs;
    QList<Message> messages;
};

inline Read read(const QByteArray &bytes, ReadOptions options = {}, qsizetype piece = 0)
{
    Read r;
    if (!options.finishRun) { // read as the tool reads: each run judged
        options.finishRun = [judge = reader::judging()](ReaderRun &run) {
            judge(run);
            expectCatalogued(run);
        };
    }
    ReportReader reader(
        QStringLiteral("TEST_OUTPUT.txt"), options,
        [&](ReaderRun &&run) { r.runs << std::move(run); },
        [&](const Message &m) { r.messages << m; });
    if (piece <= 0) {
        reader.feed(bytes);
    } else {
        for (qsizetype i = 0; i < bytes.size(); i += piece)
            reader.feed(QByteArrayView(bytes).sliced(i, std::min(piece, bytes.size() - i)));
    }
    reader.finish();
    return r;
}

inline QStringList codes(const ReaderRun &run)
{
    QStringList c;
    for (const Verdict &v : run.verdicts)
        c << v.code;
    return c;
}

inline const Verdict *verdict(const ReaderRun &run, const char *code)
{
    for (const Verdict &v : run.verdicts)
        if (v.code == QLatin1String(code))
            return &v;
    return nullptr;
}

} // namespace nt::test
