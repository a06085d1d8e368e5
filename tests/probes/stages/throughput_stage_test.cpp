/*
 * Drives the throughput stage, its failure classifier and the closing stage against a scripted
 * runner, then compares the command lines, the window calls and the whole report with expected
 * values. Replies are scripted under the exact command line, so settings that change a line must
 * be set before scripting, and scripting must come before the stage is called. A hook called at
 * each run records which files exist, notes start times or raises the stop flag. One test swaps in
 * the real process runner with shell children to check the time limit. Expected report groups come
 * from the same record builders for each test; only the start time stamp is read back from the
 * report.
 */
#include "probes/throughput_stage.h"

#include "probes/process_runner.h"
#include "probes/system_probes.h"
#include "run/records.h"

#include "stage_fixture.h"
#include "support/processes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <vector>

namespace nt {
namespace {

using test::StageFixture;
using Reply = test::ScriptedRunner::Reply;

// Queued on a line of its own ahead of a successful run's output. The report's start record has a
// rule of 63 signs instead, as startStamp() expects.
const QString kRule(79, u'=');
// The index is the row number used throughout, so the order must match the platform's runs and
// iperfLine(row).
const QStringList kLabels = {"UP", "DOWN", "BB UP", "BB DOWN"};

// The label sits inside the SUM line so that the output of one run recorded under another makes
// the report comparison fail.
QString iperfOutput(const QString &label)
{
    return "iperf 3.1.3\nConnecting to host 127.0.0.1, port 5201\n[SUM]   0.00-15.00 sec  " +
           label + " 112 MBytes  62.6 Mbits/sec  sender\n\niperf Done.\n";
}

// ---- Failure classification ------------------------------------------------------

struct ClassifyCase {
    // Also serves as the test's name suffix, so it must be unique in its table and hold only
    // characters that GoogleTest accepts in names.
    const char *name;
    QString err;
    QStringList queued; // after "queue|"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const ClassifyCase &c, std::ostream *os)
{
    *os << c.name;
}

const QString kDescription = "Command '\"C:\\iperf3.exe\" -c 127.0.0.1 -P5 -i1 -t15 -V' returned "
                             "non-zero exit status 1.";
const QString kReset = "Chyba: Nepodarilo sa pripojiť k serveru, spojenie bolo obnovené.\n";
const QString kTimedOut = "Chyba: Nepodarilo sa pripojiť k serveru, čas prekročený.\n";

class IperfException : public StageFixture, public ::testing::WithParamInterface<ClassifyCase> {};

// Calls the classifier directly, with no run behind it, so the error text alone decides between
// the cases of the table.
TEST_P(IperfException, RecordFirstThenTheClassifiedTexts)
{
    const ClassifyCase &c = GetParam();
    const Failure failure{"CalledProcessError", kDescription, "throughput run UP"};
    iperf_exception(*ctx, failure, c.err, "UP");

    QStringList expected;
    for (const QString &q : c.queued)
        expected << "queue|" + q;
    // The full call list is compared, so a status or progress call made by the classifier would
    // fail here too.
    EXPECT_EQ(ui.calls(), expected);
    EXPECT_EQ(reportBytes(), expectedReport({records::throughputFailure("UP", failure, c.err)}));
}

// Matching is by exact letter case, and the reset phrase beats the timeout phrase when both occur.
// All else gets two generic texts, even when the error output is empty. A newline is added after
// the error output, so one ending in "refused\n" is queued ending in "refused\n\n".
INSTANTIATE_TEST_SUITE_P(
    Table, IperfException,
    ::testing::Values(
        ClassifyCase{"BothPhrasesResetWins",
                     "iperf3: error - Connection timed out\niperf3: error - Connection reset by "
                     "peer\n",
                     {kReset}},
        ClassifyCase{
            "Reset", "iperf3: error - control socket: Connection reset by peer\n", {kReset}},
        ClassifyCase{"TimedOut",
                     "iperf3: error - unable to connect to server: Connection timed out\n",
                     {kTimedOut}},
        ClassifyCase{"OtherLetterCase",
                     "iperf3: error - connection reset by peer; CONNECTION TIMED OUT\n",
                     {"Chyba pri spúšťaní iperfu UP: " + kDescription + "\n",
                      "Chybový výstup: iperf3: error - connection reset by peer; CONNECTION TIMED "
                      "OUT\n\n"}},
        ClassifyCase{"Neither",
                     "iperf3: error - unable to connect to server: Connection refused\n",
                     {"Chyba pri spúšťaní iperfu UP: " + kDescription + "\n",
                      "Chybový výstup: iperf3: error - unable to connect to server: Connection "
                      "refused\n\n"}},
        ClassifyCase{
            "Empty",
            "",
            {"Chyba pri spúšťaní iperfu UP: " + kDescription + "\n", "Chybový výstup: \n"}}),
    [](const ::testing::TestParamInfo<ClassifyCase> &info) {
        return std::string(info.param.name);
    });

// ---- The four runs ---------------------------------------------------------------

struct ThroughputStage : StageFixture {
    QList<QByteArray> iperfAtRun; // iperf3.exe as each run found it (empty: absent)
    QList<bool> fpingAtRun;

    ThroughputStage()
    {
        // The runs alone; the latency series beside them are tested on their own.
        settings.latency_under_load = false;
        // Called for every command, the closing netstat included, so both lists grow by one entry
        // per command. The paths are read from the settings at that moment. A derived fixture or a
        // test that assigns its own hook replaces this one, and the lists then stay empty.
        runner.onRun = [this](const Command &) {
            iperfAtRun << (QFileInfo::exists(settings.iperf_cesta) ? readFile(settings.iperf_cesta)
                                                                   : QByteArray());
            fpingAtRun << QFileInfo::exists(settings.fping_cesta);
        };
    }

    // Replies are stored under the line that iperfLine() gives now. If a setting such as the port
    // list changes afterwards, the lines differ and must be scripted again.
    void scriptRuns(const std::array<Reply, 4> &replies)
    {
        for (int row = 0; row < 4; ++row)
            runner.script(iperfLine(row), replies[row]);
    }
    void scriptAllSucceed()
    {
        scriptRuns({Reply{0, iperfOutput("UP"), ""}, Reply{0, iperfOutput("DOWN"), ""},
                    Reply{0, iperfOutput("BB UP"), ""}, Reply{0, iperfOutput("BB DOWN"), ""}});
    }

    // The throughput start record's time stamp, and the report's remaining groups.
    QString startStamp() const
    {
        const QString report = QString::fromUtf8(reportBytes());
        // The stamp comes from the clock, so tests read it back and put it into the expected
        // record. The pattern is anchored to the start of the report, which makes the start record
        // the first group by necessity. The six-digit fraction is optional: both "2024-01-02
        // 03:04:05" and "2024-01-02 03:04:05.123456" match.
        const auto m = QRegularExpression("^={63}\r\n(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"
                                          "(\\.\\d{6})?)\r\n")
                           .match(report);
        // An empty result means that no start record leads the report; callers that assert on it
        // stop before comparing groups.
        return m.hasMatch() ? m.captured(1) : QString();
    }
};

struct RunsCase {
    const char *name;
    std::array<Reply, 4> replies;
    // Holds one text for each row, failed or not, and is indexed by row below.
    QStringList status;
    // Holds entries for successful runs only, so it can be shorter than four or empty.
    QStringList progress;
};

void PrintTo(const RunsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ThroughputRuns : public ThroughputStage, public ::testing::WithParamInterface<RunsCase> {};

// Builds the expected window calls and report groups row by row from the scripted replies, so each
// table entry checks order as well as content.
TEST_P(ThroughputRuns, EachRunWritesItsOwnResult)
{
    const RunsCase &c = GetParam();
    scriptRuns(c.replies);
    throughputStage(*ctx);

    // All four lines are expected in order whatever the replies, since a failed run must not keep
    // the later ones from starting.
    QStringList lines;
    for (int row = 0; row < 4; ++row)
        lines << iperfLine(row);
    EXPECT_EQ(runner.lines, lines);

    QStringList status, progress;
    // Cuts off the call name and keeps everything after the first bar, so a text that itself
    // contains bars stays whole.
    for (const QString &call : ui.callsOf({"statusAppend"}))
        status << call.section(u'|', 1);
    for (const QString &call : ui.callsOf({"progress"}))
        progress << call.section(u'|', 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(progress, c.progress);

    const QString stamp = startStamp();
    ASSERT_FALSE(stamp.isEmpty()) << reportBytes().toStdString();
    QStringList groups = {records::throughputStart(stamp)};
    QStringList calls;
    for (int row = 0; row < 4; ++row) {
        const Reply &r = c.replies[row];
        const QString &label = kLabels[row];
        // Exit code 0 gives rule, output, status and progress, in that order. Progress depends on
        // the row and not on a count of successes: row 2 gives 0.6 + 0.2, printed as "0.8", even
        // if row 0 failed.
        if (r.exitCode == 0) {
            groups << records::throughput(label, r.out);
            calls << "queue|" + kRule + "\n"
                  << "queue|" + r.out + "\n"
                  << "statusAppend|" + c.status[row]
                  << "progress|" + QString::number(0.6 + row / 10.0);
        } else {
            // A failed run queues two texts and a status but no progress. Its standard output,
            // such as "partial" in one case, is not passed to the expected record.
            const Failure f =
                test::exitFailure(iperfLine(row), r.exitCode, "throughput run " + label);
            groups << records::throughputFailure(label, f, r.err);
            calls << "queue|Chyba pri spúšťaní iperfu " + label + ": " + f.description + "\n"
                  << "queue|Chybový výstup: " + r.err + "\n"
                  << "statusAppend|" + c.status[row];
        }
    }
    EXPECT_EQ(ui.calls(), calls);
    EXPECT_EQ(reportBytes(), expectedReport(groups));
}

// Has the same exit code 1 as a busy refusal further down; only the error text tells the two
// apart.
const Reply kRefused{1, "", "iperf3: error - unable to connect to server: Connection refused\n"};

// The first two rows fail with one wording and the two BB rows with another that calls the test
// optional. With UP failed, progress starts at 0.7, which shows that no value is shifted to fill
// the gap.
INSTANTIATE_TEST_SUITE_P(
    Table, ThroughputRuns,
    ::testing::Values(
        RunsCase{"AllSucceed",
                 {Reply{0, iperfOutput("UP"), ""}, Reply{0, iperfOutput("DOWN"), ""},
                  Reply{0, iperfOutput("BB UP"), ""}, Reply{0, iperfOutput("BB DOWN"), ""}},
                 {"Úspešne vykonaný test: Iperfu UP\n", "Úspešne vykonaný test: Iperfu DOWN\n",
                  "Úspešne vykonaný test: Iperfu BB UP\n",
                  "Úspešne vykonaný test: Iperfu BB DOWN\n"},
                 {"0.6", "0.7", "0.8", "0.9"}},
        RunsCase{"UpFailsDownSucceeds",
                 {kRefused, Reply{0, iperfOutput("DOWN"), ""}, Reply{0, iperfOutput("BB UP"), ""},
                  Reply{0, iperfOutput("BB DOWN"), ""}},
                 {"Test Iperf UP zlyhal\n", "Úspešne vykonaný test: Iperfu DOWN\n",
                  "Úspešne vykonaný test: Iperfu BB UP\n",
                  "Úspešne vykonaný test: Iperfu BB DOWN\n"},
                 {"0.7", "0.8", "0.9"}},
        RunsCase{"BackboneUnreachable",
                 {Reply{0, iperfOutput("UP"), ""}, Reply{0, iperfOutput("DOWN"), ""}, kRefused,
                  Reply{2, "partial", "iperf3: error - unable to connect"}},
                 {"Úspešne vykonaný test: Iperfu UP\n", "Úspešne vykonaný test: Iperfu DOWN\n",
                  "Nepovinný test: Iperf BB UP nevykonaný\n",
                  "Nepovinný test: Iperf BB DOWN nevykonaný(\n"},
                 {"0.6", "0.7"}},
        RunsCase{"AllFail",
                 {kRefused, kRefused, kRefused, kRefused},
                 {"Test Iperf UP zlyhal\n", "Test Iperf DOWN zlyhal\n",
                  "Nepovinný test: Iperf BB UP nevykonaný\n",
                  "Nepovinný test: Iperf BB DOWN nevykonaný(\n"},
                 {}}),
    [](const ::testing::TestParamInfo<RunsCase> &info) { return std::string(info.param.name); });

// ---- A run that never ends -------------------------------------------------------

TEST_F(ThroughputStage, EveryRunHasTheSixtySecondLimitAndTheClosingNetstatNone)
{
    EXPECT_EQ(kIperfRunLimit, std::chrono::seconds(60));
    scriptAllSucceed();
    throughputStage(*ctx);
    // Guards the loop below, which would pass without checking anything if no command had run.
    ASSERT_EQ(runner.commands.size(), 4);
    for (const Command &c : runner.commands)
        EXPECT_EQ(c.timeLimit, kIperfRunLimit) << c.line.toStdString();

    // Scripted only now because the closing stage is what runs this line. Its command is then the
    // last one recorded, and its limit is expected to be zero.
    runner.script("netstat -e", {0, "Bytes 1 2\nDiscards 3 4\nErrors 5 6\n", ""});
    closingStage(*ctx);
    EXPECT_EQ(runner.commands.last().timeLimit, std::chrono::milliseconds(0));
}

// Real children on the real runner: UP prints a line, starts a child of its own and
// then waits for ever, like an iperf3 client whose server went silent; the other
// runs answer at once.
struct StallingPlatform : test::TestPlatform {
    // Must be set before the stage starts, because iperfRuns() builds the script from it on each
    // call. The test calls iperfRuns() again later and relies on getting the same line.
    QString pidFile;

    std::array<IperfRun, 4> iperfRuns(const Settings &) const override
    {
        // Each quick run prints one line, so DOWN's recorded output is "report DOWN\n".
        const auto quick = [](const char *label, double progress) {
            return IperfRun{label, progress,
                            Command::shell(QStringLiteral("echo 'report %1'").arg(label))};
        };
        // The background sleep shows whether the whole process tree is ended, as killing the shell
        // alone would leave it running. Its pid goes to a temporary file that is then renamed, so
        // the reader can't find a half-written number. The final wait keeps the shell itself alive
        // past the limit.
        const QString stall =
            QStringLiteral("echo 'Connecting to host 127.0.0.1, port 5201'; "
                           "echo '[SUM]   0.00-1.00   sec  11.2 MBytes  94.1 Mbits/sec'; "
                           "echo 'iperf3: still waiting' >&2; sleep 300 & "
                           "echo $! > '%1.tmp'; mv '%1.tmp' '%1'; wait")
                .arg(pidFile);
        return {{IperfRun{"UP", 0.6, Command::shell(stall)}, quick("DOWN", 0.7),
                 quick("BB UP", 0.8), quick("BB DOWN", 0.9)}};
    }
};

TEST_F(ThroughputStage, ARunPastItsLimitIsEndedWholeAndRecordedAsFailedThenTheNextRunStarts)
{
    StallingPlatform stalling;
    // The children are plain shell commands, so no program file needs to be put in place for them.
    stalling.carries = false;
    stalling.pidFile = root.file("stalled.pid");
    ProcessRunner processRunner;
    // Shares the fixture's settings, window and report, so the usual checks still apply; only the
    // runner and the platform differ.
    RunContext real{settings, ui, processRunner, *report, stalling, state, stopping};

    const auto startedAt = std::chrono::steady_clock::now();
    // Half a second replaces the normal limit, which is why the failure text below says "0.5 s.".
    // The ten-second check leaves room for a slow machine yet is far below the child's 300 seconds
    // of sleep.
    throughputStage(real, std::chrono::milliseconds(500));
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, std::chrono::seconds(10));

    // The newline from echo is trimmed. Unreadable text converts to 0, which the next check
    // rejects before the value is used as a process id.
    const qint64 childPid = readFile(stalling.pidFile).trimmed().toLongLong();
    ASSERT_GT(childPid, 0);
    // Polls for up to two seconds, since a killed process may take a moment to disappear.
    EXPECT_TRUE(
        test::waitFor([&] { return test::processIsGone(childPid); }, std::chrono::seconds(2)));

    const QString upLine = stalling.iperfRuns(settings)[0].command.line;
    const Failure failure{"TimeoutExpired", "Command '" + upLine + "' did not finish within 0.5 s.",
                          "throughput run UP"};
    const QString err = "iperf3: still waiting\n";
    // What it printed before it stalled is kept with the failure.
    const QString out = "Connecting to host 127.0.0.1, port 5201\n"
                        "[SUM]   0.00-1.00   sec  11.2 MBytes  94.1 Mbits/sec\n";
    EXPECT_EQ(ui.callsOf({"statusAppend"}),
              (QStringList{"statusAppend|Test Iperf UP zlyhal\n",
                           "statusAppend|Úspešne vykonaný test: Iperfu DOWN\n",
                           "statusAppend|Úspešne vykonaný test: Iperfu BB UP\n",
                           "statusAppend|Úspešne vykonaný test: Iperfu BB DOWN\n"}));
    // UP is the first run, so its two failure texts lead the queue; what the later runs queue is
    // not checked here.
    const QStringList queued = ui.callsOf({"queue"});
    ASSERT_GE(queued.size(), 2);
    EXPECT_EQ(queued[0], "queue|Chyba pri spúšťaní iperfu UP: " + failure.description + "\n");
    EXPECT_EQ(queued[1], "queue|Chybový výstup: " + err + "\n");

    const QString stamp = startStamp();
    ASSERT_FALSE(stamp.isEmpty());
    EXPECT_EQ(reportBytes(), expectedReport({records::throughputStart(stamp),
                                             records::throughputFailure("UP", failure, err, out),
                                             records::throughput("DOWN", "report DOWN\n"),
                                             records::throughput("BB UP", "report BB UP\n"),
                                             records::throughput("BB DOWN", "report BB DOWN\n")}));
}

// The row picks the wording and the label is merely inserted, so the two must be passed as a
// matching pair.
TEST(IperfFailureStatus, FormsByRow)
{
    EXPECT_EQ(iperfFailureStatus(0, "UP"), "Test Iperf UP zlyhal\n");
    EXPECT_EQ(iperfFailureStatus(1, "DOWN"), "Test Iperf DOWN zlyhal\n");
    EXPECT_EQ(iperfFailureStatus(2, "BB UP"), "Nepovinný test: Iperf BB UP nevykonaný\n");
    EXPECT_EQ(iperfFailureStatus(3, "BB DOWN"), "Nepovinný test: Iperf BB DOWN nevykonaný(\n");
}

// ---- A busy server ----------------------------------------------------------------

const QString kBusyErr = "iperf3: error - the server is busy running a test. try again later\n";
// Busy refusals are recognised by their error text: the stage tries again after this reply, but
// not after kRefused with the same exit code.
const Reply kBusy{1, "iperf 3.1.3\n", kBusyErr};

// Short pauses, so that rounds of refusals take milliseconds.
const IperfBusyRetry kQuickRetry{std::chrono::milliseconds(400), std::chrono::milliseconds(40),
                                 std::chrono::milliseconds(80)};

struct BusyServer : ThroughputStage {
    // Gets one entry per command, so index k here belongs to runner.lines[k].
    std::vector<std::chrono::steady_clock::time_point> starts;

    // Ports 5201 (iperf3's own) and 5202; every run succeeds unless scripted otherwise.
    BusyServer()
    {
        // Set before any scripting because the command lines are built from it. The hook below
        // takes the place of the base fixture's, so the file lists are not filled in these tests.
        settings.iperf_ports = {5201, 5202};
        runner.onRun = [this](const Command &) {
            starts.push_back(std::chrono::steady_clock::now());
        };
        scriptAllSucceed();
        for (int row = 0; row < 4; ++row)
            runner.script(portLine(row), Reply{0, iperfOutput(kLabels[row]), ""});
    }
    QString portLine(int row) const
    {
        // value(0) yields a default entry when there is only one port, so this line means
        // something only while a second port is configured.
        return platform.iperfRuns(settings)[row].otherPorts.value(0).command.line;
    }
    QString busyRecord(int row, int port) const
    {
        // Any port other than 5201 is taken to be the second one. For example, busyRecord(0, 5202)
        // describes UP's line ending in "-p 5202". The exit code 1 is the one in kBusy.
        const QString line = port == 5201 ? iperfLine(row) : portLine(row);
        return records::throughputBusy(kLabels[row], port, test::exitDescription(line, 1),
                                       kBusyErr);
    }
    QStringList successes(int fromRow) const
    {
        // Gives the success groups from the given row to the last: successes(1) holds DOWN, BB UP
        // and BB DOWN.
        QStringList groups;
        for (int row = fromRow; row < 4; ++row)
            groups << records::throughput(kLabels[row], iperfOutput(kLabels[row]));
        return groups;
    }
};

// The default port adds no option to the line, while the alternative differs from it only by the
// trailing "-p 5202".
TEST_F(BusyServer, TheFirstPortIsIperfsOwnAndItsLinesStayAsTheyWere)
{
    const auto runs = platform.iperfRuns(settings);
    EXPECT_EQ(runs[0].command.line,
              "\"" + settings.iperf_cesta + "\" -c 127.0.0.1 -P5 -i1 -t15 -V");
    ASSERT_EQ(runs[0].otherPorts.size(), 1);
    EXPECT_EQ(runs[0].otherPorts[0].port, 5202);
    EXPECT_EQ(runs[0].otherPorts[0].command.line,
              "\"" + settings.iperf_cesta + "\" -c 127.0.0.1 -P5 -i1 -t15 -V -p 5202");
}

TEST_F(BusyServer, ARefusedRunTakesTheNextPortAndTheRefusalIsRecorded)
{
    // Scripting a line again replaces its earlier reply, and that reply then answers each further
    // run of the line.
    runner.script(iperfLine(0), kBusy);
    throughputStage(*ctx, kIperfRunLimit, kQuickRetry);

    // UP moves on to port 5202, but DOWN begins at the first port again: the choice of port is not
    // carried from row to row.
    EXPECT_EQ(runner.lines,
              (QStringList{iperfLine(0), portLine(0), iperfLine(1), iperfLine(2), iperfLine(3)}));
    for (const Command &c : runner.commands)
        EXPECT_EQ(c.timeLimit, kIperfRunLimit);
    // The refusal gets its own record between the start record and UP's result, and UP still
    // counts as a success with its normal status and progress.
    EXPECT_EQ(reportBytes(), expectedReport(QStringList{records::throughputStart(startStamp()),
                                                        busyRecord(0, 5201)} +
                                            successes(0)));
    EXPECT_EQ(ui.callsOf({"statusAppend"}).filter("Úspešne vykonaný test").size(), 4);
    EXPECT_EQ(ui.callsOf({"progress"}).first(), "progress|0.6");
}

TEST_F(BusyServer, EveryPortBusyRoundAfterRoundUntilTheBoundThenTheLastRefusalCounts)
{
    runner.script(iperfLine(0), kBusy);
    runner.script(portLine(0), kBusy);
    const auto begin = std::chrono::steady_clock::now();
    throughputStage(*ctx, kIperfRunLimit, kQuickRetry);

    // UP's attempts: whole rounds over both ports until the bound, then DOWN.
    const int upAttempts = int(runner.lines.indexOf(iperfLine(1)));
    ASSERT_GE(upAttempts, 6) << runner.lines.join("\n").toStdString();
    // An even count means that the bound never splits a round: once the first port is tried, the
    // second is too.
    EXPECT_EQ(upAttempts % 2, 0);
    const auto upEnded = starts[size_t(upAttempts) - 1];
    // The last attempt starts at or after the bound, so reaching the bound leads to one final
    // round and not to giving up during the pause. The upper check allows one longest pause plus a
    // second of slack.
    EXPECT_GE(upEnded - begin, kQuickRetry.bound);
    EXPECT_LT(upEnded - begin, kQuickRetry.bound + kQuickRetry.pauseMax + std::chrono::seconds(1));
    for (int k = 0; k + 1 < upAttempts; k += 2) {
        EXPECT_EQ(runner.lines[k], iperfLine(0));
        EXPECT_EQ(runner.lines[k + 1], portLine(0));
        // A pause between rounds (the last one may be cut short by the bound).
        if (k + 4 < upAttempts) {
            // Measured from the start of a round's second attempt to the start of the next round.
            // With ten attempts, k = 0, 2 and 4 are checked and the pause after k = 6, the last,
            // is left out. The limit is 35 ms instead of 40 to tolerate timer inaccuracy.
            const auto pause = starts[size_t(k) + 2] - starts[size_t(k) + 1];
            EXPECT_GE(pause, std::chrono::milliseconds(35)) << k;
        }
    }

    QStringList groups{records::throughputStart(startStamp())};
    // Even attempts used 5201 and odd ones 5202. The final refusal appears twice in the report: as
    // a busy record and then as UP's failure, which names the command of the last port tried.
    for (int k = 0; k < upAttempts; ++k)
        groups << busyRecord(0, k % 2 == 0 ? 5201 : 5202);
    const Failure last = test::exitFailure(portLine(0), 1, "throughput run UP");
    groups << records::throughputFailure("UP", last, kBusyErr) << successes(1);
    EXPECT_EQ(reportBytes(), expectedReport(groups));
    EXPECT_EQ(ui.callsOf({"statusAppend"}).first(), "statusAppend|Test Iperf UP zlyhal\n");
}

TEST_F(BusyServer, OnePortBusyTwiceThenFree)
{
    // The port change alters all four lines, so the replies scripted by the constructor no longer
    // apply and each row is scripted again below.
    settings.iperf_ports = {5300};
    const QString line = iperfLine(3);
    // The option is left out only for 5201, not for whichever port comes first: 5300 is the first
    // port here and is still named.
    ASSERT_TRUE(line.endsWith(" -R -V -p 5300")) << line.toStdString();
    runner.script(line, kBusy);
    for (int row = 0; row < 3; ++row)
        runner.script(iperfLine(row), Reply{0, iperfOutput(kLabels[row]), ""});
    int attempts = 0;
    // Swaps in the success during the third attempt itself, which works because the hook runs
    // before the reply is looked up. Replacing the fixture's hook also means that start times must
    // be noted here.
    runner.onRun = [&](const Command &c) {
        starts.push_back(std::chrono::steady_clock::now());
        if (c.line == line && ++attempts == 3)
            runner.script(line, Reply{0, iperfOutput("BB DOWN"), ""});
    };
    throughputStage(*ctx, kIperfRunLimit, kQuickRetry);

    ASSERT_EQ(runner.lines.size(), 6);
    // Starts 0 to 2 are the other rows and 3 to 5 are the attempts at BB DOWN, so the two pauses
    // end at starts 4 and 5. With a single port, a pause follows each refusal.
    for (size_t k = 4; k < 6; ++k) {
        const auto pause = starts[k] - starts[k - 1];
        EXPECT_GE(pause, kQuickRetry.pauseMin) << k;
        EXPECT_LT(pause, kQuickRetry.pauseMax + std::chrono::seconds(1)) << k;
    }
    const QString busy =
        records::throughputBusy("BB DOWN", 5300, test::exitDescription(line, 1), kBusyErr);
    QStringList groups{records::throughputStart(startStamp())};
    groups << successes(0).mid(0, 3) << busy << busy << successes(3);
    EXPECT_EQ(reportBytes(), expectedReport(groups));
    EXPECT_EQ(ui.callsOf({"progress"}).last(), "progress|0.9");
}

// Only busy refusals keep a run going. A different error on the second port ends UP there, without
// another round, and the failure record names the line with that port.
TEST_F(BusyServer, AnotherFailureOnTheNextPortEndsTheRun)
{
    runner.script(iperfLine(0), kBusy);
    runner.script(portLine(0), kRefused);
    throughputStage(*ctx, kIperfRunLimit, kQuickRetry);
    EXPECT_EQ(runner.lines.mid(0, 3), (QStringList{iperfLine(0), portLine(0), iperfLine(1)}));
    const Failure f = test::exitFailure(portLine(0), 1, "throughput run UP");
    EXPECT_EQ(
        reportBytes(),
        expectedReport(QStringList{records::throughputStart(startStamp()), busyRecord(0, 5201),
                                   records::throughputFailure("UP", f, kRefused.err)} +
                       successes(1)));
}

TEST_F(BusyServer, WithoutRetryABusyRefusalIsAnOrdinaryFailureAndNothingElseIsWritten)
{
    // With retry off, the second port is not tried and no busy record appears; the refusal goes
    // straight into an ordinary failure record.
    settings.iperf_busy_retry = false;
    runner.script(iperfLine(0), kBusy);
    throughputStage(*ctx, kIperfRunLimit, kQuickRetry);
    EXPECT_EQ(runner.lines, (QStringList{iperfLine(0), iperfLine(1), iperfLine(2), iperfLine(3)}));
    const Failure f = test::exitFailure(iperfLine(0), 1, "throughput run UP");
    EXPECT_EQ(reportBytes(),
              expectedReport(QStringList{records::throughputStart(startStamp()),
                                         records::throughputFailure("UP", f, kBusyErr)} +
                             successes(1)));
}

TEST_F(BusyServer, AClosingWindowEndsThePauseAtOnce)
{
    runner.script(iperfLine(0), kBusy);
    runner.script(portLine(0), kBusy);
    // The flag is raised while the second port is being tried, so the round ends in refusals and
    // the stage is then due to pause for 30 seconds.
    runner.onRun = [this](const Command &c) {
        if (c.line == portLine(0))
            stopping = true;
    };
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(throughputStage(*ctx, kIperfRunLimit,
                                 {std::chrono::seconds(60), std::chrono::seconds(30),
                                  std::chrono::seconds(30)}),
                 RunStopped);
    // Two seconds is far less than the pause, so passing means that the wait itself notices the
    // flag. Two lines in all show that neither another round nor DOWN was started.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(runner.lines.size(), 2);
}

// ---- The program files -----------------------------------------------------------

TEST_F(ThroughputStage, FpingGoesIperfComesAndTheClosingStageRemovesIt)
{
    writeFile(settings.fping_cesta, test::kFpingBytes);
    scriptAllSucceed();
    throughputStage(*ctx);
    // Fping must be gone before the first run, not merely by the end of the stage, and iperf must
    // be complete for each of the four.
    EXPECT_EQ(fpingAtRun, QList<bool>(4, false));
    EXPECT_EQ(iperfAtRun, QList<QByteArray>(4, test::kIperfBytes));
    EXPECT_TRUE(runner.commands[0].program == settings.iperf_cesta);
    // Each successful run queues two texts, the rule and the output, so four runs make eight.
    EXPECT_EQ(ui.callsOf({"queue"}).size(), 8); // nothing about the files

    runner.script("netstat -e", {0, "Bytes 1 2\nDiscards 3 4\nErrors 5 6\n", ""});
    closingStage(*ctx);
    // The netstat command triggered the hook a fifth time; the empty entry shows that the file was
    // removed before that command and not after it.
    EXPECT_EQ(iperfAtRun.last(), QByteArray()); // gone when the closing netstat ran
    EXPECT_FALSE(QFileInfo::exists(settings.iperf_cesta));
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
}

TEST_F(ThroughputStage, StaleIperfIsReplacedWhole)
{
    writeFile(settings.iperf_cesta, QByteArray(100000, 'z'));
    scriptAllSucceed();
    throughputStage(*ctx);
    // The whole content is compared at each run, so any old bytes left over past the new ones
    // would fail the check.
    EXPECT_EQ(iperfAtRun, QList<QByteArray>(4, test::kIperfBytes));
}

TEST_F(ThroughputStage, AbsentFpingIsNoError)
{
    scriptAllSucceed();
    throughputStage(*ctx);
    EXPECT_EQ(ui.callsOf({"queue"}).size(), 8);
    EXPECT_EQ(iperfAtRun, QList<QByteArray>(4, test::kIperfBytes));
}

TEST_F(ThroughputStage, WithoutCarriedProgramsNothingIsWrittenButFpingGoes)
{
    // With nothing to put in place, the iperf entries stay empty, yet the removal of Fping does
    // not depend on this switch.
    platform.carries = false;
    writeFile(settings.fping_cesta, test::kFpingBytes);
    scriptAllSucceed();
    throughputStage(*ctx);
    EXPECT_EQ(iperfAtRun, QList<QByteArray>(4, QByteArray()));
    EXPECT_EQ(fpingAtRun, QList<bool>(4, false));
}

struct FileTroubleCase {
    const char *name;
    // Runs before the stage and damages only paths under this fixture's settings.
    std::function<void(StageFixture &)> spoil;
    // Takes the fixture because the expected text contains paths that are known only once a
    // fixture exists.
    std::function<QString(StageFixture &)> firstQueued; // start of the first queued text
};

void PrintTo(const FileTroubleCase &c, std::ostream *os)
{
    *os << c.name;
}

class FileTrouble : public ThroughputStage,
                    public ::testing::WithParamInterface<FileTroubleCase> {};

TEST_P(FileTrouble, IsShownAndTheRunsStillTakePlace)
{
    const FileTroubleCase &c = GetParam();
    c.spoil(*this);
    scriptAllSucceed();
    throughputStage(*ctx);

    const QStringList queued = ui.callsOf({"queue"});
    // The extra text is the file trouble, and it must come first, ahead of the eight from the
    // runs.
    ASSERT_EQ(queued.size(), 1 + 8);
    // Only the beginning is compared; what follows the last colon, the reason for the failure, is
    // left open.
    EXPECT_TRUE(queued[0].startsWith("queue|" + c.firstQueued(*this))) << queued[0].toStdString();
    EXPECT_EQ(runner.lines.size(), 4);
    EXPECT_EQ(ui.callsOf({"progress"}).last(), "progress|0.9");
    // The report holds its usual groups only.
    const QString stamp = startStamp();
    ASSERT_FALSE(stamp.isEmpty());
    QStringList groups = {records::throughputStart(stamp)};
    for (const QString &label : kLabels)
        groups << records::throughput(label, iperfOutput(label));
    EXPECT_EQ(reportBytes(), expectedReport(groups));
}

// The Fping folder is given an inner folder as well, because an empty folder could still be
// removed by a plain directory removal.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileTrouble,
    ::testing::Values(
        // Folders in place of the files refuse the change, even to root.
        FileTroubleCase{"IperfCannotBeWritten",
                        [](StageFixture &f) { QDir().mkpath(f.settings.iperf_cesta); },
                        [](StageFixture &f) {
                            return "Chyba pri príprave programu iperf3: Cannot write '" +
                                   f.settings.iperf_cesta + "': ";
                        }},
        FileTroubleCase{"FpingCannotBeRemoved",
                        [](StageFixture &f) { QDir().mkpath(f.settings.fping_cesta + "/inner"); },
                        [](StageFixture &f) {
                            return "Chyba pri odstraňovaní programu Fping: Cannot remove '" +
                                   f.settings.fping_cesta + "': ";
                        }}),
    [](const ::testing::TestParamInfo<FileTroubleCase> &info) {
        return std::string(info.param.name);
    });

// ---- Settling between runs --------------------------------------------------------

// The test profile with settle times, as the real profiles have them.
class SettlingPlatform : public test::TestPlatform {
public:
    // Read each time the stage asks for the runs, so a test can set it after the fixture is built.
    int settleMs = 0;
    std::array<IperfRun, 4> iperfRuns(const Settings &s) const override
    {
        auto runs = TestPlatform::iperfRuns(s);
        // Starts at row 1 because the first run has no earlier traffic to wait out.
        for (size_t row = 1; row < runs.size(); ++row)
            runs[row].settleMs = settleMs;
        return runs;
    }
};

struct Settling : StageFixture {
    SettlingPlatform settling;
    // Must be declared after the platform it is given, since members are initialised in order of
    // declaration. Tests change the settle time later through the platform object, and the context
    // sees the change.
    RunContext settlingCtx{settings, ui, runner, *report, settling, state, stopping};
    std::vector<std::chrono::steady_clock::time_point> starts;

    Settling()
    {
        settings.latency_under_load = false;
        runner.onRun = [this](const Command &) {
            starts.push_back(std::chrono::steady_clock::now());
        };
    }
};

TEST_F(Settling, EachRunAfterTheFirstStartsOnlyOnceTheLineHadItsTime)
{
    using namespace std::chrono_literals;
    settling.settleMs = 300;
    const auto begin = std::chrono::steady_clock::now();
    throughputStage(settlingCtx);
    ASSERT_EQ(starts.size(), 4u);
    // The limit lies below the settle time of 300 ms, so a wait before the first run would be
    // caught.
    EXPECT_LT(starts[0] - begin, 250ms);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 300ms) << i;
    // No replies are scripted in this fixture; the count still holds because a run appends one
    // status whether it succeeds or fails.
    EXPECT_EQ(ui.callsOf({"statusAppend"}).size(), 4);
}

TEST_F(Settling, AClosingWindowEndsTheWaitAtOnce)
{
    using namespace std::chrono_literals;
    // A full minute makes a wait that ignored the flag easy to tell from one that ends at once.
    settling.settleMs = 60000;
    // The window closes while UP runs; the stage unwinds instead of waiting a minute.
    runner.onRun = [this](const Command &) { stopping = true; };
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(throughputStage(settlingCtx), RunStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // Only UP ran: the stop takes effect during the settle time, before DOWN is started.
    EXPECT_EQ(runner.lines.size(), 1);
}

} // namespace
} // namespace nt
