#pragma once

// Reports read back in tests: every run and message, and the verdicts by code.

#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"

#include <QStringList>

namespace nt::test {

using ReaderRun = nt::reader::Run; // gtest's Test::Run hides the plain name in a test body
using reader::Message;
using reader::ReadOptions;
using reader::ReportReader;
using reader::Verdict;

struct Read {
    QList<ReaderRun> runs;
    QList<Message> messages;
};

inline Read read(const QByteArray &bytes, ReadOptions options = {}, qsizetype piece = 0)
{
    Read r;
    if (!options.finishRun) // read as the tool reads: each run judged
        options.finishRun = reader::judging();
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
