// A reader that is safe on any input: what it shows from outside cannot act on the
// terminal or reorder a page, is never taken for a format, and no output it writes
// can destroy an input.

#include "compose.h"

#include "judged.h"
#include "reader/judge/verdicts.h"
#include "reader/parse/inputs.h"
#include "reader/render/render_csv.h"
#include "reader/render/render_html.h"
#include "reader/render/render_json.h"
#include "reader/render/render_text.h"
#include "reader/text/visible_text.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

using namespace nt;
using namespace nt::reader;
using ReaderRun = nt::reader::Run; // gtest's Test::Run hides the plain name in a test body

namespace {

struct VisibleCase {
    const char *what;
    QString text;
    QString shown; // line breaks shown; kept, they stay as they are
};

TEST(Safety, ControlsAreShownAsMarks)
{
    const VisibleCase cases[] = {
        {"plain text and letters", QStringLiteral("Jana Nováková שלום\t1"),
         QStringLiteral("Jana Nováková שלום\t1")},
        {"an ESC sequence, BEL, a lone CR", QStringLiteral("a\x1b[2Jb\x07\rc"),
         QStringLiteral("a\\x1b[2Jb\\x07\\x0dc")},
        {"NUL and DEL", QString(QChar(0)) + QStringLiteral("x\x7f"), QStringLiteral("\\x00x\\x7f")},
        {"C1 controls (CSI)", QStringLiteral("\u009b2J\u0085"),
         QStringLiteral("<U+009B>2J<U+0085>")},
        {"bidirectional controls", QStringLiteral("\u202eabc\u202c\u2066\u2069\u200f\u061c"),
         QStringLiteral("<U+202E>abc<U+202C><U+2066><U+2069><U+200F><U+061C>")},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029"),
         QStringLiteral("a<U+2028>b<U+2029>")},
    };
    for (const VisibleCase &c : cases) {
        EXPECT_EQ(visibleText(c.text), c.shown) << c.what;
        EXPECT_EQ(visibleText(c.text, LineBreaks::Keep), c.shown) << c.what;
    }
    EXPECT_EQ(visibleText(QStringLiteral("a\nb")), QStringLiteral("a\\x0ab"));
    EXPECT_EQ(visibleText(QStringLiteral("a\nb"), LineBreaks::Keep), QStringLiteral("a\nb"));
    EXPECT_EQ(htmlField(QStringLiteral("<b>\u202e")),
              QStringLiteral("<bdi>&lt;b&gt;&lt;U+202E&gt;</bdi>"));
}

// Every output made of a run whose file name and fields hold "%N": each as it stands.
TEST(Safety, OutsideTextIsNeverAFormat)
{
    test::RunPlan plan = test::worldRun();
    plan.subscriber = {QStringLiteral("7%1%2"), QStringLiteral("a%3@b.sk"),
                       QStringLiteral("Jana %9 %10"), QStringLiteral("%2 %1")};
    plan.mailFailures = 1;
    QString text = test::composeRun(plan);
    text.replace(QStringLiteral("Couldn't connect to server"), QStringLiteral("fail %1 %2 %3"));
    QList<ReaderRun> runs;
    readReport(
        QStringLiteral("report %2 kopia %5.txt"), test::reportBytes(text), nt::test::judged(),
        [&](ReaderRun &&r) { runs << std::move(r); }, [](const Message &) {});
    ASSERT_EQ(runs.size(), 1);
    const QStringList pieces = {QStringLiteral("report %2 kopia %5.txt"),
                                QStringLiteral("7%1%2"),
                                QStringLiteral("a%3@b.sk"),
                                QStringLiteral("Jana %9 %10"),
                                QStringLiteral("%2 %1"),
                                QStringLiteral("fail %1 %2 %3")};
    const std::pair<const char *, QString> outputs[] = {
        {"text", textSummary(runs[0])},
        {"JSON", QString::fromUtf8(jsonLine(runs[0]))},
        {"CSV", QString::fromUtf8(csvRows(runs[0]))},
        {"HTML", QString::fromUtf8(htmlPage(runs, {}))},
    };
    for (const auto &[name, output] : outputs) {
        for (const QString &piece : pieces) {
            // Text and JSON leave out the failure's text where the CSV has no column.
            if (QLatin1String(name) == "CSV" && piece.startsWith(QStringLiteral("fail")))
                continue;
            EXPECT_TRUE(output.contains(piece)) << name << ": " << piece.toStdString();
        }
    }
}

struct RiskCase {
    const char *what;
    QString output;
    bool refused;
};

TEST(Safety, AnOutputThatWouldDestroyAnInputIsNamed)
{
    test::TempFolder tmp;
    const QByteArray report = test::reportBytes(test::composeRun(test::worldRun()));
    tmp.write(QStringLiteral("TEST_OUTPUT.txt"), report);
    tmp.write(QStringLiteral("other.txt"), report);
    tmp.write(QStringLiteral("copy.txt"),
              QByteArray("\xFF\xFE") +
                  QByteArray(reinterpret_cast<const char *>(QString::fromUtf8(report).utf16()),
                             report.size() * 2));
    tmp.write(QStringLiteral("mail.eml"), "From: a@b\r\nSubject: x\r\n\r\nhello\r\n");
    tmp.write(QStringLiteral("page.html"),
              htmlPage({}, {}) + "<pre>\n" + report + "</pre>"); // quotes a report, is none
    tmp.write(QStringLiteral("notes.txt"), "Dear support,\r\nthe line is slow.\r\n");
    const QString input = tmp.file(QStringLiteral("TEST_OUTPUT.txt"));
    ASSERT_EQ(link(QFile::encodeName(input).constData(),
                   QFile::encodeName(tmp.file(QStringLiteral("hard.html"))).constData()),
              0);
    ASSERT_TRUE(QFile::link(input, tmp.file(QStringLiteral("soft.html"))));
    const RiskCase cases[] = {
        {"the input itself", input, true},
        {"the input by another spelling", tmp.path() + QStringLiteral("/./TEST_OUTPUT.txt"), true},
        {"a hard link to it", tmp.file(QStringLiteral("hard.html")), true},
        {"a symbolic link to it", tmp.file(QStringLiteral("soft.html")), true},
        {"another report", tmp.file(QStringLiteral("other.txt")), true},
        {"a UTF-16 copy of a report", tmp.file(QStringLiteral("copy.txt")), true},
        {"an e-mail", tmp.file(QStringLiteral("mail.eml")), true},
        {"a page written before", tmp.file(QStringLiteral("page.html")), false},
        {"a text that is no report", tmp.file(QStringLiteral("notes.txt")), false},
        {"a new file", tmp.file(QStringLiteral("new.html")), false},
    };
    for (const RiskCase &c : cases)
        EXPECT_EQ(!overwriteRisk(c.output, {input}).isEmpty(), c.refused) << c.what;
    EXPECT_TRUE(overwriteRisk(input, {input}).contains("one of the inputs"));
    EXPECT_TRUE(overwriteRisk(tmp.file(QStringLiteral("other.txt")), {input}).contains("a report"));
    EXPECT_EQ(inputFiles(tmp.path()).size(), 5); // the *.txt and the *.eml
}

} // namespace
