/*
 * Checks that record groups reach the report file intact and that a failed write is reported
 * rather than thrown. The file tests append through a ReportFile in a temporary folder and read
 * the raw bytes back, or point it at places that cannot be written and look at the result, the
 * failure flag and the error text. The encoding tests call the encoder directly, with a named code
 * page or that of the system, and expect characters it cannot hold as visible escapes. The
 * permission test uses POSIX calls and forks when run as root.
 */
#include "run/records.h"
#include "run/report_file.h"

#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace nt {
namespace {

using test::TempFolder;

std::string str(const QByteArray &b)
{
    return b.toStdString();
}

TEST(ReportFile, FirstAppendCreatesTheFile)
{
    TempFolder tmp;
    const QString path = tmp.file("TEST_OUTPUT.txt");
    ReportFile report(path);
    // Constructing the object must not touch the disk; the file appears with the first append.
    ASSERT_FALSE(QFileInfo::exists(path));

    EXPECT_TRUE(report.append("Začiatok\n"));
    EXPECT_FALSE(report.anyFailed());
    EXPECT_EQ(str(tmp.read("TEST_OUTPUT.txt")), "Za\xC4\x8Diatok\r\n");
}

TEST(ReportFile, AppendsNeverTruncate)
{
    TempFolder tmp;
    // Stands for the report of an earlier run, which must still be in front after the new groups
    // are added.
    tmp.write("TEST_OUTPUT.txt", "earlier run\r\n");
    ReportFile report(tmp.file("TEST_OUTPUT.txt"));

    ASSERT_TRUE(report.append("first\n"));
    ASSERT_TRUE(report.append("second\n"));
    // A second writer on the same file (another program start) appends as well.
    ASSERT_TRUE(ReportFile(tmp.file("TEST_OUTPUT.txt")).append("third\n"));
    EXPECT_EQ(str(tmp.read("TEST_OUTPUT.txt")), "earlier run\r\nfirst\r\nsecond\r\nthird\r\n");
}

// Appends into a read-only folder must fail without throwing, and a later group to a
// writable place must still go through. Returns 0 when all of that holds.
int readOnlyFolderScenario(const QString &locked, const QString &open)
{
    const QString path = locked + "/TEST_OUTPUT.txt";
    ReportFile report(path);
    // Each check returns its own number, because in the forked case the exit status is all that
    // the parent gets to see of the failed step.
    if (report.append("header\n"))
        return 1;
    if (!report.anyFailed() || !report.lastError().contains(path))
        return 2;
    // The failed append must not have left an empty file behind.
    if (QFileInfo::exists(path))
        return 3;
    // A second try has to fail in the same quiet way, as a run goes on to write further groups
    // after the first failure.
    if (report.append("next\n"))
        return 4;
    ReportFile other(open + "/TEST_OUTPUT.txt");
    if (!other.append("ok\n"))
        return 5;
    return 0;
}

TEST(ReportFile, ReadOnlyFolderFailsAndTheRunGoesOn)
{
    TempFolder tmp;
    const QString locked = tmp.file("locked");
    const QString open = tmp.file("open");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_TRUE(QDir().mkdir(open));
    const auto rx = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                    QFile::ReadOther | QFile::ExeOther;
    // The outer folder must be open to other users too, or the unprivileged child could not reach
    // the two folders inside it and even the writable case would fail.
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), rx | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(locked, rx));
    // Write permission for everyone is needed because the child does not own this folder.
    ASSERT_TRUE(QFile::setPermissions(open, rx | QFile::WriteOwner | QFile::WriteGroup |
                                                QFile::WriteOther));

    if (geteuid() != 0) {
        EXPECT_EQ(readOnlyFolderScenario(locked, open), 0);
        return;
    }
    // Folder permissions do not bind root: run the scenario as an ordinary user.
    const pid_t child = fork();
    // After a failed fork there is no child to wait for, so the test stops here.
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group has to be changed first: once the user ID is dropped, the process may no
        // longer change its group. Status 100 lies outside the scenario's own numbers and so marks
        // a failed switch.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // Using _exit ends the child without running destructors or exit handlers, so it neither
        // carries on with the test run nor cleans up objects that belong to the parent.
        _exit(readOnlyFolderScenario(locked, open));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal exit. A child ended by a signal, for
    // example after an uncaught exception, fails here.
    ASSERT_TRUE(WIFEXITED(status));
    // A value other than 0 is the number of the step that failed in the scenario.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Names a way to make the report path unwritable. The preparation is a plain function pointer, so
// the lambdas in the table cannot capture anything and get the folder as an argument.
struct PlaceCase {
    const char *name;
    // Prepares the folder and returns the report path to use.
    QString (*prepare)(const TempFolder &);
};

void PrintTo(const PlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnwritablePlace : public testing::TestWithParam<PlaceCase> {};

// Permissions play no part in these places, so the rows fail for root as well and need no child
// process.
TEST_P(UnwritablePlace, AppendReturnsFalseWithPathAndReason)
{
    TempFolder tmp;
    const QString path = GetParam().prepare(tmp);
    ReportFile report(path);

    EXPECT_FALSE(report.append("Celkový čas trvania testu: 0:00:01\n"));
    EXPECT_TRUE(report.anyFailed());
    const QString error = report.lastError();
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // The message must hold more than the path. The margin of ten characters asks for a reason
    // without fixing its wording, which depends on the system.
    EXPECT_GT(error.size(), path.size() + 10) << error.toStdString();

    // The writer stays usable: the next group to a writable file goes through.
    ReportFile other(tmp.file("elsewhere.txt"));
    EXPECT_TRUE(other.append("ok\n"));
    EXPECT_EQ(str(tmp.read("elsewhere.txt")), "ok\r\n");
}

// The first three places cannot be opened as a file for writing. The device in the last row can be
// opened but refuses the data, so append must also notice errors that come up while writing or
// flushing.
INSTANTIATE_TEST_SUITE_P(
    Places, UnwritablePlace,
    testing::Values(PlaceCase{"FolderInPlaceOfTheFile",
                              [](const TempFolder &t) {
                                  QDir().mkdir(t.file("TEST_OUTPUT.txt"));
                                  return t.file("TEST_OUTPUT.txt");
                              }},
                    PlaceCase{
                        "MissingFolder",
                        [](const TempFolder &t) { return t.file("missing/TEST_OUTPUT.txt"); }},
                    PlaceCase{"FileInPlaceOfTheFolder",
                              [](const TempFolder &t) {
                                  // A regular file takes the name of the parent folder, so the
                                  // path below it cannot exist.
                                  t.write("work", "x");
                                  return t.file("work/TEST_OUTPUT.txt");
                              }},
                    // A device that refuses every write, like a full disk.
                    PlaceCase{"FullDisk", [](const TempFolder &) { return QString("/dev/full"); }}),
    [](const testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });

// Reading must not turn CR LF back into line feeds: the result is compared with the encoder's
// output and not with the group's text.
TEST(ReportFile, ReadAllGivesTheRawBytes)
{
    TempFolder tmp;
    ReportFile report(tmp.file("TEST_OUTPUT.txt"));
    ASSERT_TRUE(report.append(records::totalTime("0:00:05")));

    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReportFile::readAll(report.path(), &bytes, &error)) << error.toStdString();
    EXPECT_EQ(bytes, encodeForReport(records::totalTime("0:00:05")));

    // A missing file gives false and a message with its path. What the byte buffer holds after
    // that is left unchecked.
    EXPECT_FALSE(ReportFile::readAll(tmp.file("absent.txt"), &bytes, &error));
    EXPECT_TRUE(error.contains(tmp.file("absent.txt"))) << error.toStdString();
}

// Builds a text from single UTF-16 units, which allows half a surrogate pair to stand alone. Text
// decoded from valid UTF-8 could not contain one.
QString withUnits(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

// One text, the code page to encode it for and the exact bytes expected.
struct EncodeCase {
    const char *name;
    const char *codePage; // nullptr: the system code page
    QString text;
    std::string expected;
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Encoding : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, KeepsWhatFitsAndEscapesTheRest)
{
    const EncodeCase &c = GetParam();
    // A null code page selects the one-argument form, so both ways of calling the encoder share
    // this body.
    const QByteArray bytes =
        c.codePage ? encodeForReport(c.text, c.codePage) : encodeForReport(c.text);
    EXPECT_EQ(str(bytes), c.expected);
}

// A character the code page lacks becomes <U+...> with at least four hex digits, and those around
// it keep their normal bytes. A full surrogate pair counts as one character and gives the single
// escape <U+1F600>. Half a pair is escaped by its own value even in UTF-8, wherever it stands, and
// must not swallow the letter or line break after it. The rows for the system code page expect
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, Encoding,
    testing::Values(
        EncodeCase{"Latin1SlovakLetters", "ISO-8859-1", "Číslo: č é\n",
                   "<U+010C>\xEDslo: <U+010D> \xE9\r\n"},
        EncodeCase{"Cp1250HoldsSlovak", "windows-1250", "Číslo: čšžťľ€\n",
                   "\xC8\xEDslo: \xE8\x9A\x9E\x9D\xBE\x80\r\n"},
        EncodeCase{"Cp1250EscapesOtherScripts", "windows-1250", "Ján Αθήνα 山\n",
                   "J\xE1n <U+0391><U+03B8><U+03AE><U+03BD><U+03B1> <U+5C71>\r\n"},
        EncodeCase{"Cp1250AstralCharacter", "windows-1250", QString::fromUtf8("a\xF0\x9F\x98\x80z"),
                   "a<U+1F600>z"},
        EncodeCase{"Cp1250LoneSurrogate", "windows-1250", withUnits({u'č', 0xD800, u'x'}),
                   "\xE8<U+D800>x"},
        EncodeCase{"SystemKeepsEverythingValid", nullptr,
                   QString::fromUtf8("Ján Αθήνα \xF0\x9F\x98\x80\n"),
                   "J\xC3\xA1n \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xF0\x9F\x98\x80\r\n"},
        EncodeCase{"SystemLoneHighSurrogate", nullptr, withUnits({u'a', 0xD83D, u'b'}),
                   "a<U+D83D>b"},
        EncodeCase{"SystemTrailingHighSurrogate", nullptr, withUnits({u'č', 0xD83D}),
                   "\xC4\x8D<U+D83D>"},
        EncodeCase{"SystemLoneLowSurrogate", nullptr, withUnits({0xDC00, u'\n'}), "<U+DC00>\r\n"},
        EncodeCase{"EmptyText", nullptr, QString(), ""}),
    [](const testing::TestParamInfo<EncodeCase> &info) { return std::string(info.param.name); });

TEST(Encoding, CapturedOutputGetsWindowsLineEnds)
{
    // The runner hands over plain line breaks, empty lines included.
    const QString out = "Interface Statistics\n\n                  Received  Sent\nBytes  10  20\n";
    // The two line feeds in a row must become two CR LF pairs, so the empty line stays. The last
    // pair is the break that the command group adds after the output.
    EXPECT_EQ(str(encodeForReport(records::command(out))),
              std::string(63, '=') +
                  "\r\nInterface Statistics\r\n\r\n                  Received  Sent\r\n"
                  "Bytes  10  20\r\n\r\n");
}

TEST(ReportFile, EscapesReachTheFileAndTheRestIsKept)
{
    TempFolder tmp;
    ReportFile report(tmp.file("TEST_OUTPUT.txt"));
    // The ID ends in a lone low surrogate, which no encoding can represent.
    const Subscriber s{withUnits({u'7', 0xDFFF}), "a@b.sk", "Ľuboš", ""};
    // Replacing a character by its escape does not count as a failure, so append still returns
    // true.
    ASSERT_TRUE(report.append(records::runHeader(s, "2026-12-16 09:05:03")));
    const std::string bytes = str(tmp.read("TEST_OUTPUT.txt"));
    // Looks only for the two fields in question, so this test does not depend on the rest of the
    // header's layout.
    EXPECT_NE(bytes.find("ID: 7<U+DFFF>\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Meno a priezvisko: \xC4\xBD"
                         "ubo\xC5\xA1; "),
              std::string::npos)
        << bytes;
}

} // namespace
} // namespace nt
