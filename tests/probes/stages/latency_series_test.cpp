// The latency series around the throughput runs, with the Windows command lines
// answered by a scripted runner: their records, texts and status lines, what a failed
// series leaves, and Fping.exe kept until the last run.

#include "probes/latency_series.h"
#include "probes/throughput_stage.h"
#include "run/records.h"

#include "stage_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace nt {
namespace {

using test::StageFixture;
using Reply = test::ScriptedRunner::Reply;
using Status = CommandResult::Status;

// Indexed by row, in the order of the platform's runs: rows 0 and 1 go to iperf_server, rows 2 and
// 3 to iperf_server_bb.
const QStringList kLabels = {"UP", "DOWN", "BB UP", "BB DOWN"};

// A Windows Fping report: echoes answered after ms, ms + 1, ms + 2, ms, ...
QString fpingOutput(const QString &address, int echoes, double ms)
{
    QString s = QStringLiteral("Pinging %1 with 1000 bytes of data every 200 ms:\n\n").arg(address);
    // The times cycle through three values, which puts the median at ms + 1. With 20 echoes from
    // 10.0 there are seven of 10, seven of 11 and six of 12, so the tenth and eleventh in order
    // are both 11.
    for (int i = 1; i <= echoes; ++i)
        s += QStringLiteral("Reply[%1] from %2: bytes=1000 time=%3 ms TTL=57\n")
                 .arg(i)
                 .arg(address)
                 .arg(ms + (i - 1) % 3, 0, 'f', 1);
    // Both %2 marks take the same number, so sent equals received and the loss is 0.
    return s + QStringLiteral("\nPing statistics for %1:\n"
                              "        Packets: Sent = %2, Received = %2, Lost = 0 (0% loss)\n")
                   .arg(address)
                   .arg(echoes);
}

QString iperfOutput(const QString &label)
{
    // The label at the end makes each run's output different, so an output recorded under another
    // run's heading fails the comparison.
    return "iperf 3.1.3\n[SUM]   0.00-15.00 sec  112 MBytes  62.6 Mbits/sec  receiver\n" + label +
           "\n";
}

// What a backbone series cut short by its run had printed: its heading and one echo,
// or its heading alone.
const QString kCutHeader = "Pinging 127.0.0.2 with 1000 bytes of data every 200 ms:\n\n";
// Built from kCutHeader, which must stay defined above it: globals of one source file are
// initialised from top to bottom. The single echo of 21.0 ms is also its own median.
const QString kCutEcho = kCutHeader + "Reply[1] from 127.0.0.2: bytes=1000 time=21.0 ms TTL=57\n";
// A refused connection, in other words than those of a busy server; it is recorded as a failed
// run.
const QString kRefused = "iperf3: error - unable to connect to server: Connection refused\n";
// Holds neither an echo time nor statistics, so no median can come from it.
const QString kNoAnswer = "Pinging 127.0.0.2 with 1000 bytes of data every 200 ms:\n\n"
                          "127.0.0.2: request timed out\n";

// Scripts a stage in which every run and every series succeeds. A test then scripts again only the
// lines it wants to go wrong, which relies on the later reply for a line replacing the earlier
// one.
struct LatencyStage : StageFixture {
    // Fping.exe as each command found it (empty: absent).
    QList<QByteArray> fpingAt;

    LatencyStage()
    {
        // The series are optional; with this off the stage would make the throughput runs alone.
        settings.latency_under_load = true;
        // Called for runs and series alike, so a full stage leaves ten entries: four runs, two
        // idle series and four loaded ones.
        runner.onRun = [this](const Command &) {
            fpingAt << (QFileInfo::exists(settings.fping_cesta) ? readFile(settings.fping_cesta)
                                                                : QByteArray());
        };
        // A reply is the exit status, the standard output and the error output, in that order.
        for (int row = 0; row < 4; ++row)
            runner.script(iperfLine(row), {0, iperfOutput(kLabels[row]), ""});
        // The medians are 11 idle and 51 loaded here, 21 and 22 for the backbone server. These
        // give the +40 ms and +1 ms expected throughout; idleOk, loadedOk and the first test
        // repeat the four figures and must change with them.
        scriptSeries(settings.iperf_server, 10.0, 50.0);
        scriptSeries(settings.iperf_server_bb, 20.0, 21.0);
    }

    // Idle median idleMs + 1, loaded median loadedMs + 1.
    void scriptSeries(const QString &server, double idleMs, double loadedMs)
    {
        runner.script(idleSeriesLine(server), {0, fpingOutput(server, 20, idleMs), ""});
        // The loaded command line depends on the server alone, so this one reply answers the
        // series beside both of its runs.
        runner.script(loadedSeriesLine(server), {0, fpingOutput(server, 60, loadedMs), ""});
    }

    QStringList status() const
    {
        QStringList out;
        // Drops the call's name and keeps everything after the first bar, even if the text held
        // another.
        for (const QString &c : ui.callsOf({"statusAppend"}))
            out << c.section(u'|', 1);
        return out;
    }
    QString report() const { return QString::fromUtf8(reportBytes()); }
};

TEST_F(LatencyStage, IdleSeriesBeforeEachServersRunsAndALoadedOneBesideEachRun)
{
    throughputStage(*ctx);
    const QString up = settings.iperf_server, bb = settings.iperf_server_bb;
    // Each idle series comes before its own server's first run, as it is the baseline for both
    // runs to that server. A loaded series is listed after its run because it starts while the run
    // is under way.
    EXPECT_EQ(runner.lines,
              (QStringList{idleSeriesLine(up), iperfLine(0), loadedSeriesLine(up), iperfLine(1),
                           loadedSeriesLine(up), idleSeriesLine(bb), iperfLine(2),
                           loadedSeriesLine(bb), iperfLine(3), loadedSeriesLine(bb)}));
    // Each loaded series starts 2 s into its run.
    ASSERT_EQ(runner.besideRuns.size(), 4);
    // Each entry joins the run, the series beside it and the delay before the series starts. The
    // size is asserted first because indexing past the end of the list is not allowed.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(runner.besideRuns[row],
                  iperfLine(row) + " | " + loadedSeriesLine(row < 2 ? up : bb) + " | 2000 ms");

    // A run's own result comes first, then what its load added.
    EXPECT_EQ(status(), (QStringList{"Úspešne vykonaný test: Iperfu UP\n",
                                     "Iperf UP: odozva pri zaťažení +40 ms\n",
                                     "Úspešne vykonaný test: Iperfu DOWN\n",
                                     "Iperf DOWN: odozva pri zaťažení +40 ms\n",
                                     "Úspešne vykonaný test: Iperfu BB UP\n",
                                     "Iperf BB UP: odozva pri zaťažení +1 ms\n",
                                     "Úspešne vykonaný test: Iperfu BB DOWN\n",
                                     "Iperf BB DOWN: odozva pri zaťažení +1 ms\n"}));
    // Four steps for ten commands: the series do not move the progress.
    EXPECT_EQ(ui.callsOf({"progress"}),
              (QStringList{"progress|0.6", "progress|0.7", "progress|0.8", "progress|0.9"}));

    // The stamp is taken from the clock during the stage, so it is read back from the report and
    // put into the expected text. The pattern is anchored at the very start: the throughput start
    // record has to come first.
    const QString stamp =
        QRegularExpression("^={63}\r\n([-0-9 :.]+)\r\n").match(report()).captured(1);
    // Without a match the stamp is empty, and comparing the whole report would only hide the
    // cause.
    ASSERT_FALSE(stamp.isEmpty());
    QStringList groups{records::throughputStart(stamp)};
    for (int row = 0; row < 4; ++row) {
        const QString &server = row < 2 ? up : bb;
        // True for rows 0 and 2, the first run to each server, where the idle series is recorded.
        // The idle figure is 10.0 for row 0 and 20.0 for row 2.
        if (row % 2 == 0)
            groups << records::latency(records::latencyIdleHeading(server),
                                       fpingOutput(server, 20, row ? 20.0 : 10.0));
        // The two overlap in time, yet the run's record is written whole before that of its
        // series.
        groups << records::throughput(kLabels[row], iperfOutput(kLabels[row]))
               << records::latency(records::latencyLoadedHeading(kLabels[row], server),
                                   fpingOutput(server, 60, row < 2 ? 50.0 : 21.0));
    }
    // Compared as bytes and in full, so an extra group, a changed order or another line ending
    // fails.
    EXPECT_EQ(reportBytes(), expectedReport(groups));

    // The output box: each series under a rule and its heading, after its run.
    const QStringList queued = ui.callsOf({"queue"});
    ASSERT_GE(queued.size(), 6);
    EXPECT_EQ(queued.mid(0, 3), (QStringList{"queue|" + records::longRule() + "\n",
                                             "queue|Odozva bez zaťaženia na " + up + "\n",
                                             "queue|" + fpingOutput(up, 20, 10.0) + "\n"}));
    // Entries 3 and 4, between the idle and the loaded series, fall where run UP shows its own
    // output.
    EXPECT_EQ(queued.mid(5, 3), (QStringList{"queue|" + records::longRule() + "\n",
                                             "queue|Odozva pri zaťažení Iperfu UP na " + up + "\n",
                                             "queue|" + fpingOutput(up, 60, 50.0) + "\n"}));
}

TEST_F(LatencyStage, FpingStaysFromTheFirstSeriesToTheLastRunAndGoesThen)
{
    // Left behind by the hop series, and changed since.
    writeFile(settings.fping_cesta, "changed");
    throughputStage(*ctx);
    // All ten commands see the carried bytes: the changed file was replaced before the first one,
    // and nothing removed it in between.
    EXPECT_EQ(fpingAt, QList<QByteArray>(10, test::kFpingBytes));
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
    EXPECT_TRUE(QFileInfo::exists(settings.iperf_cesta)); // the closing stage removes it
}

TEST_F(LatencyStage, WithoutCarriedProgramsFpingIsNeverWritten)
{
    // With nothing carried the stage has no file to write or remove, but the series are still run,
    // as the count of four below shows.
    platform.carries = false;
    throughputStage(*ctx);
    EXPECT_EQ(fpingAt, QList<QByteArray>(10, QByteArray()));
    EXPECT_EQ(runner.besideRuns.size(), 4);
}

// ---- Series that fail --------------------------------------------------------------

struct SeriesCase {
    const char *name;
    // Called after the fixture has scripted its good replies and before the stage starts. It is a
    // function because the command lines come from the fixture's settings, which do not exist yet
    // when the table is built.
    std::function<void(LatencyStage &)> spoil;
    QStringList status;
    // The groups after the throughput start record, from the fixture's own texts.
    std::function<QStringList(LatencyStage &)> groups;
};

// Prints the name alone, since the functions in a case have no readable form.
void PrintTo(const SeriesCase &c, std::ostream *os)
{
    *os << c.name;
}

// Picks the idle figure by address, so the two servers of the fixture must have different ones.
QString idleOk(LatencyStage &f, const QString &server)
{
    return records::latency(records::latencyIdleHeading(server),
                            fpingOutput(server, 20, server == f.settings.iperf_server ? 10 : 20));
}

// Repeats the loaded figures scripted in the constructor, 50.0 for rows 0 and 1 and 21.0 for the
// other two.
QString loadedOk(LatencyStage &f, int row)
{
    const QString &server = row < 2 ? f.settings.iperf_server : f.settings.iperf_server_bb;
    return records::latency(records::latencyLoadedHeading(kLabels[row], server),
                            fpingOutput(server, 60, row < 2 ? 50.0 : 21.0));
}

QString runOk(int row)
{
    return records::throughput(kLabels[row], iperfOutput(kLabels[row]));
}

// Every group up to the backbone runs, all measured.
QStringList untilBackboneRuns(LatencyStage &f)
{
    // The backbone's idle series is included because it is recorded before either backbone run;
    // the cases that add rows 2 and 3 continue from here.
    return {
        idleOk(f, f.settings.iperf_server),   runOk(0), loadedOk(f, 0), runOk(1), loadedOk(f, 1),
        idleOk(f, f.settings.iperf_server_bb)};
}

// LatencyStage is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FailedSeries : public LatencyStage, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(FailedSeries, IsRecordedAsSuchAndTheRunsGoOn)
{
    const SeriesCase &c = GetParam();
    // Has to come before the stage, which takes the replies as it goes.
    c.spoil(*this);
    throughputStage(*ctx);
    EXPECT_EQ(status(), c.status);
    const QString stamp =
        QRegularExpression("^={63}\r\n([-0-9 :.]+)\r\n").match(report()).captured(1);
    ASSERT_FALSE(stamp.isEmpty());
    // Compared as std::string, which GoogleTest prints as readable text when the reports differ.
    EXPECT_EQ(report().toStdString(),
              QString::fromUtf8(
                  expectedReport(QStringList{records::throughputStart(stamp)} + c.groups(*this)))
                  .toStdString());
}

// Two lines for each row: the run at index 2 * row and its latency at 2 * row + 1. The cases below
// replace indexes 5 and 7, the latency lines of the backbone runs.
const QStringList kAllMeasured = {
    "Úspešne vykonaný test: Iperfu UP\n",      "Iperf UP: odozva pri zaťažení +40 ms\n",
    "Úspešne vykonaný test: Iperfu DOWN\n",    "Iperf DOWN: odozva pri zaťažení +40 ms\n",
    "Úspešne vykonaný test: Iperfu BB UP\n",   "Iperf BB UP: odozva pri zaťažení +1 ms\n",
    "Úspešne vykonaný test: Iperfu BB DOWN\n", "Iperf BB DOWN: odozva pri zaťažení +1 ms\n"};

// Works on its own copy, so kAllMeasured stays as it is and calls can be nested to change two
// lines.
QStringList withStatus(QStringList lines, int index, const QString &line)
{
    lines[index] = line;
    return lines;
}

// Four ways to lose or shorten a series: the idle one unanswered, the loaded one never started,
// and the loaded one cut with or without an echo. Each case states the status lines and the report
// groups that must follow.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedSeries,
    ::testing::Values(
        // The backbone server answers no echo: Fping's non-zero status, its output kept.
        SeriesCase{
            "IdleSeriesUnanswered",
            [](LatencyStage &f) {
                // Without an idle median there is nothing to subtract, so one failed series leaves
                // both backbone runs without a figure.
                f.runner.script(f.idleSeriesLine(f.settings.iperf_server_bb), {1, kNoAnswer, ""});
            },
            withStatus(withStatus(kAllMeasured, 5, "Iperf BB UP: odozva pri zaťažení nezmeraná\n"),
                       7, "Iperf BB DOWN: odozva pri zaťažení nezmeraná\n"),
            [](LatencyStage &f) {
                const QString bb = f.settings.iperf_server_bb;
                const QString line = f.idleSeriesLine(bb);
                // The failure stands where the idle record would have been. The loaded series are
                // still run and recorded whole, though no added latency comes from them.
                return QStringList{
                    idleOk(f, f.settings.iperf_server),
                    runOk(0),
                    loadedOk(f, 0),
                    runOk(1),
                    loadedOk(f, 1),
                    records::latencyFailure(records::latencyIdleHeading(bb),
                                            test::exitFailure(line, 1, "idle latency series " + bb),
                                            kNoAnswer),
                    runOk(2),
                    loadedOk(f, 2),
                    runOk(3),
                    loadedOk(f, 3)};
            }},
        // The public server refuses both runs at once: their series never start, and
        // the backbone runs are measured.
        SeriesCase{"RunsRefusedSeriesNeverStarted",
                   [](LatencyStage &f) {
                       f.runner.script(f.iperfLine(0), {1, "", kRefused});
                       f.runner.script(f.iperfLine(1), {1, "", kRefused});
                       // The reply carries a full set of echoes, but the record expected below has
                       // an empty output: a series that did not start has nothing to show.
                       Reply loaded{0, fpingOutput(f.settings.iperf_server, 60, 50.0), ""};
                       loaded.beside = Status::NotStarted;
                       f.runner.script(f.loadedSeriesLine(f.settings.iperf_server), loaded);
                   },
                   {"Test Iperf UP zlyhal\n", "Iperf UP: odozva pri zaťažení nezmeraná\n",
                    "Test Iperf DOWN zlyhal\n", "Iperf DOWN: odozva pri zaťažení nezmeraná\n",
                    kAllMeasured[4], kAllMeasured[5], kAllMeasured[6], kAllMeasured[7]},
                   [](LatencyStage &f) {
                       const QString up = f.settings.iperf_server;
                       QStringList groups{idleOk(f, up)};
                       for (int row : {0, 1}) {
                           const QString &label = kLabels[row];
                           const Failure run =
                               test::exitFailure(f.iperfLine(row), 1, "throughput run " + label);
                           // A failure is its kind, its message and the step it belongs to. The
                           // message quotes both commands, since the series failed only because
                           // its run had ended first.
                           const Failure notStarted{"NotStarted",
                                                    "Command '" + f.loadedSeriesLine(up) +
                                                        "' was not started: '" + f.iperfLine(row) +
                                                        "' had ended before its start.",
                                                    "loaded latency series " + label};
                           // One refused run leaves two records, its own failure with the error
                           // output and then that of its series.
                           groups << records::throughputFailure(label, run, kRefused)
                                  << records::latencyFailure(
                                         records::latencyLoadedHeading(label, up), notStarted, "");
                       }
                       // The next server starts afresh with its own idle series, so its four
                       // records are the usual ones.
                       return groups + QStringList{idleOk(f, f.settings.iperf_server_bb), runOk(2),
                                                   loadedOk(f, 2), runOk(3), loadedOk(f, 3)};
                   }},
        // The backbone series were still running when their runs ended: the echoes
        // they got are kept as their series, and the runs' own results stand.
        SeriesCase{
            "SeriesEndedWithItsRunKeepsItsEchoes",
            [](LatencyStage &f) {
                // The one echo gives a loaded median of 21 against an idle one of 21, hence +0 ms
                // in place of the usual +1 ms.
                Reply cut{0, kCutEcho, ""};
                cut.beside = Status::EndedWithCommand;
                f.runner.script(f.loadedSeriesLine(f.settings.iperf_server_bb), cut);
            },
            withStatus(withStatus(kAllMeasured, 5, "Iperf BB UP: odozva pri zaťažení +0 ms\n"), 7,
                       "Iperf BB DOWN: odozva pri zaťažení +0 ms\n"),
            [](LatencyStage &f) {
                const QString bb = f.settings.iperf_server_bb;
                QStringList groups = untilBackboneRuns(f);
                // These are ordinary latency records, not failures, although the kept output ends
                // without statistics.
                for (int row : {2, 3})
                    groups << runOk(row)
                           << records::latency(records::latencyLoadedHeading(kLabels[row], bb),
                                               kCutEcho);
                return groups;
            }},
        // Cut before any answer, a series has nothing to keep: it failed, with what it
        // printed.
        SeriesCase{
            "SeriesEndedWithItsRunBeforeAnyAnswer",
            [](LatencyStage &f) {
                // The same ending as in the case above but without an echo; that alone turns the
                // series into a failure.
                Reply cut{0, kCutHeader, ""};
                cut.beside = Status::EndedWithCommand;
                f.runner.script(f.loadedSeriesLine(f.settings.iperf_server_bb), cut);
            },
            withStatus(withStatus(kAllMeasured, 5, "Iperf BB UP: odozva pri zaťažení nezmeraná\n"),
                       7, "Iperf BB DOWN: odozva pri zaťažení nezmeraná\n"),
            [](LatencyStage &f) {
                const QString bb = f.settings.iperf_server_bb;
                QStringList groups = untilBackboneRuns(f);
                for (int row : {2, 3}) {
                    // The run itself is recorded as measured; only its series fails, and the
                    // heading it had printed is kept as the failure's output.
                    const Failure ended{"EndedWithCommand",
                                        "Command '" + f.loadedSeriesLine(bb) +
                                            "' was still running when '" + f.iperfLine(row) +
                                            "' ended, and was ended with it.",
                                        "loaded latency series " + kLabels[row]};
                    groups << runOk(row)
                           << records::latencyFailure(
                                  records::latencyLoadedHeading(kLabels[row], bb), ended,
                                  kCutHeader);
                }
                return groups;
            }}),
    [](const ::testing::TestParamInfo<SeriesCase> &info) { return std::string(info.param.name); });

// A server busy with another client refuses the first attempt at once; the series
// beside it never starts, and the one beside the attempt on the next port counts.
TEST_F(LatencyStage, ARunRefusedAsBusyHasItsSeriesBesideTheAttemptThatRan)
{
    // Set before iperfRuns is asked below, because the second port becomes the run's other port.
    settings.iperf_ports = {5201, 5202};
    // These words are what makes the refusal a busy one, recorded with its port and followed by
    // another attempt.
    const QString busyErr = "iperf3: error - the server is busy running a test. try again later\n";
    Reply busy{1, "", busyErr};
    // The attempt is over before the 2 s delay has passed, so the series beside it has no time to
    // start.
    busy.endsAtOnce = true;
    runner.script(iperfLine(0), busy);
    // On an empty list value(0) gives a default entry, not a crash; the comparison of besideRuns
    // would then fail.
    const QString nextPort = platform.iperfRuns(settings)[0].otherPorts.value(0).command.line;
    runner.script(nextPort, {0, iperfOutput("UP"), ""});
    throughputStage(*ctx);

    const QString up = settings.iperf_server;
    // One run, two attempts: each is given its own series with the same delay, since it is not
    // known beforehand which attempt will be accepted.
    EXPECT_EQ(runner.besideRuns.mid(0, 2),
              (QStringList{iperfLine(0) + " | " + loadedSeriesLine(up) + " | 2000 ms",
                           nextPort + " | " + loadedSeriesLine(up) + " | 2000 ms"}));
    // The refusal leaves no status line; the box shows only how the run ended.
    EXPECT_EQ(status().mid(0, 2), (QStringList{"Úspešne vykonaný test: Iperfu UP\n",
                                               "Iperf UP: odozva pri zaťažení +40 ms\n"}));
    const QString stamp =
        QRegularExpression("^={63}\r\n([-0-9 :.]+)\r\n").match(report()).captured(1);
    // The busy attempt has a record of its own, but its unstarted series has none, so a single
    // loaded series follows the run.
    const QString expected = QString::fromUtf8(expectedReport(
        {records::throughputStart(stamp),
         records::latency(records::latencyIdleHeading(up), fpingOutput(up, 20, 10.0)),
         records::throughputBusy("UP", 5201, test::exitDescription(iperfLine(0), 1), busyErr),
         records::throughput("UP", iperfOutput("UP")),
         records::latency(records::latencyLoadedHeading("UP", up), fpingOutput(up, 60, 50.0))}));
    // Only the groups of the first run are checked; the report goes on with the other three.
    EXPECT_TRUE(report().startsWith(expected)) << report().toStdString();
}

TEST_F(LatencyStage, FpingThatCannotBeWrittenFailsEverySeriesAndEveryRunStillMeasures)
{
    // A folder in place of the file refuses the write, even to root.
    QDir().mkpath(settings.fping_cesta + "/inner");
    throughputStage(*ctx);
    // No series command is started at all: each one fails at the writing of its program, before
    // there is anything to run.
    EXPECT_EQ(runner.lines, (QStringList{iperfLine(0), iperfLine(1), iperfLine(2), iperfLine(3)}));
    EXPECT_TRUE(runner.besideRuns.isEmpty());
    EXPECT_EQ(status(), (QStringList{"Úspešne vykonaný test: Iperfu UP\n",
                                     "Iperf UP: odozva pri zaťažení nezmeraná\n",
                                     "Úspešne vykonaný test: Iperfu DOWN\n",
                                     "Iperf DOWN: odozva pri zaťažení nezmeraná\n",
                                     "Úspešne vykonaný test: Iperfu BB UP\n",
                                     "Iperf BB UP: odozva pri zaťažení nezmeraná\n",
                                     "Úspešne vykonaný test: Iperfu BB DOWN\n",
                                     "Iperf BB DOWN: odozva pri zaťažení nezmeraná\n"}));
    // Two idle and four loaded series, each with a failure record of its own.
    EXPECT_EQ(report().count("Chyba pri meraní: "), 6);
    // The path is escaped because a dot or backslash in it would act as part of the pattern, and
    // [^\r]* keeps a match within one line.
    EXPECT_EQ(report().count(QRegularExpression("Chyba pri meraní: [^\r]*: Cannot write '" +
                                                QRegularExpression::escape(settings.fping_cesta))),
              6);
    // Its removal at the end fails too, and says so in the output box only.
    EXPECT_TRUE(ui.callsOf({"queue"}).last().startsWith(
        "queue|Chyba pri odstraňovaní programu Fping: Cannot remove '" + settings.fping_cesta));
}

TEST(LatencyStatus, TheAddedLatencyInWholeMillisecondsWithItsSign)
{
    EXPECT_EQ(latencyStatus("UP", 212.4), "Iperf UP: odozva pri zaťažení +212 ms\n");
    // A half rounds up, to +1.
    EXPECT_EQ(latencyStatus("BB DOWN", 0.5), "Iperf BB DOWN: odozva pri zaťažení +1 ms\n");
    // A small fall rounds to zero and is then shown with a plus; the sign follows the rounded
    // number, not the measured one.
    EXPECT_EQ(latencyStatus("DOWN", -0.4), "Iperf DOWN: odozva pri zaťažení +0 ms\n");
    EXPECT_EQ(latencyStatus("DOWN", -3.6), "Iperf DOWN: odozva pri zaťažení -4 ms\n");
    // No value stands for a latency that could not be worked out, which is told apart from a
    // measured +0 ms.
    EXPECT_EQ(latencyStatus("BB UP", std::nullopt), "Iperf BB UP: odozva pri zaťažení nezmeraná\n");
}

} // namespace
} // namespace nt
