// The command runner on Windows (run under Wine here): lines through cmd.exe as
// ComSpec names it, programs started directly with a joined argument list, both
// streams, exit statuses, and stopping a whole tree of processes.
#include "probes/process_runner.h"
#include "probes/windows_cmdline.h"

#include "support/temp_folder.h"
#include "wine_test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <future>
#include <thread>

#include <windows.h>

namespace nt {
namespace {

using Status = CommandResult::Status;
using namespace std::chrono_literals;
using test::childProgram;
using test::quoted;

// Seen by the children: cmd.exe expands it in a line.
const bool kVariableSet = qputenv("NT_RUNNER_TEST", "x y");

struct ExitCase {
    const char *line;
    Status status;
    int exitCode;
    const char *description;
};

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << c.line;
}

class ShellExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ShellExit, StatusAndDescriptionFollowTheExitStatus)
{
    ProcessRunner runner;
    const ExitCase &c = GetParam();
    const CommandResult r = runner.run(Command::shell(QString::fromUtf8(c.line)));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.description, QString::fromUtf8(c.description));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellExit,
    ::testing::Values(ExitCase{"exit 0", Status::Success, 0, ""},
                      ExitCase{"exit /b 3", Status::NonZeroExit, 3,
                               "Command 'exit /b 3' returned non-zero exit status 3."},
                      ExitCase{"exit 255", Status::NonZeroExit, 255,
                               "Command 'exit 255' returned non-zero exit status 255."},
                      // Windows exit statuses are unsigned.
                      ExitCase{"exit -1", Status::NonZeroExit, -1,
                               "Command 'exit -1' returned non-zero exit status 4294967295."},
                      // An exception code as exit status: Windows' sign of a crash.
                      ExitCase{"exit -1073741819", Status::NonZeroExit, -1073741819,
                               "Command 'exit -1073741819' crashed with exit status 0xC0000005."},
                      // cmd.exe reports a program it cannot find with 9009.
                      ExitCase{
                          "nt-no-such-program-here", Status::NonZeroExit, 9009,
                          "Command 'nt-no-such-program-here' returned non-zero exit status 9009."},
                      // A line holding placeholders of its own is quoted as it is.
                      ExitCase{"exit 4 %1 %2", Status::NonZeroExit, 4,
                               "Command 'exit 4 %1 %2' returned non-zero exit status 4."}));

TEST(WindowsRunner, StandardOutputAndErrorApart)
{
    ProcessRunner runner;
    CommandResult r = runner.run(Command::shell(QStringLiteral("echo out& >&2 echo err")));
    EXPECT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("out\n"));
    EXPECT_EQ(r.err, QStringLiteral("err\n"));

    r = runner.run(Command::shell(
        QStringLiteral("echo one& >&2 echo bad& echo two& >&2 echo worse& exit /b 2")));
    EXPECT_EQ(r.status, Status::NonZeroExit);
    EXPECT_EQ(r.out, QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(r.err, QStringLiteral("bad\nworse\n"));
}

struct LineCase {
    const char *what;
    QString line;
    QString out;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.what;
}

class CmdLine : public ::testing::TestWithParam<LineCase> {};

// The line reaches cmd.exe as written: "/s" takes off only the quotes the runner
// put around it, so a line that begins with a quoted program keeps its quotes.
TEST_P(CmdLine, RunsAsWritten)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(Command::shell(GetParam().line));
    ASSERT_TRUE(r.ok()) << r.description.toStdString() << "\n" << r.err.toStdString();
    EXPECT_EQ(r.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CmdLine,
    ::testing::Values(
        LineCase{"escaped ampersand", QStringLiteral("echo a^&b"), QStringLiteral("a&b\n")},
        LineCase{"quoted ampersand", QStringLiteral("echo \"x & y\""),
                 QStringLiteral("\"x & y\"\n")},
        LineCase{"escaped pipe and angles", QStringLiteral("echo a^|b^<c^>d"),
                 QStringLiteral("a|b<c>d\n")},
        LineCase{"two commands", QStringLiteral("echo one& echo two"),
                 QStringLiteral("one\ntwo\n")},
        LineCase{"quoted program with quoted arguments",
                 quoted(childProgram()) + QStringLiteral(" args \"a b\" c^&d \"e&f\""),
                 QStringLiteral("a b\nc&d\ne&f\n")},
        LineCase{"pipe between two programs",
                 quoted(childProgram()) + QStringLiteral(" args one two | ") +
                     quoted(childProgram()) + QStringLiteral(" cat"),
                 QStringLiteral("one\ntwo\n")},
        LineCase{"environment variable", QStringLiteral("echo [%NT_RUNNER_TEST%]"),
                 QStringLiteral("[x y]\n")}),
    [](const ::testing::TestParamInfo<LineCase> &info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Fping is started directly, with its list joined by the rules the C runtime splits
// by; the program must get back exactly the list.
TEST(WindowsRunner, DirectProgramGetsTheJoinedListBack)
{
    test::TempFolder folder;
    const QString program = test::childCopyIn(folder.file(QStringLiteral("nt dir")));
    const QStringList items = {QStringLiteral("a b"),      QString(),
                               QStringLiteral("x\"y"),     QStringLiteral("C:\\my dir\\"),
                               QStringLiteral("a\\\\\"b"), QStringLiteral("tail")};
    Command c;
    c.program = program;
    c.nativeArguments = joinWindowsArguments(QStringList{QStringLiteral("args")} + items);
    c.line = QDir::toNativeSeparators(program) + QLatin1Char(' ') + c.nativeArguments;
    ProcessRunner runner;
    const CommandResult r = runner.run(c);
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, items.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST(WindowsRunner, DirectProgramThatIsMissingFailsToStart)
{
    Command c;
    c.line = QStringLiteral("C:\\nt\\missing\\Fping.exe 127.0.0.1");
    c.program = QStringLiteral("C:\\nt\\missing\\Fping.exe");
    c.nativeArguments = QStringLiteral("127.0.0.1");
    ProcessRunner runner;
    const CommandResult r = runner.run(c);
    EXPECT_EQ(r.status, Status::FailedToStart);
    EXPECT_TRUE(r.description.startsWith(
        QStringLiteral("Command 'C:\\nt\\missing\\Fping.exe 127.0.0.1' could not be started: ")))
        << r.description.toStdString();
}

TEST(WindowsRunner, EveryCarriageReturnBecomesOneLineBreak)
{
    ProcessRunner runner;
    const CommandResult r =
        runner.run(Command::shell(quoted(childProgram()) + QStringLiteral(" crlf")));
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("a\nb\nc"));
    EXPECT_EQ(r.err, QStringLiteral("x\n\ny\n"));
}

TEST(WindowsRunner, SeveralMegabytesOnBothStreamsAtOnce)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(
        Command::shell(quoted(childProgram()) + QStringLiteral(" flood 6000000 5000000")));
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out.size(), 6000000);
    EXPECT_EQ(r.err.size(), 5000000);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("aaaaaaaaa\n")));
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("bbbbbbbbb\n")));
}

TEST(WindowsRunner, ChildSeesTheEndOfItsInputAtOnce)
{
    ProcessRunner runner;
    const CommandResult r =
        runner.run(Command::shell(quoted(childProgram()) + QStringLiteral(" cat& echo done")));
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("done\n"));
}

TEST(WindowsRunner, PathFrontFoldersComeFirst)
{
    ProcessRunner runner;
    Command c = Command::shell(QStringLiteral("echo %PATH%"));
    c.pathFront = {QStringLiteral("C:/nt one"), QString(), QStringLiteral("C:\\nt-two")};
    const CommandResult r = runner.run(c);
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("C:\\nt one;C:\\nt-two;"))) << r.out.toStdString();
}

TEST(WindowsRunner, OutputIsDecodedInTheConsolesCodePage)
{
    // Every byte from 0x80 up, as the code page of the child's hidden console (the OEM
    // one) reads it.
    QByteArray bytes;
    QString hex;
    for (int b = 0x80; b <= 0xFF; ++b) {
        bytes += static_cast<char>(b);
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    ProcessRunner runner;
    const CommandResult r =
        runner.run(Command::shell(quoted(childProgram()) + QStringLiteral(" bytes ") + hex));
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, test::fromCodePage(bytes, CP_OEMCP));
    EXPECT_EQ(r.out.size(), 128);
}

// A process that has ended, or no longer exists, runs no more.
bool processEnds(DWORD pid, DWORD waitMs)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h)
        return true;
    const bool ended = WaitForSingleObject(h, waitMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

TEST(WindowsRunner, StopEndsTheCommandAndEveryProcessBelowIt)
{
    test::TempFolder folder;
    const QString pidFile = QDir::toNativeSeparators(folder.file(QStringLiteral("pid")));
    // cmd.exe starts the child, which starts a sleeper of its own: two levels below.
    const Command c =
        Command::shell(quoted(childProgram()) + QStringLiteral(" spawn ") + quoted(pidFile));
    ProcessRunner runner;
    auto running = std::async(std::launch::async, [&] { return runner.run(c); });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!QFile::exists(pidFile) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(QFile::exists(pidFile));
    const DWORD sleeper = folder.read(QStringLiteral("pid")).trimmed().toULong();
    ASSERT_GT(sleeper, 0u);
    ASSERT_FALSE(processEnds(sleeper, 0)) << "the sleeper ended by itself";

    const auto stoppedAt = std::chrono::steady_clock::now();
    runner.stop();
    ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 2s);
    EXPECT_THROW(running.get(), RunStopped);
    EXPECT_TRUE(processEnds(sleeper, 2000)) << "the sleeper outlived the stop";
}

TEST(WindowsRunner, RunAfterStopThrowsWithoutStarting)
{
    test::TempFolder folder;
    ProcessRunner runner;
    runner.stop();
    const QString marker = QDir::toNativeSeparators(folder.file(QStringLiteral("ran")));
    EXPECT_THROW(runner.run(Command::shell(QStringLiteral("echo x> ") + quoted(marker))),
                 RunStopped);
    EXPECT_FALSE(QFile::exists(marker));
}

// ---- A second child beside the first ------------------------------------------------

// nt_child.exe as Fping: COUNT echoes 50 ms apart.
Command fpingChild(int count)
{
    Command c;
    c.program = childProgram();
    c.nativeArguments = QStringLiteral("127.0.0.1 -t 50 -n %1 -w 1000 -s 1000").arg(count);
    c.line = quoted(c.program) + u' ' + c.nativeArguments;
    return c;
}

Command workChild(int ms)
{
    Command c;
    c.program = childProgram();
    c.nativeArguments = QStringLiteral("work %1").arg(ms);
    c.line = quoted(c.program) + u' ' + c.nativeArguments;
    return c;
}

// The stand-ins note their pids in a folder of the test's own.
struct BesideFixture : ::testing::Test {
    test::TempFolder pids;
    void SetUp() override
    {
        qputenv("NT_CHILD_PIDS", QDir::toNativeSeparators(pids.path()).toLocal8Bit());
    }
    void TearDown() override { qunsetenv("NT_CHILD_PIDS"); }
    QList<DWORD> started() const
    {
        QList<DWORD> out;
        for (const QString &name : QDir(pids.path()).entryList(QDir::Files))
            out << name.toULong();
        return out;
    }
};

using WindowsBeside = BesideFixture;

TEST_F(WindowsBeside, ASecondChildEndingFirstGivesItsWholeOutput)
{
    ProcessRunner runner;
    const BesideResults r = runner.runBeside(workChild(1500), fpingChild(4), 200ms);
    EXPECT_TRUE(r.command.ok()) << r.command.description.toStdString();
    EXPECT_TRUE(r.command.out.endsWith(QStringLiteral("iperf Done.\n")));
    ASSERT_TRUE(r.beside.ok()) << r.beside.description.toStdString();
    EXPECT_EQ(r.beside.out.count(QStringLiteral("Reply[")), 4);
    EXPECT_TRUE(r.beside.out.contains(QStringLiteral("Packets: Sent = 4, Received = 4")));
}

TEST_F(WindowsBeside, ASecondChildStillRunningIsEndedWithTheFirst)
{
    ProcessRunner runner;
    const auto begin = std::chrono::steady_clock::now();
    const BesideResults r = runner.runBeside(workChild(1000), fpingChild(1000), 100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_TRUE(r.command.ok());
    EXPECT_EQ(r.beside.status, Status::EndedWithCommand);
    EXPECT_TRUE(r.beside.out.startsWith(QStringLiteral("Pinging 127.0.0.1")))
        << r.beside.out.toStdString();
    ASSERT_EQ(started().size(), 2);
    for (const DWORD pid : started())
        EXPECT_TRUE(processEnds(pid, 2000)) << pid;
}

TEST_F(WindowsBeside, AFirstChildEndingAtOnceLeavesTheSecondUnstarted)
{
    ProcessRunner runner;
    const BesideResults r =
        runner.runBeside(Command::shell(QStringLiteral("exit /b 1")), fpingChild(3), 3s);
    EXPECT_EQ(r.command.status, Status::NonZeroExit);
    EXPECT_EQ(r.beside.status, Status::NotStarted);
    EXPECT_TRUE(started().isEmpty());
}

TEST_F(WindowsBeside, StopEndsBothChildren)
{
    ProcessRunner runner;
    auto running = std::async(std::launch::async, [&] {
        return runner.runBeside(workChild(30000), fpingChild(1000), 0ms);
    });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (started().size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(started().size(), 2);
    const auto stoppedAt = std::chrono::steady_clock::now();
    runner.stop();
    ASSERT_EQ(running.wait_for(3s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 2s);
    EXPECT_THROW(running.get(), RunStopped);
    for (const DWORD pid : started())
        EXPECT_TRUE(processEnds(pid, 2000)) << pid;
}

} // namespace
} // namespace nt
