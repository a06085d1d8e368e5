/*
 * Checks what the Windows and Linux platform profiles build: command lines, labels, progress
 * values, ports, pauses and the choice between the shell and a direct start. The Windows tests
 * compare only strings and fields, so they need no Windows machine. Some Linux tests also hand the
 * built commands to ProcessRunner and read the real output, which needs the tools on the machine.
 * Each command carries a line for display, and a program with arguments when it is started
 * directly, so the tests check that these forms agree.
 */
#include "app/settings.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "probes/windows_cmdline.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace nt {
namespace {

// Joins the folder and the file names with plain backslashes, so the folder must come without a
// trailing one. carried_dir lies outside the folder, which lets a test tell the search path of a
// program from the place the program is started from.
Settings windowsSettings(const QString &folder)
{
    Settings s;
    s.aktualny_priecinok = folder;
    s.cesta_k_vystupnemu_suboru = folder + QStringLiteral("\\TEST_OUTPUT.txt");
    s.fping_cesta = folder + QStringLiteral("\\Fping.exe");
    s.iperf_cesta = folder + QStringLiteral("\\iperf3.exe");
    s.carried_dir = QStringLiteral("C:\\Program Files\\Network TEST\\assets");
    s.destination_ip = QStringLiteral("8.8.8.8");
    s.iperf_server = QStringLiteral("iperf.provider.test");
    s.iperf_server_bb = QStringLiteral("bb.provider.test");
    return s;
}

// The comparison is on whole strings because the nested quotes in the PowerShell lines are part of
// what cmd.exe receives. Any tidying of quotes or spaces in the profile shows up here.
TEST(WindowsPlatform, SystemCommandsCharacterForCharacter)
{
    const auto rows = makeWindowsPlatform()->systemCommands();
    // The entries stand in the order of the profile's rows and are matched by index. The success
    // and failure labels differ in the last two entries only.
    const struct {
        const char *success, *failure, *line;
    } expected[] = {
        {"IP_address", "IP_address",
         R"(powershell "Get-NetIPAddress -InterfaceAlias "*Ethernet*","*Wi-Fi*" -AddressFamily IPv4 | Select InterfaceAlias, IPAddress")"},
        {"Network_adapter", "Network_adapter",
         R"(powershell "Get-NetAdapter | Select-Object InterfaceDescription, Name, Status, LinkSpeed, MacAddress")"},
        {"Route", "Route", R"(powershell "Get-NetRoute")"},
        {"MTU_check", "MTU", "netsh interface ipv4 show subinterfaces"},
        {"IF_ERR_check", "ERR", "netstat -e"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Counts rows from 1 in failure messages, while the index starts at 0.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(rows[i].successLabel, QString::fromUtf8(expected[i].success));
        EXPECT_EQ(rows[i].failureLabel, QString::fromUtf8(expected[i].failure));
        EXPECT_EQ(rows[i].command.line, QString::fromUtf8(expected[i].line));
        EXPECT_TRUE(rows[i].command.program.isEmpty()); // through cmd.exe
    }
}

// A plain address leaves program empty, so the trace goes through cmd.exe like the counters. The
// next test shows the other branch.
TEST(WindowsPlatform, CountersTraceAndCarriedPrograms)
{
    const auto p = makeWindowsPlatform();
    EXPECT_EQ(p->counters().line, QStringLiteral("netstat -e"));
    EXPECT_TRUE(p->counters().program.isEmpty());
    const Command trace = p->trace(QStringLiteral("8.8.8.8"));
    EXPECT_EQ(trace.line, QStringLiteral("tracert 8.8.8.8"));
    EXPECT_TRUE(trace.program.isEmpty());
    EXPECT_TRUE(p->carriesPrograms());
}

// In cmd.exe the & would end the tracert command and start calc as a second one. Such a
// destination therefore switches the command to a direct start: program and nativeArguments are
// filled, while line keeps the same text for display.
TEST(WindowsPlatform, TraceDestinationIsNeverReadByCmd)
{
    const Command trace = makeWindowsPlatform()->trace(QStringLiteral("8.8.8.8&calc"));
    EXPECT_EQ(trace.line, QStringLiteral("tracert 8.8.8.8&calc"));
    EXPECT_EQ(trace.program, QStringLiteral("tracert"));
    EXPECT_EQ(trace.nativeArguments, QStringLiteral("8.8.8.8&calc"));
}

// Both strings are UTF-8 and are converted with fromUtf8, since one of the folders has letters
// outside ASCII.
struct PingCase {
    const char *folder;
    const char *line;
};

class WindowsPing : public ::testing::TestWithParam<PingCase> {};

// Only the displayed line quotes the path. The program field must hold the bare path, because
// quotes there would become part of the file name.
TEST_P(WindowsPing, StartsFpingDirectlyWithTheJoinedList)
{
    const QString folder = QString::fromUtf8(GetParam().folder);
    const Settings s = windowsSettings(folder);
    const Command c = makeWindowsPlatform()->ping(s, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(c.line, QString::fromUtf8(GetParam().line));
    EXPECT_EQ(c.program, s.fping_cesta);
    // The folder has no influence on the arguments. On Windows -t is the gap between echoes and -w
    // the wait for a reply, whereas the Linux fping takes -p for the gap and -t for the wait.
    EXPECT_EQ(c.nativeArguments, QStringLiteral("192.168.1.1 -t 250 -n 100 -w 250 -s 1000"));
    EXPECT_TRUE(c.pathFront.isEmpty());
}

// A folder without blanks stays unquoted, one with a space is quoted, and so is one with a tab.
// The last case uses ordinary literals because a raw string would keep \t as two characters
// instead of a tab.
INSTANTIATE_TEST_SUITE_P(
    Folders, WindowsPing,
    ::testing::Values(
        PingCase{R"(C:\Users\jan\Desktop)",
                 R"(C:\Users\jan\Desktop\Fping.exe 192.168.1.1 -t 250 -n 100 -w 250 -s 1000)"},
        PingCase{
            R"(C:\Users\Jan Novak\Desktop)",
            R"("C:\Users\Jan Novak\Desktop\Fping.exe" 192.168.1.1 -t 250 -n 100 -w 250 -s 1000)"},
        PingCase{
            "C:\\Users\\Ján\tŠťastný",
            "\"C:\\Users\\Ján\tŠťastný\\Fping.exe\" 192.168.1.1 -t 250 -n 100 -w 250 -s 1000"}));

// Both series go to the given host and differ only in their number of echoes, 20 idle and 60
// loaded. The 60 follow from the 15 s throughput run: (15000 - 2000 - 1000) / 200 = 60.
TEST(WindowsPlatform, LatencySeriesAreFpingSeriesOfTheSameForm)
{
    const Settings s = windowsSettings(QStringLiteral(R"(C:\Users\Jan Novak\Desktop)"));
    const LatencySeries series =
        makeWindowsPlatform()->latencySeries(s, QStringLiteral("iperf.provider.test"));
    EXPECT_EQ(series.idle.line,
              QStringLiteral(R"("C:\Users\Jan Novak\Desktop\Fping.exe" )"
                             R"(iperf.provider.test -t 200 -n 20 -w 1000 -s 1000)"));
    EXPECT_EQ(series.loaded.nativeArguments,
              QStringLiteral("iperf.provider.test -t 200 -n 60 -w 1000 -s 1000"));
    for (const Command &c : {series.idle, series.loaded})
        EXPECT_EQ(c.program, s.fping_cesta);
    // The loaded series starts this long after its throughput run, so the echoes meet a line
    // already under load.
    EXPECT_EQ(series.loadedStart, std::chrono::milliseconds(2000));
}

// The order is part of the contract: upload before download, the first server before the second.
// -R is what turns an upload run into a download run, and progress grows by a tenth per run.
TEST(WindowsPlatform, IperfRunsInOrder)
{
    const Settings s = windowsSettings(QStringLiteral(R"(C:\Users\Jan Novak\Desktop)"));
    const auto runs = makeWindowsPlatform()->iperfRuns(s);
    const struct {
        const char *label;
        double progress;
        const char *line;
        const char *arguments;
    } expected[] = {
        {"UP", 0.6,
         R"("C:\Users\Jan Novak\Desktop\iperf3.exe" -c iperf.provider.test -P5 -i1 -t15 -V)",
         "-c iperf.provider.test -P5 -i1 -t15 -V"},
        {"DOWN", 0.7,
         R"("C:\Users\Jan Novak\Desktop\iperf3.exe" -c iperf.provider.test -P5 -i1 -t15 -R -V)",
         "-c iperf.provider.test -P5 -i1 -t15 -R -V"},
        {"BB UP", 0.8,
         R"("C:\Users\Jan Novak\Desktop\iperf3.exe" -c bb.provider.test -P5 -i1 -t15 -V)",
         "-c bb.provider.test -P5 -i1 -t15 -V"},
        {"BB DOWN", 0.9,
         R"("C:\Users\Jan Novak\Desktop\iperf3.exe" -c bb.provider.test -P5 -i1 -t15 -R -V)",
         "-c bb.provider.test -P5 -i1 -t15 -R -V"},
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(runs[i].label, QString::fromUtf8(expected[i].label));
        // Compares with a tolerance of a few units in the last place, so a value computed by
        // adding tenths still matches the literal.
        EXPECT_DOUBLE_EQ(runs[i].progress, expected[i].progress);
        EXPECT_EQ(runs[i].command.line, QString::fromUtf8(expected[i].line));
        // The program is the bare path although the displayed line quotes it for the space in the
        // folder.
        EXPECT_EQ(runs[i].command.program, s.iperf_cesta);
        EXPECT_EQ(runs[i].command.nativeArguments, QString::fromUtf8(expected[i].arguments));
        // cygwin1.dll stays in the carried-files folder and is found along PATH.
        EXPECT_EQ(runs[i].command.pathFront, QStringList{s.carried_dir});
    }
}

// iperf3's own port is never named, so the default port list keeps the lines above;
// every other port is named at the end of the line, in the list's order.
TEST(WindowsPlatform, IperfPortsFromTheDeployment)
{
    Settings s = windowsSettings(QStringLiteral(R"(C:\Users\Jan Novak\Desktop)"));
    const QString exe = QStringLiteral(R"("C:\Users\Jan Novak\Desktop\iperf3.exe" )");
    // The default list has one entry, so no run has another port to fall back on.
    EXPECT_EQ(s.iperf_ports, QList<int>{kIperfDefaultPort});
    EXPECT_TRUE(makeWindowsPlatform()->iperfRuns(s)[0].otherPorts.isEmpty());

    // The first entry becomes the port of the run itself and the rest become otherPorts in list
    // order. Putting 5201 in the middle shows that leaving out -p depends on the port's value, not
    // on its place in the list.
    s.iperf_ports = {5300, 5201, 5302};
    const auto runs = makeWindowsPlatform()->iperfRuns(s);
    EXPECT_EQ(runs[1].port, 5300);
    EXPECT_EQ(runs[1].command.line, exe + "-c iperf.provider.test -P5 -i1 -t15 -R -V -p 5300");
    EXPECT_EQ(runs[1].command.nativeArguments, "-c iperf.provider.test -P5 -i1 -t15 -R -V -p 5300");
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(runs[1].otherPorts.size(), 2);
    EXPECT_EQ(runs[1].otherPorts[0].port, 5201);
    EXPECT_EQ(runs[1].otherPorts[0].command.line,
              exe + "-c iperf.provider.test -P5 -i1 -t15 -R -V");
    EXPECT_EQ(runs[1].otherPorts[1].port, 5302);
    EXPECT_EQ(runs[1].otherPorts[1].command.nativeArguments,
              "-c iperf.provider.test -P5 -i1 -t15 -R -V -p 5302");
    // The third run goes to the second server, which shows that the same port list serves both
    // servers.
    EXPECT_EQ(runs[2].otherPorts[1].command.line,
              exe + "-c bb.provider.test -P5 -i1 -t15 -V -p 5302");
    // A command for another port must be startable just like the first one, so it needs the same
    // program and the same search path for its DLL.
    for (const IperfPortCommand &other : runs[3].otherPorts) {
        EXPECT_EQ(other.command.program, s.iperf_cesta);
        EXPECT_EQ(other.command.pathFront, QStringList{s.carried_dir});
    }
}

// The folder is allowed in the program field and in the displayed line, but never in the
// arguments. Covers the ping, both latency series and all iperf runs, because each of them takes
// its program from that folder.
TEST(WindowsPlatform, WorkingFolderWithMetacharactersNeverReachesCmd)
{
    // cmd.exe would split this path at & and |, swallow the ^ and replace %PATH%. The space at the
    // end also forces quoting in the displayed line.
    const QString folder = QStringLiteral(R"(C:\a&b|c^d(e)%PATH%!x! y)");
    const Settings s = windowsSettings(folder);
    const auto p = makeWindowsPlatform();

    const LatencySeries series = p->latencySeries(s, QStringLiteral("8.8.8.8"));
    QList<Command> commands{p->ping(s, QStringLiteral("8.8.8.8")), series.idle, series.loaded};
    for (const IperfRun &run : p->iperfRuns(s))
        commands << run.command;
    for (const Command &c : commands) {
        SCOPED_TRACE(c.line.toStdString());
        ASSERT_FALSE(c.program.isEmpty()); // started directly, not through cmd.exe
        EXPECT_TRUE(c.program == s.fping_cesta || c.program == s.iperf_cesta);
        EXPECT_FALSE(hasCmdMetacharacters(c.nativeArguments));
        // The start of the folder is enough to look for: a path cut off at the & would still
        // contain it.
        EXPECT_FALSE(c.nativeArguments.contains(QStringLiteral(R"(C:\a)")));
        EXPECT_TRUE(c.line.contains(folder)); // still shown in full
    }
}

// Covers how tuning values, settings and defaults end up in the shell lines. A destination that is
// not a plain address is put in single quotes, and a quote inside it is written as '"'"', which
// closes the word, adds a quoted quote and opens the word again.
TEST(LinuxPlatform, LinesFollowTheTuning)
{
    // The four ping values all differ, so two options that were swapped would change the line. The
    // object is reused and altered further down, and earlier changes stay in force.
    LinuxTuning tuning;
    tuning.pingCount = 3;
    tuning.pingIntervalMs = 20;
    tuning.pingTimeoutMs = 100;
    tuning.pingBytes = 56;
    tuning.iperfSeconds = 2;
    const auto p = makeLinuxPlatform(tuning);
    Settings s;
    s.iperf_server = QStringLiteral("127.0.0.1");
    s.iperf_server_bb = QStringLiteral("127.0.0.2");

    // -n keeps traceroute from looking up host names, so the output has addresses only and no time
    // is lost on name servers.
    EXPECT_EQ(p->trace(QStringLiteral("127.0.0.1")).line,
              QStringLiteral("traceroute -n 127.0.0.1"));
    // fping writes its summary to standard error. The 2>&1 brings it into the standard output,
    // where the loopback test below looks for it.
    EXPECT_EQ(p->ping(s, QStringLiteral("127.0.0.1")).line,
              QStringLiteral("fping -c 3 -p 20 -t 100 -b 56 127.0.0.1 2>&1"));
    // Addresses come from outside output: anything odd is one quoted word.
    EXPECT_EQ(p->ping(s, QStringLiteral("1.2.3.4; rm -rf x'y")).line,
              QStringLiteral("fping -c 3 -p 20 -t 100 -b 56 '1.2.3.4; rm -rf x'\"'\"'y' 2>&1"));
    // The tools are named without a folder and come from the system, so nothing has to be unpacked
    // first.
    EXPECT_FALSE(p->carriesPrograms());

    const auto runs = p->iperfRuns(s);
    const char *lines[] = {
        "iperf3 -c 127.0.0.1 -P5 -i1 -t2 -V", "iperf3 -c 127.0.0.1 -P5 -i1 -t2 -R -V",
        "iperf3 -c 127.0.0.2 -P5 -i1 -t2 -V", "iperf3 -c 127.0.0.2 -P5 -i1 -t2 -R -V"};
    const char *labels[] = {"UP", "DOWN", "BB UP", "BB DOWN"};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].label, QString::fromUtf8(labels[i]));
        EXPECT_DOUBLE_EQ(runs[i].progress, 0.6 + 0.1 * static_cast<double>(i));
        EXPECT_EQ(runs[i].command.line, QString::fromUtf8(lines[i]));
        // The displayed line and the argument list must describe the same call. The list leaves
        // out the program name, so it is put in front before comparing.
        EXPECT_EQ(QStringLiteral("iperf3 ") + runs[i].command.arguments.join(QLatin1Char(' ')),
                  runs[i].command.line);
    }
    // Without a tuning the run lasts 15 s, not the 2 s set above.
    EXPECT_EQ(makeLinuxPlatform()->iperfRuns(s)[1].command.line,
              QStringLiteral("iperf3 -c 127.0.0.1 -P5 -i1 -t15 -R -V"));
    // Every run after the first gives the line time to settle, on both profiles.
    for (const auto &profile : {makeLinuxPlatform(), makeWindowsPlatform()}) {
        const auto real = profile->iperfRuns(s);
        EXPECT_EQ(real[0].settleMs, 0);
        for (size_t i = 1; i < real.size(); ++i)
            EXPECT_EQ(real[i].settleMs, kIperfSettleMs) << i;
    }
    // Read from a later run, since the first run has nothing to settle after.
    tuning.iperfSettleMs = 10;
    EXPECT_EQ(makeLinuxPlatform(tuning)->iperfRuns(s)[3].settleMs, 10);
    // The deployment's ports; a port given by the tuning replaces them.
    s.iperf_ports = {5201, 5202};
    // 5201 comes first and needs no -p, so the run's own line looks like the default, and only the
    // other port is spelled out.
    const auto ported = makeLinuxPlatform()->iperfRuns(s);
    EXPECT_EQ(ported[0].command.line, QStringLiteral("iperf3 -c 127.0.0.1 -P5 -i1 -t15 -V"));
    ASSERT_EQ(ported[0].otherPorts.size(), 1);
    EXPECT_EQ(ported[0].otherPorts[0].command.arguments.join(u' '),
              QStringLiteral("-c 127.0.0.1 -P5 -i1 -t15 -V -p 5202"));
    // One tuned port replaces the whole list, so 5202 disappears from otherPorts too.
    tuning.iperfPort = 6000;
    const auto tuned = makeLinuxPlatform(tuning)->iperfRuns(s);
    EXPECT_EQ(tuned[0].port, 6000);
    EXPECT_TRUE(tuned[0].otherPorts.isEmpty());
    EXPECT_TRUE(tuned[0].command.line.endsWith(QStringLiteral(" -V -p 6000")));
    // The default numbers match the Windows ping: 100 echoes, 250 ms apart, 250 ms wait, 1000
    // bytes.
    EXPECT_EQ(makeLinuxPlatform()->ping(s, QStringLiteral("10.0.0.1")).line,
              QStringLiteral("fping -c 100 -p 250 -t 250 -b 1000 10.0.0.1 2>&1"));

    // The latency series: fping again, 200 ms apart, each echo waiting up to 1 s.
    const LatencySeries real = makeLinuxPlatform()->latencySeries(s, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(real.idle.line, QStringLiteral("fping -c 20 -p 200 -t 1000 -b 1000 10.0.0.1 2>&1"));
    EXPECT_EQ(real.loaded.line, QStringLiteral("fping -c 60 -p 200 -t 1000 -b 1000 10.0.0.1 2>&1"));
    EXPECT_EQ(real.loadedStart, std::chrono::milliseconds(2000));
    // In order: 4 idle echoes, 5 loaded ones, 50 ms apart, 300 ms wait, loaded start at 700 ms.
    // The shape has no packet size, so the 56 bytes in the lines below come from pingBytes set at
    // the top.
    tuning.latency = LatencyShape{4, 5, 50, 300, 700};
    const LatencySeries tunedSeries =
        makeLinuxPlatform(tuning)->latencySeries(s, QStringLiteral("1.2.3.4; x"));
    EXPECT_EQ(tunedSeries.idle.line,
              QStringLiteral("fping -c 4 -p 50 -t 300 -b 56 '1.2.3.4; x' 2>&1"));
    EXPECT_EQ(tunedSeries.loaded.line,
              QStringLiteral("fping -c 5 -p 50 -t 300 -b 56 '1.2.3.4; x' 2>&1"));
    EXPECT_EQ(tunedSeries.loadedStart, std::chrono::milliseconds(700));
}

// The loaded series fits its run: from its start, the echoes that leave the last one
// its wait before the run ends; never fewer than the floor, and a count a shape names
// stands as it is.
struct SizeCase {
    // An empty shape keeps the defaults. Its second value is optional: without it the number of
    // loaded echoes is computed from the run.
    LatencyShape shape;
    int runSeconds;
    // Expected number of echoes in the loaded series.
    int echoes;
};

// The formula is (run - start - wait) / gap, all in ms. A 3 s run gives (3000 - 2000 - 1000) / 200
// = 0 and a 1 s run a negative number, and the floor catches both.
TEST(LatencyShape, TheLoadedSeriesIsSizedFromItsRun)
{
    const SizeCase cases[] = {
        {{}, 15, 60},                               // the real profiles: as always
        {{}, 8, 25},                                // (8000 - 2000 - 1000) / 200
        {{}, 3, kMinLoadedEchoes},                  // the lab's short runs: the floor
        {{}, 1, kMinLoadedEchoes},                  // a run shorter than the start
        {{20, std::nullopt, 100, 500, 500}, 3, 20}, // (3000 - 500 - 500) / 100
        {{20, 24, 200, 1000, 2000}, 3, 24},         // named by the shape
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.runSeconds);
        EXPECT_EQ(c.shape.loadedEchoesIn(c.runSeconds), c.echoes);
    }
    // The same sizing seen through the platform: iperfSeconds sets the run, so 3 s ends at the
    // floor of 5 echoes, and 30 s gives (30000 - 2000 - 1000) / 200 = 135.
    LinuxTuning tuning;
    tuning.iperfSeconds = 3;
    EXPECT_EQ(makeLinuxPlatform(tuning)->latencySeries({}, QStringLiteral("10.0.0.1")).loaded.line,
              QStringLiteral("fping -c 5 -p 200 -t 1000 -b 1000 10.0.0.1 2>&1"));
    tuning.iperfSeconds = 30;
    EXPECT_EQ(makeLinuxPlatform(tuning)->latencySeries({}, QStringLiteral("10.0.0.1")).loaded.line,
              QStringLiteral("fping -c 135 -p 200 -t 1000 -b 1000 10.0.0.1 2>&1"));
}

// Captures two numbers after each of the three labels, which must appear in this order. The dot
// has to match line breaks as well, because the labels stand on different lines.
const QRegularExpression kCounterPattern(
    QStringLiteral(R"(Bytes\s+(\d+)\s+(\d+).*Discards\s+(\d+)\s+(\d+).*Errors\s+(\d+)\s+(\d+))"),
    QRegularExpression::DotMatchesEverythingOption);

// Runs each command for real, so it fails on a machine that lacks one of the tools. One runner
// serves all the runs in turn.
TEST(LinuxPlatform, SystemCommandsRunHere)
{
    const auto p = makeLinuxPlatform();
    ProcessRunner runner;
    const auto rows = p->systemCommands();
    const char *labels[] = {"IP_address", "Network_adapter", "Route", "MTU_check", "IF_ERR_check"};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(rows[i].successLabel, QString::fromUtf8(labels[i]));
        const CommandResult r = runner.run(rows[i].command);
        EXPECT_TRUE(r.ok()) << r.description.toStdString() << "\n" << r.err.toStdString();
    }
    EXPECT_EQ(rows[3].failureLabel, QStringLiteral("MTU"));
    EXPECT_EQ(rows[4].failureLabel, QStringLiteral("ERR"));
    // The loopback interface is present on Linux whatever the hardware. The leading space and the
    // line break make sure that lo is a whole word at the end of a line.
    EXPECT_TRUE(runner.run(rows[3].command).out.contains(QStringLiteral(" lo\n")));

    // The counters reuse the command of the last row, so both outputs can be read by the same
    // pattern.
    EXPECT_EQ(p->counters().line, rows[4].command.line);
    const CommandResult counters = runner.run(p->counters());
    const QRegularExpressionMatch m = kCounterPattern.match(counters.out);
    ASSERT_TRUE(m.hasMatch()) << counters.out.toStdString();
    bool ok = false;
    // Group 0 is the whole match, so the numbers start at 1. They are read as 64-bit values
    // because byte counters soon pass the 32-bit range, and ok turns false if one does not fit.
    for (int i = 1; i <= 6; ++i) {
        m.captured(i).toULongLong(&ok);
        EXPECT_TRUE(ok) << m.captured(i).toStdString();
    }
}

// Small values keep the real ping short: two echoes 20 ms apart. The header text belongs to
// fping's summary, so finding it in out proves that standard error was merged in.
TEST(LinuxPlatform, PingOfLoopbackReportsTheSummaryToo)
{
    LinuxTuning tuning;
    tuning.pingCount = 2;
    tuning.pingIntervalMs = 20;
    tuning.pingTimeoutMs = 200;
    tuning.pingBytes = 56;
    ProcessRunner runner;
    const CommandResult r =
        runner.run(makeLinuxPlatform(tuning)->ping(Settings{}, QStringLiteral("127.0.0.1")));
    // fping exits with a non-zero status when a target does not answer, so this also asserts that
    // loopback replied.
    ASSERT_TRUE(r.ok()) << r.description.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("xmt/rcv/%loss"))) << r.out.toStdString();
}

TEST(LinuxPlatform, TraceOfLoopbackNamesTheAddress)
{
    ProcessRunner runner;
    const CommandResult r = runner.run(makeLinuxPlatform()->trace(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(r.ok()) << r.description.toStdString() << r.err.toStdString();
    // Counts occurrences, not lines, so two on the same line are enough.
    EXPECT_GE(r.out.count(QStringLiteral("127.0.0.1")), 2) << r.out.toStdString();
}

// Holds only where the tests are built for Linux. The carried programs and the counters line are
// enough to tell the two profiles apart.
TEST(NativePlatform, IsTheLinuxOneHere)
{
    const auto p = makeNativePlatform();
    EXPECT_FALSE(p->carriesPrograms());
    EXPECT_EQ(p->counters().line, makeLinuxPlatform()->counters().line);
}

} // namespace
} // namespace nt
