// The verdict catalogue: whole in itself, the same as the table of
// docs/support-tool.md, and the only kinds and severities the rules give.

#include "judged.h"
#include "read_back.h"
#include "reader/judge/verdict_codes.h"
#include "reader/parse/inputs.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace nt::reader;
using nt::test::ReaderRun;

namespace {

QString sourcePath(const char *path)
{
    return QStringLiteral(NT_TEST_SOURCE_DIR "/") + QLatin1String(path);
}

QString severitiesText(Severities s)
{
    switch (s) {
    case Severities::Fault:
        return QStringLiteral("fault");
    case Severities::Info:
        return QStringLiteral("info");
    case Severities::FaultOrInfo:
        return QStringLiteral("fault or info");
    }
    return QString();
}

TEST(Catalogue, EveryKindOnceInTheOrderOfItsCode)
{
    QSet<QString> codes;
    int k = 0;
    for (const VerdictKind &kind : verdictKinds()) {
        SCOPED_TRACE(kind.code.toStdString());
        EXPECT_EQ(int(kind.id), k++);
        EXPECT_EQ(&verdictKind(kind.id), &kind);
        EXPECT_EQ(findVerdictKind(kind.code), &kind);
        EXPECT_FALSE(codes.contains(kind.code));
        codes.insert(kind.code);
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[a-z]+(_[a-z]+)*$")).match(kind.code).hasMatch());
        // Only faults are weighed; a kind that can be one weighs something, unless it
        // restates the faults of others.
        EXPECT_EQ(kind.fleetWeight > 0, allows(kind.severities, Severity::Fault) && !kind.restates);
        // Each figure of its help is used, and no placeholder is left unfilled.
        const QString help = QString::fromUtf8(kind.help);
        const qsizetype figures = kind.helpFigures().size();
        for (qsizetype f = 1; f <= 9; ++f)
            EXPECT_EQ(help.contains(QStringLiteral("%") + QString::number(f)), f <= figures) << f;
    }
    EXPECT_EQ(k, int(VerdictCode::WhereItBreaks) + 1);
    EXPECT_EQ(findVerdictKind(u"no_such_verdict"), nullptr);
}

// Each row of the verdict table: its code, severity and fleet weight ("–": none).
TEST(Catalogue, DocsTableIsTheCatalogue)
{
    QFile f(sourcePath("docs/support-tool.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(f.readAll());
    const qsizetype from = page.indexOf(QStringLiteral("\n## Verdicts and their thresholds\n"));
    ASSERT_GE(from, 0);
    const qsizetype to = page.indexOf(QStringLiteral("\n## "), from + 1);
    const QStringList lines = page.mid(from, to - from).split(u'\n');
    const QRegularExpression row(
        QStringLiteral("^\\| `([a-z_]+)` \\| ([a-z ]+) \\| ([0-9]+|–) \\|"));
    QStringList rows;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            rows << m.captured(1) + u'/' + m.captured(2) + u'/' + m.captured(3);
        else
            EXPECT_FALSE(line.startsWith(QStringLiteral("| `"))) << line.left(80).toStdString();
    }
    QStringList expected;
    for (const VerdictKind &kind : verdictKinds())
        expected << kind.code + u'/' + severitiesText(kind.severities) + u'/' +
                        (kind.fleetWeight > 0 ? QString::number(kind.fleetWeight)
                                              : QStringLiteral("–"));
    EXPECT_EQ(rows.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST(Catalogue, HelpGivesEveryKindInItsOrder)
{
    const QString help = verdictHelp();
    qsizetype at = 0;
    for (const VerdictKind &kind : verdictKinds()) {
        const qsizetype here = help.indexOf(QStringLiteral("  ") + kind.code + u' ', at);
        EXPECT_GE(here, at) << kind.code.toStdString();
        at = std::max(at, here);
    }
    EXPECT_FALSE(help.contains(QRegularExpression(QStringLiteral("%[0-9]"))));
}

// The reports the program wrote in the lab and the sandbox, and the fuzzers' reports:
// every verdict made of them is of a kind of the catalogue, with a severity it allows.
TEST(Catalogue, RulesGiveOnlyItsKindsAndSeverities)
{
    QSet<QString> seen;
    int verdicts = 0;
    const QStringList inputs = inputFiles(sourcePath("tests/reader/fixtures")) +
                               inputFiles(sourcePath("tests/fuzz/corpus/report"));
    for (const QString &input : inputs) {
        readInputFile(
            input, nt::test::judged(),
            [&](ReaderRun &&run) {
                nt::test::expectCatalogued(run);
                for (const Verdict &v : run.verdicts)
                    seen.insert(v.code);
                verdicts += int(run.verdicts.size());
            },
            [](const Message &) {});
    }
    EXPECT_GT(verdicts, 0);
    EXPECT_GE(seen.size(), 4);
}

} // namespace
