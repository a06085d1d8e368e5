/*
 * Runs real shell lines and programs through ProcessRunner and checks status, exit code,
 * description and both output streams. run() blocks until the command ends, so the tests of stop()
 * start it on another thread and expect RunStopped from the future. runBeside() adds a second
 * child that starts after a delay and never outlives the first. Tests that must see processes die
 * let the shell write process ids to a temporary name and then move the file into place, so a file
 * that exists is complete.
 */
#include "probes/process_runner.h"

#include "support/processes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <future>
#include <thread>

namespace nt {
namespace {

using Status = CommandResult::Status;
using namespace std::chrono_literals;

using test::processIsGone;
using test::waitFor;

// One shell line with the result it must give. The description is compared in full and is empty on
// success.
struct ExitCase {
    const char *line;
    Status status;
    // The exit status, or the negated signal number when a signal ended the shell: kill -9 gives
    // -9.
    int exitCode;
    const char *description;
};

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

// $$ is the shell's own process id, so the signal hits the very process the runner started. The #
// turns the placeholders into a shell comment, so they matter only for the description, where
// filling in the code after the line must not replace a %1 that the line brought along.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellExit,
    ::testing::Values(ExitCase{"exit 0", Status::Success, 0, ""},
                      ExitCase{"exit 1", Status::NonZeroExit, 1,
                               "Command 'exit 1' returned non-zero exit status 1."},
                      ExitCase{"exit 255", Status::NonZeroExit, 255,
                               "Command 'exit 255' returned non-zero exit status 255."},
                      // The shell reports a program it cannot find with 127.
                      ExitCase{
                          "nt-no-such-program-here", Status::NonZeroExit, 127,
                          "Command 'nt-no-such-program-here' returned non-zero exit status 127."},
                      ExitCase{"kill -9 $$", Status::NonZeroExit, -9,
                               "Command 'kill -9 $$' was terminated by signal 9."},
                      // A line holding placeholders of its own is quoted as it is.
                      ExitCase{"exit 4 # %1 %2", Status::NonZeroExit, 4,
                               "Command 'exit 4 # %1 %2' returned non-zero exit status 4."},
                      ExitCase{"kill -15 $$ # %1 %2", Status::NonZeroExit, -15,
                               "Command 'kill -15 $$ # %1 %2' was terminated by signal 15."}));

// Text on standard error alone does not make a run fail; the exit status decides.
TEST(ProcessRunner, SuccessCarriesStandardOutputOnly)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(Command::shell(QStringLiteral("echo out; echo err >&2")));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out, QStringLiteral("out\n"));
    EXPECT_EQ(r.err, QStringLiteral("err\n"));
    EXPECT_TRUE(r.description.isEmpty());
}

// The order is kept within each stream, but how the two were interleaved is not recorded.
TEST(ProcessRunner, FailureCarriesBothStreamsSeparately)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(
        Command::shell(QStringLiteral("echo one; echo bad >&2; echo two; echo worse >&2; exit 2")));
    EXPECT_EQ(r.status, Status::NonZeroExit);
    EXPECT_EQ(r.out, QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(r.err, QStringLiteral("bad\nworse\n"));
}

// A \r\n pair counts as one break and a lone \r as one too. So x\r\r\ny\r becomes x, two breaks, y
// and one break. The raw string leaves the backslashes for printf to interpret.
TEST(ProcessRunner, EveryCarriageReturnBecomesOneLineBreak)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(
        Command::shell(QStringLiteral(R"(printf 'a\r\nb\rc'; printf 'x\r\r\ny\r' >&2)")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, QStringLiteral("a\nb\nc"));
    EXPECT_EQ(r.err, QStringLiteral("x\n\ny\n"));
}

// The octal bytes 377 and 376 can never occur in UTF-8, and each turns into one replacement
// character. The pair 303 275 is valid and gives ý. The exit status still comes through.
TEST(ProcessRunner, BytesThatAreNoTextDoNotStopTheRun)
{
    ProcessRunner runner;
    const CommandResult r =
        runner.run(Command::shell(QStringLiteral(R"(printf 'ok\377\376x\303\275'; exit 3)")));
    EXPECT_EQ(r.status, Status::NonZeroExit);
    EXPECT_EQ(r.out, QStringLiteral("ok\uFFFD\uFFFDxý"));
}

// The amounts are far beyond what a pipe buffers. The final wait keeps the shell alive until the
// writer in the background has finished too.
TEST(ProcessRunner, SeveralMegabytesOnBothStreamsAtOnce)
{
    ProcessRunner runner;
    // Both writers run at the same time: a runner that drained one pipe only
    // would leave the other writer blocked for ever.
    const CommandResult r = runner.run(Command::shell(QStringLiteral(
        "yes aaaaaaaaa | head -c 6000000 & yes bbbbbbbbb | head -c 5000000 >&2; wait")));
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    // yes prints 10 bytes per line, so both sizes are cut exactly at the end of a line. That is
    // why the check on the end of err can expect a whole line.
    EXPECT_EQ(r.out.size(), 6000000);
    EXPECT_EQ(r.err.size(), 5000000);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("aaaaaaaaa\n")));
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("bbbbbbbbb\n")));
}

// Setting program bypasses the shell, so blanks, quotes and $HOME arrive as written. printf
// repeats its format for each remaining argument, which puts a bar after every one and makes the
// borders visible.
TEST(ProcessRunner, DirectCommandGetsItsArgumentsUntouched)
{
    ProcessRunner runner;
    Command c;
    // Differs from the real call on purpose: line is for display, and a shell would read the < as
    // a redirection.
    c.line = QStringLiteral("printf <shown only>");
    c.program = QStringLiteral("printf");
    c.arguments = {QStringLiteral("%s|"), QStringLiteral("a b"), QStringLiteral("c\"d"),
                   QStringLiteral("$HOME;&")};
    const CommandResult r = runner.run(c);
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("a b|c\"d|$HOME;&|"));
}

// A shell reports a missing program as exit status 127, but here no process comes into being,
// hence a status of its own.
TEST(ProcessRunner, DirectCommandWithMissingProgramFailsToStart)
{
    ProcessRunner runner;
    Command c;
    c.line = QStringLiteral("/nonexistent/nt/Fping.exe 127.0.0.1");
    c.program = QStringLiteral("/nonexistent/nt/Fping.exe");
    c.arguments = {QStringLiteral("127.0.0.1")};
    const CommandResult r = runner.run(c);
    EXPECT_EQ(r.status, Status::FailedToStart);
    // Only the beginning is compared, because the reason after the colon is worded by the system.
    EXPECT_TRUE(r.description.startsWith(
        QStringLiteral("Command '/nonexistent/nt/Fping.exe 127.0.0.1' could not be started: ")))
        << r.description.toStdString();
    EXPECT_EQ(r.failure(QStringLiteral("ping")).kind, QStringLiteral("FailedToStart"));
}

// The empty entry must be dropped, since an empty element in PATH means the current folder. A
// folder with a space needs no quoting, as only the colon separates entries.
TEST(ProcessRunner, PathFrontFoldersComeFirstInTheChildsPath)
{
    ProcessRunner runner;
    Command c = Command::shell(QStringLiteral(R"(printf %s "$PATH")"));
    c.pathFront = {QStringLiteral("/opt/nt one"), QString(), QStringLiteral("/opt/nt-two")};
    const CommandResult r = runner.run(c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, QStringLiteral("/opt/nt one:/opt/nt-two:") + qEnvironmentVariable("PATH"));
}

// printf %s adds no line break, so the output can be compared with the variable as it is.
TEST(ProcessRunner, WithoutPathFrontTheChildKeepsOurPath)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(Command::shell(QStringLiteral(R"(printf %s "$PATH")")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, qEnvironmentVariable("PATH"));
}

// cat reads until its input ends. If the child's input stayed open, this run would never return.
TEST(ProcessRunner, ChildSeesTheEndOfItsInputAtOnce)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(Command::shell(QStringLiteral("cat; echo done")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, QStringLiteral("done\n"));
}

// Killing the shell alone would leave sleep running as an orphan, so the test follows the process
// id of sleep, not that of the shell.
TEST(ProcessRunner, StopFromAnotherThreadKillsTheCommandAndItsChildren)
{
    test::TempFolder folder;
    const QString pidFile = folder.file(QStringLiteral("pid"));
    ProcessRunner runner;
    // The shell stays as the parent of "sleep", which must die as well.
    const Command c = Command::shell(
        QStringLiteral("sleep 30 & echo $! > '%1.tmp'; mv '%1.tmp' '%1'; wait").arg(pidFile));
    // The lambda holds runner and c by reference. That works because both are declared before the
    // future, whose destructor waits for the thread.
    auto running = std::async(std::launch::async, [&] { return runner.run(c); });
    // Waits until the command is really running; a stop that came earlier would only test the
    // refusal to start.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(pidFile); }));
    const qint64 sleepPid = folder.read(QStringLiteral("pid")).trimmed().toLongLong();
    // toLongLong returns 0 for text that is no number, and the check at the end would then look at
    // the wrong process.
    ASSERT_GT(sleepPid, 0);

    const auto stoppedAt = std::chrono::steady_clock::now();
    runner.stop();
    // Comes before get(), which would otherwise block for as long as the command runs.
    ASSERT_EQ(running.wait_for(1s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 1s);
    // The exception is thrown on the other thread, kept in the future and thrown again here.
    EXPECT_THROW(running.get(), RunStopped);
    // Polls because a killed process can remain visible for a moment until it is reaped.
    EXPECT_TRUE(waitFor([&] { return processIsGone(sleepPid); }, 2s));
}

// sleep inherits both output pipes, so a runner that ended only the shell and then read to the end
// of the output would wait for the full 30 s.
TEST(ProcessRunner, TimeLimitEndsTheCommandAndItsChildrenAndKeepsWhatItPrinted)
{
    test::TempFolder folder;
    const QString pidFile = folder.file(QStringLiteral("pid"));
    ProcessRunner runner;
    // The shell waits for a child that outlives any limit; both must go.
    Command c = Command::shell(
        QStringLiteral("echo started; echo waiting >&2; sleep 30 & echo $! > '%1.tmp'; "
                       "mv '%1.tmp' '%1'; wait")
            .arg(pidFile));
    // Long enough for the shell to print and to write the pid file, which is read after the run.
    c.timeLimit = 700ms;

    const auto startedAt = std::chrono::steady_clock::now();
    const CommandResult r = runner.run(c);
    const auto took = std::chrono::steady_clock::now() - startedAt;

    EXPECT_EQ(r.status, Status::TimedOut);
    // The limit is given in ms and shown in seconds: 700 ms reads as 0.7 s.
    EXPECT_EQ(r.description,
              QStringLiteral("Command '%1' did not finish within 0.7 s.").arg(c.line));
    EXPECT_EQ(r.out, QStringLiteral("started\n"));
    EXPECT_EQ(r.err, QStringLiteral("waiting\n"));
    const Failure f = r.failure(QStringLiteral("throughput run UP"));
    // The kind is not spelled like the status TimedOut. The name given to failure() does not enter
    // the description.
    EXPECT_EQ(f.kind, QStringLiteral("TimeoutExpired"));
    EXPECT_EQ(f.description, r.description);
    // The lower bound shows that the limit was not cut short, the upper one that nobody waited for
    // the 30 s child.
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 3s);

    const qint64 sleepPid = folder.read(QStringLiteral("pid")).trimmed().toLongLong();
    ASSERT_GT(sleepPid, 0);
    EXPECT_TRUE(waitFor([&] { return processIsGone(sleepPid); }, 2s));
}

// The limit is an upper bound only: the command ends after 0.2 s and is reported by its own exit
// status.
TEST(ProcessRunner, ACommandEndingWithinItsLimitIsUntouched)
{
    ProcessRunner runner;
    Command c = Command::shell(QStringLiteral("sleep 0.2; echo done; exit 3"));
    c.timeLimit = 60s;
    const CommandResult r = runner.run(c);
    EXPECT_EQ(r.status, Status::NonZeroExit);
    EXPECT_EQ(r.out, QStringLiteral("done\n"));
    EXPECT_EQ(r.description,
              QStringLiteral("Command '%1' returned non-zero exit status 3.").arg(c.line));
}

// A stop is remembered, so a later run on the same runner throws too. The missing marker file
// proves that the shell was never started.
TEST(ProcessRunner, RunAfterStopThrowsWithoutStarting)
{
    test::TempFolder folder;
    ProcessRunner runner;
    runner.stop();
    const QString marker = folder.file(QStringLiteral("ran"));
    EXPECT_THROW(runner.run(Command::shell(QStringLiteral("touch '%1'").arg(marker))), RunStopped);
    EXPECT_FALSE(QFile::exists(marker));
}

// ---- A second child beside the first ------------------------------------------------

// A shell line that writes its pid (and that of a "sleep" it waits for) into file,
// prints, and then runs for seconds.
QString pidsThenSleep(const QString &file, const char *seconds, const char *printed)
{
    // The text is printed before the file appears, so a test that sees the file knows the output
    // has been written. All three values go in with one arg() call, so a % in one of them is not
    // taken for a marker.
    return QStringLiteral("echo %1; sleep %2 & echo \"$$ $!\" > '%3.tmp'; mv '%3.tmp' '%3'; wait")
        .arg(QString::fromUtf8(printed), QString::fromUtf8(seconds), file);
}

// Returns the shell's id first and then that of its sleep. An entry that is no number becomes 0.
QList<qint64> pidsIn(const test::TempFolder &folder, const QString &name)
{
    QList<qint64> pids;
    for (const QByteArray &p : folder.read(name).trimmed().split(' '))
        pids << p.toLongLong();
    return pids;
}

// The second starts at 0.5 s and needs 0.2 s, so it ends well before the first one's 1.2 s and
// both finish by themselves.
TEST(RunBeside, BothRunAtOnceTheSecondFromItsStartEachWithItsOwnOutputs)
{
    test::TempFolder folder;
    ProcessRunner runner;
    const QString mainStarted = folder.file(QStringLiteral("main")),
                  besideStarted = folder.file(QStringLiteral("beside"));
    // Each child notes its start time in ms; the first runs long enough for both.
    const Command main = Command::shell(
        QStringLiteral("date +%s%3N > '%1'; echo main out; echo main err >&2; sleep 1.2; exit 3")
            .arg(mainStarted));
    // The %3N, which makes GNU date print milliseconds, survives in both lines because a single
    // arg() fills only the lowest-numbered marker, %1.
    const Command beside = Command::shell(
        QStringLiteral("date +%s%3N > '%1'; echo beside out; echo beside err >&2; sleep 0.2")
            .arg(besideStarted));
    const auto begin = std::chrono::steady_clock::now();
    const BesideResults r = runner.runBeside(main, beside, 500ms);
    const auto took = std::chrono::steady_clock::now() - begin;

    // The first one's failure stays its own: the second is still reported as a success below.
    EXPECT_EQ(r.command.status, Status::NonZeroExit);
    EXPECT_EQ(r.command.out, QStringLiteral("main out\n"));
    EXPECT_EQ(r.command.err, QStringLiteral("main err\n"));
    EXPECT_TRUE(r.beside.ok()) << r.beside.description.toStdString();
    EXPECT_EQ(r.beside.out, QStringLiteral("beside out\n"));
    EXPECT_EQ(r.beside.err, QStringLiteral("beside err\n"));
    // Measured between the children's own time stamps. A first shell that is slow to start
    // shortens the gap, hence 450 instead of 500; the upper bound leaves room for a busy machine.
    const qint64 gap = folder.read(QStringLiteral("beside")).trimmed().toLongLong() -
                       folder.read(QStringLiteral("main")).trimmed().toLongLong();
    EXPECT_GE(gap, 450);
    EXPECT_LT(gap, 900);
    // Side by side: the whole took the first one's time, not the sum.
    EXPECT_LT(took, 2s);
}

// The first ends after 0.8 s while the second would go on for 30 s, so the first one's end decides
// when the call returns.
TEST(RunBeside, TheSecondStillRunningIsEndedWithTheFirstAndKeepsWhatItPrinted)
{
    test::TempFolder folder;
    ProcessRunner runner;
    const QString pids = folder.file(QStringLiteral("pids"));
    const Command main = Command::shell(QStringLiteral("sleep 0.8; echo done"));
    // The words echo 1 are the text to print, not a command: the shell line begins with echo echo
    // 1.
    const Command beside = Command::shell(pidsThenSleep(pids, "30", "echo 1"));
    const auto begin = std::chrono::steady_clock::now();
    const BesideResults r = runner.runBeside(main, beside, 100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);

    EXPECT_TRUE(r.command.ok());
    EXPECT_EQ(r.command.out, QStringLiteral("done\n"));
    // The second was killed, yet it is not reported as ended by a signal. The status of its own
    // tells a planned end from a crash.
    EXPECT_EQ(r.beside.status, Status::EndedWithCommand);
    EXPECT_EQ(r.beside.out, QStringLiteral("echo 1\n"));
    EXPECT_EQ(
        r.beside.description,
        QStringLiteral("Command '%1' was still running when '%2' ended, and was ended with it.")
            .arg(beside.line, main.line));
    EXPECT_EQ(r.beside.failure(QStringLiteral("w")).kind, QStringLiteral("EndedWithCommand"));
    // The shell and the program it started are both gone.
    for (const qint64 pid : pidsIn(folder, QStringLiteral("pids")))
        EXPECT_TRUE(waitFor([&] { return processIsGone(pid); }, 2s)) << pid;
}

// The first fails at once, long before the 2 s mark. The second gets a result even so, with a
// status and a description that explain why it has no output.
TEST(RunBeside, AFirstThatEndsBeforeTheSecondsStartLeavesItUnstarted)
{
    test::TempFolder folder;
    ProcessRunner runner;
    const QString marker = folder.file(QStringLiteral("ran"));
    const Command main = Command::shell(QStringLiteral("echo refused >&2; exit 1"));
    const Command beside = Command::shell(QStringLiteral("touch '%1'").arg(marker));
    const BesideResults r = runner.runBeside(main, beside, 2s);
    EXPECT_EQ(r.command.status, Status::NonZeroExit);
    EXPECT_EQ(r.command.err, QStringLiteral("refused\n"));
    EXPECT_EQ(r.beside.status, Status::NotStarted);
    EXPECT_EQ(r.beside.description,
              QStringLiteral("Command '%1' was not started: '%2' had ended before its start.")
                  .arg(beside.line, main.line));
    EXPECT_EQ(r.beside.failure(QStringLiteral("w")).kind, QStringLiteral("NotStarted"));
    // Gives a child started by mistake the time to create the marker before the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(QFile::exists(marker));
}

// With a delay of 0 ms both children start right away. Waiting for both files makes sure that all
// four processes, two shells and two sleeps, exist before the stop.
TEST(RunBeside, StopEndsBothAndEverythingTheyStarted)
{
    test::TempFolder folder;
    ProcessRunner runner;
    const QString mainPids = folder.file(QStringLiteral("main")),
                  besidePids = folder.file(QStringLiteral("beside"));
    const Command main = Command::shell(pidsThenSleep(mainPids, "30", "main"));
    const Command beside = Command::shell(pidsThenSleep(besidePids, "30", "beside"));
    auto running =
        std::async(std::launch::async, [&] { return runner.runBeside(main, beside, 0ms); });
    ASSERT_TRUE(waitFor([&] { return QFile::exists(mainPids) && QFile::exists(besidePids); }));

    const auto stoppedAt = std::chrono::steady_clock::now();
    runner.stop();
    // Waits up to 2 s so that a slow stop is reported by the stricter check on the next line
    // rather than by a test that hangs.
    ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 1s);
    EXPECT_THROW(running.get(), RunStopped);
    for (const QString &name : {QStringLiteral("main"), QStringLiteral("beside")})
        for (const qint64 pid : pidsIn(folder, name))
            EXPECT_TRUE(waitFor([&] { return processIsGone(pid); }, 2s)) << pid;
}

// Only the first has a limit. When it runs out the first is reported as TimedOut, but the second
// as EndedWithCommand, since its own time was not up. What both had printed is kept.
TEST(RunBeside, TheFirstsTimeLimitEndsBoth)
{
    test::TempFolder folder;
    ProcessRunner runner;
    const QString besidePids = folder.file(QStringLiteral("beside"));
    Command main = Command::shell(QStringLiteral("echo started; sleep 30"));
    main.timeLimit = 600ms;
    const Command beside = Command::shell(pidsThenSleep(besidePids, "30", "beside"));
    const BesideResults r = runner.runBeside(main, beside, 0ms);
    EXPECT_EQ(r.command.status, Status::TimedOut);
    EXPECT_EQ(r.command.out, QStringLiteral("started\n"));
    EXPECT_EQ(r.beside.status, Status::EndedWithCommand);
    EXPECT_EQ(r.beside.out, QStringLiteral("beside\n"));
    for (const qint64 pid : pidsIn(folder, QStringLiteral("beside")))
        EXPECT_TRUE(waitFor([&] { return processIsGone(pid); }, 2s)) << pid;
}

// A failed start is a result, not an exception, and it does not end the first command. The 0.3 s
// sleep keeps the first running while the start of the second fails.
TEST(RunBeside, ASecondThatCannotStartFailsAloneAndTheFirstRunsOn)
{
    ProcessRunner runner;
    Command beside;
    // line is set as well because descriptions are built from it, while program alone decides what
    // is started.
    beside.line = QStringLiteral("nt-no-such-program-here");
    beside.program = QStringLiteral("/nonexistent/nt-no-such-program-here");
    const BesideResults r =
        runner.runBeside(Command::shell(QStringLiteral("sleep 0.3; echo done")), beside, 0ms);
    EXPECT_TRUE(r.command.ok());
    EXPECT_EQ(r.command.out, QStringLiteral("done\n"));
    EXPECT_EQ(r.beside.status, Status::FailedToStart);
}

} // namespace
} // namespace nt
