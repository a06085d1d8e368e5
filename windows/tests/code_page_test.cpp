// The ANSI code page on Windows (run under Wine with a Slovak locale, code page
// 1250): command output is read in it, and the report file is written in it with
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

TEST_F(SlovakCodePage, CommandOutputIsReadInIt)
{
    // "Číslo: čšžťľ€", CR LF, "Ľuboš", CR, as code page 1250 bytes.
    ProcessRunner runner;
    const CommandResult r = runner.run(
        Command::shell(test::quoted(test::childProgram()) +
                       QStringLiteral(" bytes C8ED736C6F3A20E89A9E9DBE800D0ABC75626F9A0D")));
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Číslo: čšžťľ€\nĽuboš\n"));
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
