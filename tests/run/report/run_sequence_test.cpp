/*
 * Builds the report of a run in which every stage fails and compares it with a stored text, so
 * that a change in the wording, order or line ends of a failure record shows up as a difference.
 * One helper appends the records through a ReportFile, with fixed times and addresses so that the
 * result repeats exactly. Two tests use it: one writes a single run into a fresh folder, the other
 * writes two runs to the same path, where the second must land behind the first and leave it
 * unchanged.
 */
#include "run/records.h"
#include "run/renderings.h"
#include "run/report_file.h"

#include "support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace nt {
namespace {

// An unreadable file comes back as an empty array, just like an empty one, so both tests assert a
// non-empty fixture before they compare anything with it.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(NT_TEST_SOURCE_DIR "/tests/run/report/fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

Failure exitFailure(const QString &line, const QString &where)
{
    return Failure{"CalledProcessError", "Command '" + line + "' returned non-zero exit status 1.",
                   where};
}

// Every record group that a run writes when every stage fails, in the run's order.
void writeFailedRun(ReportFile &report)
{
    const Subscriber subscriber{"", "jan.novak@example.sk", "Ján Nováček", ""};
    const QString start = renderTimestamp(LocalStamp{2026, 12, 16, 9, 5, 3, 120});
    ASSERT_TRUE(report.append(records::runHeader(subscriber, start)));

    ASSERT_TRUE(report.append(records::lookupFailure(Failure{
        "TransportError", "Could not resolve host: ip.example.invalid", "public address lookup"})));

    // The order of the rows is the order of the records in the file, and the comparison covers it:
    // moving a row fails both tests.
    const std::pair<const char *, const char *> commands[] = {
        {"IP_address", "powershell Get-NetIPAddress -AddressFamily IPv4"},
        {"Network_adapter", "powershell Get-NetAdapter"},
        {"Route", "powershell Get-NetRoute -AddressFamily IPv4"},
        {"MTU", "netsh interface ipv4 show subinterfaces"},
        {"ERR", "netstat -e"},
    };
    for (const auto &[label, line] : commands)
        ASSERT_TRUE(report.append(records::commandFailure(
            label, exitFailure(line, QStringLiteral("system command ") + label))));

    ASSERT_TRUE(report.append(
        records::traceFailure("8.8.8.8", "Unable to resolve target system name 8.8.8.8.\n",
                              exitFailure("tracert -d 8.8.8.8", "route trace"))));

    ASSERT_TRUE(report.append(
        records::throughputStart(renderTimestamp(LocalStamp{2026, 12, 16, 9, 6, 41, 0}))));

    const std::pair<const char *, const char *> runs[] = {
        {"UP", "iperf3.exe -c 127.0.0.1 -p 5201"},
        {"DOWN", "iperf3.exe -c 127.0.0.1 -p 5201 -R"},
        {"BB UP", "iperf3.exe -c 127.0.0.2 -p 5201"},
        {"BB DOWN", "iperf3.exe -c 127.0.0.2 -p 5201 -R"},
    };
    for (const auto &[label, line] : runs)
        ASSERT_TRUE(report.append(records::throughputFailure(
            label, exitFailure(line, QStringLiteral("iperf3 ") + label),
            "iperf3: error - unable to connect to server: Connection refused\n")));

    ASSERT_TRUE(
        report.append(records::closingFailure(exitFailure("netstat -e", "closing counters"))));

    // 98,500,000 microseconds are 98.5 s, that is 1 minute and 38.5 seconds.
    ASSERT_TRUE(report.append(records::totalTime(renderDuration(98'500'000us))));
}

TEST(RunSequence, EveryStageFailing)
{
    const QByteArray expected = fixture("all_failed_run.txt");
    ASSERT_FALSE(expected.isEmpty()) << "fixture missing";

    test::TempFolder tmp;
    ReportFile report(tmp.file("TEST_OUTPUT.txt"));
    // A failed ASSERT inside the helper leaves only the helper. The test goes on, and the
    // comparison below then sees a short file.
    writeFailedRun(report);
    EXPECT_FALSE(report.anyFailed()) << report.lastError().toStdString();
    EXPECT_EQ(tmp.read("TEST_OUTPUT.txt").toStdString(), expected.toStdString());
}

TEST(RunSequence, ASecondRunFollowsTheFirstWhole)
{
    const QByteArray once = fixture("all_failed_run.txt");
    ASSERT_FALSE(once.isEmpty()) << "fixture missing";

    test::TempFolder tmp;
    {
        // The inner scope destroys the first ReportFile before the second one is made for the same
        // path, so nothing is carried over in memory between the runs.
        ReportFile first(tmp.file("TEST_OUTPUT.txt"));
        writeFailedRun(first);
    }
    ReportFile second(tmp.file("TEST_OUTPUT.txt"));
    writeFailedRun(second);
    EXPECT_EQ(tmp.read("TEST_OUTPUT.txt").toStdString(), (once + once).toStdString());
}

} // namespace
} // namespace nt
