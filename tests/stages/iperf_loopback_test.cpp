// The throughput stage with the real iperf3 client against iperf3 servers of the
// test's own on 127.0.0.1 and 127.0.0.2 (loopback only).

#include "probes/process_runner.h"
#include "probes/throughput_stage.h"

#include "stage_fixture.h"
#include "support/loopback.h"
#include "support/processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace nt {
namespace {

// Tries a real TCP connection and closes it without sending anything. On loopback a port with no
// listener refuses at once, so the call does not hang; a failure of any other kind also counts as
// not listening.
bool listening(const char *address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// One iperf3 server bound to one loopback address; stopped with the test.
class IperfServer {
public:
    // waitForStarted only says that the process exists, not that it has bound its port, so the
    // constructor goes on to poll: up to 100 tries with 50 ms between them, about 5 s. It gives up
    // without an error, which is why the tests assert up() before they start the stage.
    IperfServer(const char *address, int port) : m_address(address), m_port(port)
    {
        m_process.start(QStringLiteral("iperf3"),
                        {QStringLiteral("-s"), QStringLiteral("-B"), QLatin1String(address),
                         QStringLiteral("-p"), QString::number(port)});
        m_process.waitForStarted();
        for (int i = 0; i < 100 && !listening(address, port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~IperfServer() { stop(); }
    // Waits after the kill so that the process has ended and its port is released before the next
    // step. A second call, as from the destructor after an explicit stop, finds nothing left to
    // end.
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool up() const { return listening(m_address, m_port); }

private:
    // Keeps the pointer, not a copy of the text, so the address has to outlive the server. The
    // tests pass string literals.
    const char *m_address;
    int m_port;
    QProcess m_process;
};

struct IperfLoopback : test::StageFixture {
    // One port serves both servers, since the tuning holds a single iperfPort. They can share it
    // because each is bound to its own loopback address.
    int port = test::freeLoopbackPort();
    ProcessRunner processRunner;
    std::unique_ptr<Platform> linuxPlatform;
    // Empty until useTuning() has run, so a test must call that before it uses *real. Declared
    // after linuxPlatform, it is destroyed before the platform it was built from.
    std::unique_ptr<RunContext> real;

    // The runs alone, unless a test asks for the latency series too.
    IperfLoopback() { settings.latency_under_load = false; }

    // Builds the platform first and the context from it. Switches such as latency_under_load are
    // set by the tests before this call, so that they are in place when the context is made.
    void useTuning(int seconds, const LatencyShape &latency = {})
    {
        LinuxTuning tuning;
        tuning.iperfSeconds = seconds;
        tuning.iperfPort = port;
        tuning.latency = latency;
        linuxPlatform = makeLinuxPlatform(tuning);
        settings.iperf_server = QStringLiteral("127.0.0.1");
        settings.iperf_server_bb = QStringLiteral("127.0.0.2");
        real = std::make_unique<RunContext>(
            RunContext{settings, ui, processRunner, *report, *linuxPlatform, state, stopping});
    }

    QStringList statusLines() const { return ui.callsOf({"statusAppend"}); }
    QStringList progress() const { return ui.callsOf({"progress"}); }
};

TEST_F(IperfLoopback, BothServersUpGiveFourMeasurements)
{
    // Both servers live until the end of the test and are stopped by their destructors, also when
    // an assertion ends it early.
    IperfServer pub("127.0.0.1", port), bb("127.0.0.2", port);
    ASSERT_TRUE(pub.up() && bb.up());
    useTuning(1);
    throughputStage(*real);
    EXPECT_EQ(statusLines(), (QStringList{"statusAppend|Úspešne vykonaný test: Iperfu UP\n",
                                          "statusAppend|Úspešne vykonaný test: Iperfu DOWN\n",
                                          "statusAppend|Úspešne vykonaný test: Iperfu BB UP\n",
                                          "statusAppend|Úspešne vykonaný test: Iperfu BB DOWN\n"}))
        << ui.calls().join("\n").toStdString();
    // Four steps for four completed runs. The tests with a server down show that a failed run
    // makes no step.
    EXPECT_EQ(progress(),
              (QStringList{"progress|0.6", "progress|0.7", "progress|0.8", "progress|0.9"}));
    const QString report = QString::fromUtf8(reportBytes());
    for (const char *label : {"UP\r\n\r\n", "DOWN\r\n\r\n", "BB UP\r\n\r\n", "BB DOWN\r\n\r\n"})
        EXPECT_TRUE(report.contains(QStringLiteral("Úspešne vykonaný test: Iperfu ") + label));
    // The reverse runs really ran reversed, and every report is iperf3's own.
    EXPECT_EQ(report.count("Reverse mode, remote host 127.0.0.1 is sending"), 1);
    // Each server is asked for one upload and one download, so the reverse line appears once for
    // each address. A lost -R would still give four good reports, and only these two counts would
    // notice it.
    EXPECT_EQ(report.count("Reverse mode, remote host 127.0.0.2 is sending"), 1);
    EXPECT_EQ(report.count("iperf Done."), 4);
}

// The latency series as second children beside real runs: each loaded series runs
// whole within its run, and the status box says what the load added.
TEST_F(IperfLoopback, LatencySeriesBesideRealRuns)
{
    IperfServer pub("127.0.0.1", port), bb("127.0.0.2", port);
    ASSERT_TRUE(pub.up() && bb.up());
    settings.latency_under_load = true;
    // The second value, 5, is the number of echoes in a loaded series, seen below as 5/5 for each
    // of the four runs. The runs last 2 s here, to leave the series room to finish inside them.
    useTuning(2, LatencyShape{3, 5, 100, 500, 500});
    throughputStage(*real);
    const QStringList status = statusLines();
    ASSERT_EQ(status.size(), 8) << ui.calls().join("\n").toStdString();
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(QRegularExpression("^statusAppend\\|Iperf (UP|DOWN|BB UP|BB DOWN): odozva pri "
                                       "zaťažení [+-]\\d+ ms\n$")
                        .match(status[2 * row + 1])
                        .hasMatch())
            << status[2 * row + 1].toStdString();
    const QString report = QString::fromUtf8(reportBytes());
    // The series without load is made once for each server, the one under load once for each run.
    EXPECT_EQ(report.count("Odozva bez zaťaženia na "), 2);
    EXPECT_EQ(report.count("Odozva pri zaťažení Iperfu "), 4);
    EXPECT_EQ(report.count(QRegularExpression(": xmt/rcv/%loss = 5/5/0%")), 4)
        << report.toStdString();
    EXPECT_EQ(report.count("iperf Done."), 4);
}

TEST_F(IperfLoopback, BackboneServerDownGivesTheOptionalForms)
{
    IperfServer pub("127.0.0.1", port);
    ASSERT_TRUE(pub.up());
    useTuning(1);
    throughputStage(*real);
    EXPECT_EQ(statusLines(),
              (QStringList{"statusAppend|Úspešne vykonaný test: Iperfu UP\n",
                           "statusAppend|Úspešne vykonaný test: Iperfu DOWN\n",
                           "statusAppend|Nepovinný test: Iperf BB UP nevykonaný\n",
                           "statusAppend|Nepovinný test: Iperf BB DOWN nevykonaný(\n"}));
    EXPECT_EQ(progress(), (QStringList{"progress|0.6", "progress|0.7"}));
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_TRUE(report.contains("Chyba pri Iperf teste BB UP: Command 'iperf3 -c 127.0.0.2"));
    EXPECT_TRUE(report.contains("Chybový výstup: iperf3: error - unable to connect to server"));
}

// The port was picked as free and nothing is started on it, so all four runs are refused. The
// first two count as failed tests, the other two as optional ones not done.
TEST_F(IperfLoopback, NoServerAtAllLeavesTheProgressWhereItWas)
{
    useTuning(1);
    throughputStage(*real);
    EXPECT_EQ(
        statusLines(),
        (QStringList{"statusAppend|Test Iperf UP zlyhal\n", "statusAppend|Test Iperf DOWN zlyhal\n",
                     "statusAppend|Nepovinný test: Iperf BB UP nevykonaný\n",
                     "statusAppend|Nepovinný test: Iperf BB DOWN nevykonaný(\n"}));
    EXPECT_TRUE(progress().isEmpty());
    // Neither phrase is in "Connection refused": the full texts are queued.
    EXPECT_EQ(ui.callsOf({"queue"}).filter("Chyba pri spúšťaní iperfu ").size(), 4);
    // filter() keeps the entries that contain the text, so each of the four failures must have
    // queued both its message and the error output of iperf3.
    EXPECT_EQ(ui.callsOf({"queue"}).filter("Chybový výstup: iperf3: error").size(), 4);
}

// A server that takes the connection and then says nothing: the kernel completes the
// handshake of a listening socket that never accepts, and iperf3 waits for ever.
class SilentServer {
public:
    // Binds and listens but never calls accept. The backlog of 16 leaves room for the connections
    // of all the runs. SO_REUSEADDR lets the address be bound while old connections on it are
    // still in TIME_WAIT. Check up() afterwards, as a failed bind or listen is only recorded
    // there.
    SilentServer(const char *address, int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        m_up = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
               ::listen(m_fd, 16) == 0;
    }
    ~SilentServer() { ::close(m_fd); }
    bool up() const { return m_up; }

private:
    int m_fd = -1;
    bool m_up = false;
};

// iperf3 clients of this test still running, found by their command lines.
int iperfClientsFor(int port)
{
    int count = 0;
    // Lists every directory in /proc, not just processes. Those without a cmdline file fail to
    // open and are skipped, as is a process that ended after the listing was made.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The arguments in cmdline are separated by NUL bytes, so splitting there gives them whole
        // and the port is compared as a complete argument, not as part of a longer number.
        const QList<QByteArray> args = f.readAll().split('\0');
        // The "-c" leaves out iperf3 servers, and the port, chosen for this test, leaves out
        // clients started by others.
        if (args.size() > 2 && args[0].endsWith("iperf3") && args.contains("-c") &&
            args.contains(QByteArray::number(port)) && !test::processIsGone(pid.toLongLong()))
            ++count;
    }
    return count;
}

TEST_F(IperfLoopback, AServerGoneSilentIsGivenUpAtTheLimitAndTheNextRunStarts)
{
    SilentServer pub("127.0.0.1", port);
    ASSERT_TRUE(pub.up());
    useTuning(1);
    const auto startedAt = std::chrono::steady_clock::now();
    throughputStage(*real, std::chrono::milliseconds(1500));
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, std::chrono::seconds(20));

    EXPECT_EQ(
        statusLines(),
        (QStringList{"statusAppend|Test Iperf UP zlyhal\n", "statusAppend|Test Iperf DOWN zlyhal\n",
                     "statusAppend|Nepovinný test: Iperf BB UP nevykonaný\n",
                     "statusAppend|Nepovinný test: Iperf BB DOWN nevykonaný(\n"}));
    const QString report = QString::fromUtf8(reportBytes());
    // The [^']* stands for the rest of the command line up to its closing quote. The limit of 1500
    // ms must appear in the message as 1.5 s.
    EXPECT_EQ(report.count(QRegularExpression(
                  "Chyba pri Iperf teste (UP|DOWN): Command 'iperf3 -c 127\\.0\\.0\\.1 [^']*' "
                  "did not finish within 1\\.5 s\\.\r\n")),
              2)
        << report.toStdString();
    EXPECT_EQ(report.count("TimeoutExpired"), 2);
    // BB UP and BB DOWN still ran, against the backbone address where nothing listens.
    EXPECT_EQ(report.count("Chybový výstup: iperf3: error - unable to connect to server"), 2);
    // No client may be left behind by a run that was given up. The check is repeated for up to 2 s
    // because a stopped process can take a moment to leave /proc.
    EXPECT_TRUE(test::waitFor([&] { return iperfClientsFor(port) == 0; }, std::chrono::seconds(2)));
}

// The real arguments: 15 s per run, five streams, and the real latency series, whose
// 60 echoes beside each run end before its transfer does. Slow (about a minute).
TEST_F(IperfLoopback, RealArgumentsAgainstBothServers)
{
    IperfServer pub("127.0.0.1", port), bb("127.0.0.2", port);
    ASSERT_TRUE(pub.up() && bb.up());
    settings.latency_under_load = true;
    // Leaves the latency shape at its default, which is what the echo counts at the end rely on.
    // Four runs of 15 s make up the minute.
    useTuning(15);
    // Entry 1 is the download from the first server, the one with -R, so a single comparison
    // covers the whole argument list including the reverse switch.
    EXPECT_EQ(linuxPlatform->iperfRuns(settings)[1].command.line,
              QStringLiteral("iperf3 -c 127.0.0.1 -P5 -i1 -t15 -R -V -p %1").arg(port));
    throughputStage(*real);
    EXPECT_EQ(progress(),
              (QStringList{"progress|0.6", "progress|0.7", "progress|0.8", "progress|0.9"}));
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_EQ(report.count("Test Complete. Summary Results:"), 4);
    EXPECT_EQ(report.count(
                  QRegularExpression("Starting Test: protocol: TCP, 5 streams, .*15 second test")),
              4);
    // The series of 20 is the one without load, once for each server; that of 60 runs beside each
    // of the four transfers. Equal sent and received counts show that no series was cut short or
    // lost an echo.
    EXPECT_EQ(report.count(QRegularExpression(": xmt/rcv/%loss = 20/20/0%")), 2);
    EXPECT_EQ(report.count(QRegularExpression(": xmt/rcv/%loss = 60/60/0%")), 4)
        << report.toStdString();
    EXPECT_EQ(report.count("Chyba pri meraní: "), 0);
}

} // namespace
} // namespace nt
