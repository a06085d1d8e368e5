// A report written on an English Windows (run under Wine with an English locale, ANSI
// code page 1252) through the program's report file, then read by the reader built
// for Windows: the letters code page 1252 lacks are "<U+XXXX>", in the fixed texts too,
// and the run reads into what the same run reads into in UTF-8.
#include "compose.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"
#include "reader/render/render_json.h"
#include "run/report_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace nt {
namespace {

using reader::Encoding;
using ReaderRun = reader::Run; // gtest's Test::Run hides the plain name in a test body

struct Read {
    QList<ReaderRun> runs;
    QStringList said;
};

Read read(const QByteArray &bytes, Encoding encoding)
{
    Read r;
    reader::ReadOptions options;
    options.finishRun = reader::judging();
    options.encoding = encoding;
    reader::readReport(
        QStringLiteral("TEST_OUTPUT.txt"), bytes, options,
        [&](ReaderRun &&run) { r.runs << std::move(run); },
        [&](const reader::Message &m) { r.said << m.text; });
    return r;
}

QByteArray shown(ReaderRun run)
{
    run.key.clear();
    return reader::jsonLine(run);
}

TEST(EnglishWindows, ReportFileWrittenInCodePage1252IsReadWhole)
{
    ASSERT_EQ(GetACP(), 1252u) << "needs the code page of an English locale (LANG=en_US.UTF-8)";
    test::TempFolder tmp;
    const QString text = test::composeRun(test::worldRun());
    {
        ReportFile report(tmp.file(QStringLiteral("TEST_OUTPUT.txt")));
        ASSERT_TRUE(report.append(text)) << report.lastError().toStdString();
    }
    const QByteArray bytes = tmp.read(QStringLiteral("TEST_OUTPUT.txt"));
    const std::string raw = bytes.toStdString();
    for (const char *written : {"Za<U+010D>iatok testu: ", "Celkov\xFD <U+010D>as trvania testu: ",
                                "\xDAspe\x9Ane vykonan\xFD test: Iperfu ",
                                "Meno a priezvisko: Agn\xE8s \x8Aimkut<U+0117> "
                                "<U+0418><U+0432><U+0430><U+043D> <U+010C>ierna"})
        EXPECT_NE(raw.find(written), std::string::npos) << written;

    const Read utf8 = read(test::reportBytes(text), Encoding::Utf8);
    ASSERT_EQ(utf8.runs.size(), 1);
    const Read named = read(bytes, Encoding::Cp1252);
    ASSERT_EQ(named.runs.size(), 1);
    EXPECT_TRUE(named.said.isEmpty()) << named.said.join(u'\n').toStdString();
    EXPECT_EQ(shown(named.runs[0]), shown(utf8.runs[0]));
    EXPECT_EQ(named.runs[0].name, QStringLiteral("Agnès Šimkutė Иван Čierna"));

    // Without --encoding: whole, with the code page named.
    const Read fallback = read(bytes, Encoding::Utf8);
    ASSERT_EQ(fallback.runs.size(), 1);
    EXPECT_TRUE(fallback.runs[0].complete);
    EXPECT_TRUE(fallback.runs[0].notes.isEmpty());
    EXPECT_EQ(fallback.runs[0].verdicts.size(), utf8.runs[0].verdicts.size());
    EXPECT_TRUE(fallback.said.join(u'\n').contains(
        QStringLiteral("give --encoding with that PC's code page (windows-1252)")))
        << fallback.said.join(u'\n').toStdString();
}

} // namespace
} // namespace nt
