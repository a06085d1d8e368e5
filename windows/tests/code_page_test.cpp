// The code pages of a Slovak Windows (run under Wine with a Slovak locale: ANSI 1250,
// OEM 852): console output is read in the code page it was written in, and the
// report file is written in the ANSI one with
// "<U+XXXX>" for what it cannot hold (never a look-alike) and CR LF line ends.
#include "probes/process_runner.h"
#include "run/records.h"
#include "run/report_file.h"

#include "support/temp_folder.h"
#include "wine_test_support.h"

#include <gtest/gtest.h>

#include <QDir>

#include <ostream>
#include <string>

#include <windows.h>

namespace nt {
namespace {

class SlovakCodePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 1250u) << "needs the code page of a Slovak locale (LANG=sk_SK.UTF-8)";
    }
};

std::string str(const QByteArray &b)
{
    return b.toStdString();
}

QString withUnits(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

// Console programs (tracert, netstat, netsh, ipconfig, route, PowerShell) write to a pipe
// in their console's output code page, the OEM one (852 here), not the ANSI one: their
// letters are read in it. A Cygwin program (iperf3.exe) writes UTF-8.
struct ConsoleCase {
    const char *name;
    const char *arguments; // nt_child's
    Command::Output output;
};

void PrintTo(const ConsoleCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConsoleOutput : public SlovakCodePage, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(ConsoleOutput, IsReadInTheCodePageItWasWrittenIn)
{
    ASSERT_EQ(GetOEMCP(), 852u) << "needs the OEM code page of a Slovak locale";
    ProcessRunner runner;
    Command c = Command::shell(test::quoted(test::childProgram()) + QLatin1Char(' ') +
                               QString::fromLatin1(GetParam().arguments));
    c.output = GetParam().output;
    const CommandResult r = runner.run(c);
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Číslo: čšžťľ Ľuboš")) << r.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleOutput,
    ::testing::Values(
        // Text the child turns into its console's code page itself, as the tools do.
        ConsoleCase{"InItsConsolesCodePage",
                    "console C48CC3AD736C6F3A20C48DC5A1C5BEC5A5C4BE20C4BD75626FC5A1",
                    Command::Output::Console},
        // The bytes tracert writes on a Slovak PC, which as 1250 would read "¬ˇslo: źç§ś".
        ConsoleCase{"Cp852Bytes", "bytes ACA1736C6F3A209FE7A79C96209575626FE7",
                    Command::Output::Console},
        ConsoleCase{"CygwinUtf8", "bytes C48CC3AD736C6F3A20C48DC5A1C5BEC5A5C4BE20C4BD75626FC5A10A",
                    Command::Output::Utf8}),
    [](const ::testing::TestParamInfo<ConsoleCase> &info) { return std::string(info.param.name); });

TEST_F(SlovakCodePage, TheInterpretersOwnOutputIsReadInItsConsolesCodePage)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(Command::shell(QStringLiteral("echo Ľuboš čšž")));
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Ľuboš čšž\n"));
}

TEST_F(SlovakCodePage, LineEndsOfEveryFormBecomeOne)
{
    ProcessRunner runner;
    Command c = Command::shell(test::quoted(test::childProgram()) + QStringLiteral(" crlf"));
    for (const Command::Output output : {Command::Output::Console, Command::Output::Utf8}) {
        c.output = output;
        const CommandResult r = runner.run(c);
        EXPECT_EQ(r.out, QStringLiteral("a\nb\nc"));
        EXPECT_EQ(r.err, QStringLiteral("x\n\ny\n"));
    }
}

struct EncodeCase {
    const char *name;
    QString text;
    std::string expected;
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportEncoding : public SlovakCodePage, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(ReportEncoding, KeepsWhatFitsAndEscapesTheRest)
{
    EXPECT_EQ(str(encodeForReport(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportEncoding,
    ::testing::Values(
        EncodeCase{"SlovakLetters", QStringLiteral("Číslo: čšžťľ€ Ľuboš\n"),
                   "\xC8\xEDslo: \xE8\x9A\x9E\x9D\xBE\x80 \xBCubo\x9A\r\n"},
        EncodeCase{"OtherScripts", QStringLiteral("Ján Αθήνα 山\n"),
                   "J\xE1n <U+0391><U+03B8><U+03AE><U+03BD><U+03B1> <U+5C71>\r\n"},
        // Windows would write look-alikes for these ("a", "8", "O") if allowed to.
        EncodeCase{"NoLookAlikes", QStringLiteral("ā∞Ø ö\n"), "<U+0101><U+221E><U+00D8> \xF6\r\n"},
        EncodeCase{"AstralCharacter", QString::fromUtf8("a\xF0\x9F\x98\x80z"), "a<U+1F600>z"},
        EncodeCase{"LoneSurrogate", withUnits({u'č', 0xD800, u'x'}), "\xE8<U+D800>x"},
        EncodeCase{"TrailingHighSurrogate", withUnits({u'č', 0xD83D}), "\xE8<U+D83D>"},
        EncodeCase{"LoneLowSurrogate", withUnits({0xDC00, u'\n'}), "<U+DC00>\r\n"},
        EncodeCase{"LineEnds", QStringLiteral("a\n\nb\n"), "a\r\n\r\nb\r\n"},
        EncodeCase{"EmptyText", QString(), ""}),
    [](const ::testing::TestParamInfo<EncodeCase> &info) { return std::string(info.param.name); });

TEST_F(SlovakCodePage, ReportFileGetsTheBytes)
{
    test::TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("TEST_OUTPUT.txt"));
    ReportFile report(path);
    const Subscriber s{withUnits({u'7', 0x0663}), QStringLiteral("ľ@b.sk"), QStringLiteral("Ľuboš"),
                       QString()};
    ASSERT_TRUE(report.append(records::runHeader(s, QStringLiteral("2026-12-16 09:05:03"))));
    ASSERT_TRUE(report.append(records::totalTime(QStringLiteral("0:01:38.500000"))));
    const std::string bytes = str(tmp.read(QStringLiteral("TEST_OUTPUT.txt")));
    EXPECT_EQ(bytes.substr(0, 6), "\r\n\r\n\r\n");
    EXPECT_NE(bytes.find("ID: 7<U+0663>\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Email: \xBE@b.sk; Meno a priezvisko: \xBCubo\x9A; \xC8\xEDslo: \r\n"),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("Celkov\xFD \xE8"
                         "as trvania testu: 0:01:38.500000\r\n"),
              std::string::npos)
        << bytes;
    for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
        ASSERT_EQ(bytes[i - 1], '\r') << "at byte " << i;
}

TEST_F(SlovakCodePage, UnwritablePlacesFailWithPathAndReason)
{
    test::TempFolder tmp;
    QDir().mkdir(tmp.file(QStringLiteral("TEST_OUTPUT.txt")));
    for (const QString &path : {tmp.file(QStringLiteral("TEST_OUTPUT.txt")),
                                tmp.file(QStringLiteral("missing/TEST_OUTPUT.txt"))}) {
        ReportFile report(path);
        EXPECT_FALSE(report.append(QStringLiteral("Celkový čas\n")));
        EXPECT_TRUE(report.lastError().contains(path)) << report.lastError().toStdString();
    }
    ReportFile other(tmp.file(QStringLiteral("elsewhere.txt")));
    EXPECT_TRUE(other.append(QStringLiteral("ok\n")));
}

} // namespace
} // namespace nt
