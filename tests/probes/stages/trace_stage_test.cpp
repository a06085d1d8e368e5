/*
 * Drives the route trace stage with a scripted runner and a recording window, then compares the
 * window calls, the command lines and the report with expected ones. The fixture scripts a tracert
 * answer and a Fping answer for the addresses in it, and its helpers build the window calls of a
 * good trace, a good series and a failed series, which tests join in the order the stage should
 * make them. The tests vary one condition at a time, such as an exit status, the program file, the
 * report or the platform. Scripts and hooks must be in place before the stage is called.
 */
#include "probes/trace_stage.h"

#include "run/records.h"

#include "stage_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <stdexcept>

namespace nt {
namespace {

using test::StageFixture;

// Queued to the window ahead of a successful series' output. A failed series gets no rule, so the
// two outcomes differ by more than their text.
const QString kRule(79, u'=');

const QString kTrace = QStringLiteral("\n"
                                      "Tracing route to dns.google [8.8.8.8]\n"
                                      "over a maximum of 30 hops:\n"
                                      "\n"
                                      "  1    <1 ms    <1 ms    <1 ms  192.168.1.1\n"
                                      "  2     *        *        *     Request timed out.\n"
                                      "  3     9 ms     8 ms     9 ms  172.16.0.1\n"
                                      "  4    12 ms    11 ms    12 ms  dns.google [8.8.8.8]\n"
                                      "\n"
                                      "Trace complete.\n");

// The address is part of the text, so a series whose output ended up under another address would
// show in the comparisons.
QString pingOutput(const QString &address)
{
    return "Fping 3.0: " + address + "\nReply[1] from " + address +
           ": bytes=1000 time=9.1 ms TTL=57\n...\nPackets: sent=100, rcvd=100, lost=0\n";
}

struct TraceStage : StageFixture {
    QList<QByteArray> fpingAtRun; // Fping.exe as each series found it

    TraceStage()
    {
        // The file is read during the run and not afterwards, because a later series may write it
        // again. The tracert command has another program value and is passed over.
        runner.onRun = [this](const Command &c) {
            if (c.program == settings.fping_cesta)
                fpingAtRun << readFile(settings.fping_cesta);
        };
    }

    // Makes everything succeed by default. A test that wants one series to fail scripts that line
    // again after this call, and the later answer is the one that counts.
    void scriptTrace(const QString &out)
    {
        runner.script("tracert 8.8.8.8", {0, out, ""});
        for (const QString &a : extract(out))
            runner.script(pingLine(a), {0, pingOutput(a), ""});
    }
    static QStringList extract(const QString &out);

    // Seven calls, which is where the 7 in the size checks and the index of the first series call
    // come from. The output is queued with one more newline after its own, and progress moves to
    // 0.2 before the status line and to 0.3 after scrolling.
    static QStringList traceSuccessCalls(const QString &out)
    {
        return {"queue|\n\n",   "queue|Tracert to 8.8.8.8:\n",           "queue|" + out + "\n",
                "progress|0.2", "statusAppend|Vykonaný test: Tracert\n", "outputScrollToEnd",
                "progress|0.3"};
    }
    // Three calls for each good series: rule, output, status line. Progress is not among them,
    // since it moves again only when all series are done.
    static QStringList seriesCalls(const QString &address)
    {
        return {"queue|" + kRule + "\n", "queue|" + pingOutput(address) + "\n",
                "statusAppend|Vykonaný test: Ping na IP adresu " + address + "\n"};
    }
    // Two calls for a failed series. The description goes to the text area, while the status line
    // names just the address.
    static QStringList seriesFailureCalls(const QString &address, const QString &description)
    {
        return {"queue|Chyba pri spúšťaní Fping: " + description + "\n",
                "statusAppend|Chyba pri vykonávaní testu: Fping na IP adrese " + address + "\n"};
    }
};

QStringList TraceStage::extract(const QString &out)
{
    // Kept apart from the code under test: the addresses of the outputs used here.
    if (out == kTrace)
        return {"8.8.8.8", "192.168.1.1", "172.16.0.1", "8.8.8.8"};
    QStringList found;
    for (const QString &word : out.split(QRegularExpression("[\\s\\[\\]]+"), Qt::SkipEmptyParts))
        if (QRegularExpression("^[0-9]+(\\.[0-9]+){3}$").match(word).hasMatch())
            found << word;
    return found;
}

TEST_F(TraceStage, TraceThenOneSeriesPerAddressInOrder)
{
    scriptTrace(kTrace);
    traceStage(*ctx);

    // Written out again instead of calling extract(), so that the order and the repeated target
    // are stated by the test itself.
    const QStringList addresses = {"8.8.8.8", "192.168.1.1", "172.16.0.1", "8.8.8.8"};
    QStringList expectedCalls = traceSuccessCalls(kTrace);
    QStringList expectedLines = {"tracert 8.8.8.8"};
    // The report holds the trace record first and then one ping record per series, in the order
    // the series ran.
    QStringList groups = {records::trace("8.8.8.8", kTrace)};
    for (const QString &a : addresses) {
        expectedCalls += seriesCalls(a);
        expectedLines << pingLine(a);
        groups << records::ping(pingOutput(a));
    }
    expectedCalls << "progress|0.5";
    EXPECT_EQ(ui.calls(), expectedCalls);
    EXPECT_EQ(runner.lines, expectedLines);
    EXPECT_EQ(reportBytes(), expectedReport(groups));

    // Every series found the carried program in place, started directly by its path.
    EXPECT_EQ(fpingAtRun, QList<QByteArray>(4, test::kFpingBytes));
    // Starts at 1 because command 0 is tracert, so command i belongs to addresses[i - 1]. The
    // arguments are compared as a list, which shows they are passed separately and not as one
    // joined string.
    for (int i = 1; i < runner.commands.size(); ++i) {
        EXPECT_EQ(runner.commands[i].program, settings.fping_cesta);
        EXPECT_EQ(runner.commands[i].arguments, (QStringList{addresses[i - 1], "-t", "250", "-n",
                                                             "100", "-w", "250", "-s", "1000"}));
    }
    // Left in place after the last series; the throughput stage removes it.
    EXPECT_EQ(readFile(settings.fping_cesta), test::kFpingBytes);
}

// Checks that the program file is restored before every series and not just when it is missing: a
// test for existence alone would leave the damaged file in place and fail here.
TEST_F(TraceStage, DamagedProgramIsWrittenAgainBeforeTheNextSeries)
{
    scriptTrace(kTrace);
    // This replaces the constructor's hook, so it has to record the bytes itself, and it does so
    // before spoiling them.
    runner.onRun = [this](const Command &c) {
        if (c.program != settings.fping_cesta)
            return;
        // The size is taken after the append: after series 1 it is 1, odd, and 4096 bytes are
        // written; after series 2 it is 2 and a single byte is written. A rewrite that did not cut
        // off the old tail would show after the longer one.
        fpingAtRun << readFile(settings.fping_cesta);
        // Something changes the file between two series: longer, then shorter.
        writeFile(settings.fping_cesta, fpingAtRun.size() % 2 ? QByteArray(4096, 'x') : "x");
    };
    traceStage(*ctx);
    EXPECT_EQ(fpingAtRun, QList<QByteArray>(4, test::kFpingBytes));
}

// One way for tracert to fail. The shown error and the description are separate fields because
// they differ on a non-zero exit, where the window gets the error output, and agree when the
// command cannot start.
struct TraceFailureCase {
    const char *name;
    test::ScriptedRunner::Reply reply;
    QString shownError; // what follows "Error during tracert to 8.8.8.8: "
    QString kind;
    QString description;
};

// GoogleTest finds this overload through the argument's namespace and prints the name; without it,
// a failing case would be shown as raw bytes.
void PrintTo(const TraceFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class TraceFailure : public TraceStage, public ::testing::WithParamInterface<TraceFailureCase> {};

TEST_P(TraceFailure, NoSeriesAndNoProgramAndTheStageEnds)
{
    const TraceFailureCase &c = GetParam();
    runner.script("tracert 8.8.8.8", c.reply);
    traceStage(*ctx);

    // Progress goes straight to 0.5, without the 0.2 and 0.3 of a good trace, so the run moves on
    // as if the series were done.
    EXPECT_EQ(ui.calls(),
              (QStringList{"queue|Error during tracert to 8.8.8.8: " + c.shownError + "\n",
                           "statusAppend|Chyba pri vykonávaní testu: Tracert\n", "progress|0.5"}));
    EXPECT_EQ(runner.lines, QStringList{"tracert 8.8.8.8"});
    EXPECT_EQ(reportBytes(),
              expectedReport({records::traceFailure(
                  "8.8.8.8", c.shownError, Failure{c.kind, c.description, "route trace"})}));
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
}

// The reply's values are exit status, output, error output and, where given, whether the start
// fails. With an empty error output the shown error is empty too; the description does not take
// its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceFailure,
    ::testing::Values(
        TraceFailureCase{
            "NonZeroExit",
            {1, "1.2.3.4 should not be pinged", "Unable to resolve target system name.\n"},
            "Unable to resolve target system name.\n",
            "CalledProcessError",
            "Command 'tracert 8.8.8.8' returned non-zero exit status 1."},
        TraceFailureCase{"NonZeroExitWithoutErrorOutput",
                         {1, "", ""},
                         "",
                         "CalledProcessError",
                         "Command 'tracert 8.8.8.8' returned non-zero exit status 1."},
        TraceFailureCase{"CannotStart",
                         {0, "", "", true},
                         "Command 'tracert 8.8.8.8' could not be started: no such program.",
                         "FailedToStart",
                         "Command 'tracert 8.8.8.8' could not be started: no such program."}),
    [](const ::testing::TestParamInfo<TraceFailureCase> &info) {
        return std::string(info.param.name);
    });

// The heading has no bracketed address and the single hop timed out, so the list is empty. That is
// still a good trace: it is recorded, and the program file is never written because no series
// needs it.
TEST_F(TraceStage, NoAddressMeansNoSeriesAndHalfwayAtOnce)
{
    const QString out = "Tracing route to dns.google\n  1  *  *  *  Request timed out.\n";
    scriptTrace(out);
    traceStage(*ctx);
    EXPECT_EQ(ui.calls(), traceSuccessCalls(out) << "progress|0.5");
    EXPECT_EQ(reportBytes(), expectedReport({records::trace("8.8.8.8", out)}));
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
}

TEST_F(TraceStage, FailedSeriesIsWrittenAndTheNextOneRuns)
{
    const QString out = "  1  1 ms  192.168.1.1\n  2  5 ms  10.0.0.1\n";
    scriptTrace(out);
    // Scripted after scriptTrace(), so it replaces the good answer for this address only.
    runner.script(pingLine("192.168.1.1"), {1, "partial report", "timeout"});
    traceStage(*ctx);

    const QString description = test::exitDescription(pingLine("192.168.1.1"), 1);
    // The + operators bind tighter than <<, so the final progress call is appended to the whole
    // joined list and not to the last part.
    EXPECT_EQ(ui.calls(), traceSuccessCalls(out) + seriesFailureCalls("192.168.1.1", description) +
                                  seriesCalls("10.0.0.1")
                              << "progress|0.5");
    EXPECT_EQ(reportBytes(),
              expectedReport({records::trace("8.8.8.8", out),
                              records::pingFailure(test::exitFailure(pingLine("192.168.1.1"), 1,
                                                                     "ping series 192.168.1.1")),
                              records::ping(pingOutput("10.0.0.1"))}));
    // The failed series' own output is not shown.
    for (const QString &call : ui.calls())
        EXPECT_FALSE(call.contains("partial report"));
    // The failure text names the argument list as joined.
    EXPECT_TRUE(
        description.contains(settings.fping_cesta + " 192.168.1.1 -t 250 -n 100 -w 250 -s 1000"));
}

// Both members are functions because the paths they use belong to a fixture that does not exist
// yet when the cases are listed. Only the start of the description is given, since the system's
// own error text may follow it.
struct WriteFailureCase {
    const char *name;
    std::function<void(StageFixture &)> spoil;
    std::function<QString(StageFixture &)> descriptionStart;
};

void PrintTo(const WriteFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FpingWriteFailure : public TraceStage,
                          public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(FpingWriteFailure, EverySeriesFailsAndTheStageGoesOn)
{
    const WriteFailureCase &c = GetParam();
    const QString out = "  1  1 ms  192.168.1.1\n  2  5 ms  10.0.0.1\n";
    scriptTrace(out);
    c.spoil(*this);
    traceStage(*ctx);

    EXPECT_EQ(runner.lines, QStringList{"tracert 8.8.8.8"}); // no series could start
    const QStringList calls = ui.calls();
    const QString prefix = "queue|Chyba pri spúšťaní Fping: " + c.descriptionStart(*this);
    // Seven calls for the trace, two for each of the two failed series and the last progress call
    // make 12. It is an ASSERT because the lines below index up to calls[11].
    ASSERT_EQ(calls.size(), 7 + 4 + 1);
    EXPECT_TRUE(calls[7].startsWith(prefix)) << calls[7].toStdString();
    EXPECT_EQ(calls[8],
              "statusAppend|Chyba pri vykonávaní testu: Fping na IP adrese 192.168.1.1\n");
    EXPECT_TRUE(calls[9].startsWith(prefix)) << calls[9].toStdString();
    EXPECT_EQ(calls[10], "statusAppend|Chyba pri vykonávaní testu: Fping na IP adrese 10.0.0.1\n");
    EXPECT_EQ(calls[11], "progress|0.5");

    // Two addresses give two failure records: the first failed write does not spare the second
    // series its own attempt and record.
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_EQ(report.count("Chyba pri spúšťaní Fping: "), 2);
    EXPECT_EQ(report.count("OSError: "), 2);
    EXPECT_TRUE(report.contains("Where: ping series 10.0.0.1\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FpingWriteFailure,
    ::testing::Values(
        // A folder where the program should go refuses the write, even to root.
        WriteFailureCase{
            "TargetIsAFolder", [](StageFixture &f) { QDir().mkpath(f.settings.fping_cesta); },
            [](StageFixture &f) { return "Cannot write '" + f.settings.fping_cesta + "': "; }},
        WriteFailureCase{
            "CarriedProgramMissing",
            [](StageFixture &f) { QFile::remove(f.carried.file("Fping.exe")); },
            [](StageFixture &f) { return "Cannot read '" + f.carried.file("Fping.exe") + "': "; }},
        WriteFailureCase{
            "NoCarriedFolder", [](StageFixture &f) { f.settings.carried_dir.clear(); },
            [](StageFixture &) { return QString("No carried-files folder holds Fping.exe"); }}),
    [](const ::testing::TestParamInfo<WriteFailureCase> &info) {
        return std::string(info.param.name);
    });

// With no carried program the series still run: five commands, one tracert and four series, and as
// many status lines. The file's absence shows that the stage skips the writing step altogether.
TEST_F(TraceStage, WithoutCarriedProgramsNothingIsWritten)
{
    platform.carries = false;
    scriptTrace(kTrace);
    traceStage(*ctx);
    EXPECT_EQ(runner.lines.size(), 5);
    EXPECT_EQ(ui.callsOf({"statusAppend"}).size(), 5);
    EXPECT_FALSE(QFileInfo::exists(settings.fping_cesta));
}

TEST_F(TraceStage, ReportWriteFailureMakesTheSeriesFail)
{
    // A report path that is a folder: every group fails to be written.
    const QString reportDir = root.file("report-folder");
    QDir().mkpath(reportDir);
    ReportFile broken(reportDir);
    // Shares everything with the usual context except the report, so the window and runner can
    // still be checked through the fixture.
    RunContext brokenCtx{settings, ui, runner, broken, platform, state, stopping};
    const QString out = "  1  1 ms  10.0.0.1\n";
    scriptTrace(out);

    traceStage(brokenCtx);

    const QStringList calls = ui.calls();
    // Seven trace calls, three for the series, two for its failure and one for progress make 13.
    // The series shows its good output first and fails only when its record is written, which is
    // why both sets of calls appear.
    ASSERT_EQ(calls.size(), 7 + 3 + 2 + 1);
    EXPECT_EQ(calls.mid(7, 3), seriesCalls("10.0.0.1"));
    EXPECT_EQ(calls[10], "queue|Chyba pri spúšťaní Fping: " + broken.lastError() + "\n");
    EXPECT_TRUE(broken.lastError().contains(reportDir));
    EXPECT_EQ(calls[11], "statusAppend|Chyba pri vykonávaní testu: Fping na IP adrese 10.0.0.1\n");
    EXPECT_EQ(calls[12], "progress|0.5");
}

TEST_F(TraceStage, AnyOtherFailureOfASeriesIsWrittenAsItsFailure)
{
    const QString out = "  1  1 ms  192.168.1.1\n  2  5 ms  10.0.0.1\n";
    scriptTrace(out);
    // value(0) gives an empty string when a command has no arguments, where indexing would be out
    // of range. The exception's text becomes the description and "Exception" the kind in the
    // report.
    runner.onRun = [](const Command &c) {
        if (c.arguments.value(0) == "192.168.1.1")
            throw std::runtime_error("pipe broke");
    };
    traceStage(*ctx);
    EXPECT_EQ(ui.calls(), traceSuccessCalls(out) + seriesFailureCalls("192.168.1.1", "pipe broke") +
                                  seriesCalls("10.0.0.1")
                              << "progress|0.5");
    EXPECT_TRUE(QString::fromUtf8(reportBytes()).contains("Exception: pipe broke\r\n"));
}

TEST_F(TraceStage, ClosingProgramUnwindsInsteadOfFailingTheSeries)
{
    scriptTrace(kTrace);
    // Only commands started directly have a program set, so tracert passes and the first series
    // throws. RunStopped must escape the stage: no failure lines, no further series and no 0.5,
    // while the trace record already written stays.
    runner.onRun = [](const Command &c) {
        if (!c.program.isEmpty())
            throw RunStopped{};
    };
    EXPECT_THROW(traceStage(*ctx), RunStopped);
    EXPECT_EQ(ui.calls(), traceSuccessCalls(kTrace));
    EXPECT_EQ(reportBytes(), expectedReport({records::trace("8.8.8.8", kTrace)}));
}

// Working folders whose names a command interpreter would misread: the program is
// written there and started directly by that path.
class AwkwardWorkingFolder : public TraceStage,
                             public ::testing::WithParamInterface<const char *> {};

TEST_P(AwkwardWorkingFolder, ProgramIsWrittenAndStartedByItsPath)
{
    useWorkingFolder(QString::fromUtf8(GetParam()));
    const std::unique_ptr<Platform> windows = makeWindowsPlatform();
    RunContext windowsCtx{settings, ui, runner, *report, *windows, state, stopping};
    const QString fping = workDir + "/Fping.exe";
    ASSERT_EQ(settings.fping_cesta, fping);
    // Quotes appear in the displayed line only where the path has a space. The program itself,
    // checked below, stays unquoted, because it is started without a command interpreter.
    const QString pathItem = fping.contains(u' ') ? "\"" + fping + "\"" : fping;
    const QString line = pathItem + " 10.0.0.1 -t 250 -n 100 -w 250 -s 1000";
    runner.script("tracert 8.8.8.8", {0, "  1  1 ms  10.0.0.1\n", ""});
    runner.script(line, {0, pingOutput("10.0.0.1"), ""});

    traceStage(windowsCtx);

    ASSERT_EQ(runner.commands.size(), 2);
    EXPECT_EQ(runner.commands[1].line, line);
    EXPECT_EQ(runner.commands[1].program, fping);
    EXPECT_EQ(fpingAtRun, QList<QByteArray>{test::kFpingBytes});
    EXPECT_EQ(ui.callsOf({"statusAppend"}).last(),
              "statusAppend|Vykonaný test: Ping na IP adresu 10.0.0.1\n");
}

// "a&b|c^d%e!f" has special characters but no space, so it adds no need for quotes; "x|y ^z" has
// both. The last name also takes a non-ASCII letter through the path.
INSTANTIATE_TEST_SUITE_P(Folders, AwkwardWorkingFolder,
                         ::testing::Values("My Folder", "a&b|c^d%e!f", "a & b", "x|y ^z",
                                           "100% (test)!", "Dokumenty Jána & co; echo"));

} // namespace
} // namespace nt
