// The throughput stage with the real iperf3 client against iperf3 servers of the
// test's own on 127.0.0.1 and 127.0.0.2 (loopback only).

#include "probes/process_runner.h"
#include "probes/throughput_stage.h"
#include "reader/parse/report_reader.h"
#include "run/records.h"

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
    IperfServer(const char *address, int port) : m_address(address), m_port(port)
    {
        m_process.start(QStringLiteral("iperf3"),
                        {QStringLiteral("-s"), QStringLiteral("-B"), QLatin1String(address),
                         QStringLiteral("-p"), QString::number(port)});
        m_process.waitForStarted();
        up();
    }
    ~IperfServer() { stop(); }
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Listening within 5 s. A probe is a test to iperf3 that fails at once; the server
    // then closes its listening socket and opens it again, and a probe in between is
    // refused: a refusal alone does not mean the server is down.
    bool up() const
    {
        for (int i = 0; i < 100; ++i) {
            if (listening(m_address, m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    int port() const { return m_port; }

private:
    const char *m_address;
    int m_port;
    QProcess m_process;
};

// The status lines of a stage whose four runs all failed.
const QStringList kEveryRunFailed = {"statusAppend|Test Iperf UP zlyhal\n",
                                     "statusAppend|Test Iperf DOWN zlyhal\n",
                                     "statusAppend|Nepovinný test: Iperf BB UP nevykonaný\n",
                                     "statusAppend|Nepovinný test: Iperf BB DOWN nevykonaný(\n"};

struct IperfLoopback : test::StageFixture {
    int port = test::freeLoopbackPort();
    ProcessRunner processRunner;
    std::unique_ptr<Platform> linuxPlatform;
    std::unique_ptr<RunContext> real;

    // The runs alone, unless a test asks for the latency series too.
    IperfLoopback() { settings.latency_under_load = false; }

    void useTuning(int seconds, int settleMs = kIperfSettleMs, const LatencyShape &latency = {})
    {
        LinuxTuning tuning;
        tuning.iperfSeconds = seconds;
        tuning.iperfSettleMs = settleMs;
        tuning.iperfPort = port;
        tuning.latency = latency;
        linuxPlatform = makeLinuxPlatform(tuning);
        settings.iperf_server = QStringLiteral("127.0.0.1");
        settings.iperf_server_bb = QStringLiteral("127.0.0.2");
        real = std::make_unique<RunContext>(
            RunContext{settings, ui, processRunner, *report, *linuxPlatform, state, stopping});
    }

    QStringList statusLines() const { return ui.callsOf({"statusAppend"}); }
    // Each run's status line, then the latency its load added.
    void expectEveryRunsLatency() const
    {
        const QStringList status = statusLines();
        ASSERT_EQ(status.size(), 8) << ui.calls().join("\n").toStdString();
        for (int row = 0; row < 4; ++row)
            EXPECT_TRUE(QRegularExpression("^statusAppend\\|Iperf (UP|DOWN|BB UP|BB DOWN): "
                                           "odozva pri zaťažení [+-]\\d+ ms\n$")
                            .match(status[2 * row + 1])
                            .hasMatch())
                << status[2 * row + 1].toStdString();
    }
    QStringList progress() const { return ui.callsOf({"progress"}); }
};

TEST_F(IperfLoopback, BothServersUpGiveFourMeasurements)
{
    IperfServer pub("127.0.0.1", port), bb("127.0.0.2", port);
    ASSERT_TRUE(pub.up() && bb.up());
    useTuning(1);
    throughputStage(*real);
    EXPECT_EQ(statusLines(), (QStringList{"statusAppend|Úspešne vykonaný test: Iperfu UP\n",
                                          "statusAppend|Úspešne vykonaný test: Iperfu DOWN\n",
                                          "statusAppend|Úspešne vykonaný test: Iperfu BB UP\n",
                                          "statusAppend|Úspešne vykonaný test: Iperfu BB DOWN\n"}))
        << ui.calls().join("\n").toStdString();
    EXPECT_EQ(progress(),
              (QStringList{"progress|0.6", "progress|0.7", "progress|0.8", "progress|0.9"}));
    const QString report = QString::fromUtf8(reportBytes());
    for (const char *label : {"UP\r\n\r\n", "DOWN\r\n\r\n", "BB UP\r\n\r\n", "BB DOWN\r\n\r\n"})
        EXPECT_TRUE(report.contains(QStringLiteral("Úspešne vykonaný test: Iperfu ") + label));
    // The reverse runs really ran reversed, and every report is iperf3's own.
    EXPECT_EQ(report.count("Reverse mode, remote host 127.0.0.1 is sending"), 1);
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
    useTuning(2, kIperfSettleMs, LatencyShape{3, 5, 100, 500, 500});
    throughputStage(*real);
    expectEveryRunsLatency();
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_EQ(report.count("Odozva bez zaťaženia na "), 2);
    EXPECT_EQ(report.count("Odozva pri zaťažení Iperfu "), 4);
    EXPECT_EQ(report.count(QRegularExpression(": xmt/rcv/%loss = 5/5/0%")), 4)
        << report.toStdString();
    EXPECT_EQ(report.count("iperf Done."), 4);
}

// What the reader makes of the report so far: the runs it finds in it.
QList<reader::Run> readBack(const QByteArray &bytes)
{
    QList<reader::Run> runs;
    reader::ReportReader r(
        QStringLiteral("TEST_OUTPUT.txt"), {}, [&](reader::Run &&run) { runs << std::move(run); },
        [](const reader::Message &) {});
    r.feed(bytes);
    r.finish();
    return runs;
}

// Runs as short as the lab's: the loaded series sized from them (the floor's five
// echoes from second 2 of 3), kept whole or, where a run ends first, with the echoes it
// got. Either way every run has its series and its figure.
TEST_F(IperfLoopback, ShortRunsKeepTheirLoadedSeries)
{
    IperfServer pub("127.0.0.1", port), bb("127.0.0.2", port);
    ASSERT_TRUE(pub.up() && bb.up());
    settings.latency_under_load = true;
    useTuning(3, kIperfSettleMs, LatencyShape{3, std::nullopt, 200, 1000, 2000});
    throughputStage(*real);
    expectEveryRunsLatency();
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_EQ(report.count("Odozva pri zaťažení Iperfu "), 4);
    EXPECT_FALSE(report.contains("Chyba pri meraní: ")) << report.toStdString();
    EXPECT_EQ(report.count("iperf Done."), 4);
}

// A series far longer than its run is ended with it: its echoes are its series, in
// the form the reader reads as a measurement (with no loss, the statistics never
// printed).
TEST_F(IperfLoopback, ASeriesCutByItsRunKeepsItsEchoesForTheReader)
{
    IperfServer pub("127.0.0.1", port), bb("127.0.0.2", port);
    ASSERT_TRUE(pub.up() && bb.up());
    settings.latency_under_load = true;
    useTuning(2, kIperfSettleMs, LatencyShape{3, 60, 100, 500, 500});
    // The reader reads a run from its header on.
    real->report.append(records::runHeader({"300400", "jana@example.sk", "Jana", "0901"},
                                           "2026-12-15 18:01:02.250000"));
    throughputStage(*real);
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_EQ(report.count("Odozva pri zaťažení Iperfu "), 4);
    EXPECT_FALSE(report.contains("Chyba pri meraní: ")) << report.toStdString();
    // Only the idle series ran to their statistics.
    EXPECT_EQ(report.count(QRegularExpression(": xmt/rcv/%loss = 3/3/0%")), 2);
    EXPECT_EQ(report.count("xmt/rcv/%loss"), 2) << report.toStdString();

    const QList<reader::Run> runs = readBack(reportBytes());
    ASSERT_EQ(runs.size(), 1);
    for (const reader::Note &n : runs[0].notes)
        EXPECT_FALSE(n.part.startsWith(QLatin1String("latency"))) << n.message.toStdString();
    for (const reader::LoadedLatency &l : runs[0].loadedLatency) {
        SCOPED_TRACE(l.label.toStdString());
        EXPECT_TRUE(l.present);
        EXPECT_TRUE(l.addedMs) << l.why.toStdString();
        EXPECT_FALSE(l.grade.isEmpty());
        EXPECT_FALSE(l.lossPercent);
    }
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

TEST_F(IperfLoopback, NoServerAtAllLeavesTheProgressWhereItWas)
{
    useTuning(1);
    throughputStage(*real);
    EXPECT_EQ(statusLines(), kEveryRunFailed);
    EXPECT_TRUE(progress().isEmpty());
    // Neither phrase is in "Connection refused": the full texts are queued.
    EXPECT_EQ(ui.callsOf({"queue"}).filter("Chyba pri spúšťaní iperfu ").size(), 4);
    EXPECT_EQ(ui.callsOf({"queue"}).filter("Chybový výstup: iperf3: error").size(), 4);
}

// A server that takes the connection and then says nothing: the kernel completes the
// handshake of a listening socket that never accepts, and iperf3 waits for ever.
class SilentServer {
public:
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
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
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

    EXPECT_EQ(statusLines(), kEveryRunFailed);
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_EQ(report.count(QRegularExpression(
                  "Chyba pri Iperf teste (UP|DOWN): Command 'iperf3 -c 127\\.0\\.0\\.1 [^']*' "
                  "did not finish within 1\\.5 s\\.\r\n")),
              2)
        << report.toStdString();
    EXPECT_EQ(report.count("TimeoutExpired"), 2);
    // BB UP and BB DOWN still ran, against the backbone address where nothing listens.
    EXPECT_EQ(report.count("Chybový výstup: iperf3: error - unable to connect to server"), 2);
    EXPECT_TRUE(test::waitFor([&] { return iperfClientsFor(port) == 0; }, std::chrono::seconds(2)));
}

// ---- Busy servers ----------------------------------------------------------------

// Another subscriber's client holding one server for its whole test; at 1 Mbit/s it
// costs next to nothing. Ready once its test is under way (its output unbuffered).
class BusyClient {
public:
    BusyClient(const char *address, int port)
    {
        m_process.start(QStringLiteral("iperf3"),
                        {QStringLiteral("-c"), QLatin1String(address), QStringLiteral("-p"),
                         QString::number(port), QStringLiteral("-t"), QStringLiteral("60"),
                         QStringLiteral("-b"), QStringLiteral("1M"),
                         QStringLiteral("--forceflush")});
        m_ready = m_process.waitForStarted() && test::waitFor([this] {
                      m_process.waitForReadyRead(20);
                      m_out += m_process.readAllStandardOutput();
                      return m_out.contains(" local 127.");
                  });
    }
    ~BusyClient()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    QByteArray m_out;
    bool m_ready = false;
};

const QString kBusyText =
    QStringLiteral("Chybový výstup: iperf3: error - the server is busy running a test. try "
                   "again later\r\n");

QString busyHeading(const QString &label, int port)
{
    return QStringLiteral("Obsadený server pri Iperf teste %1, port %2: Command 'iperf3 -c "
                          "127.0.0.1 -P5 -i1 -t1 %3-V -p %2' returned non-zero exit status 1.\r\n")
        .arg(label, QString::number(port),
             label.endsWith(QLatin1String("DOWN")) ? QStringLiteral("-R ") : QString());
}

// Both servers on one address, on two ports; one of them is kept busy by another
// client. Every run is refused there, recorded, and measured on the other port.
TEST_F(IperfLoopback, ARunRefusedByABusyServerIsMeasuredOnTheNextPort)
{
    const int other = test::freeLoopbackPort();
    IperfServer busy("127.0.0.1", port), free("127.0.0.1", other);
    ASSERT_TRUE(busy.up() && free.up());
    BusyClient holder("127.0.0.1", port);
    ASSERT_TRUE(holder.ready());
    port = 0; // the ports come from the settings
    useTuning(1, 300);
    settings.iperf_server_bb = QStringLiteral("127.0.0.1");
    settings.iperf_ports = {busy.port(), other};
    throughputStage(*real);

    EXPECT_EQ(progress(),
              (QStringList{"progress|0.6", "progress|0.7", "progress|0.8", "progress|0.9"}))
        << ui.calls().join("\n").toStdString();
    const QString report = QString::fromUtf8(reportBytes());
    for (const QString label : {"UP", "DOWN", "BB UP", "BB DOWN"})
        EXPECT_TRUE(report.contains(busyHeading(label, busy.port()) + kBusyText))
            << label.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("Connecting to host 127.0.0.1, port %1").arg(other)), 4);
    EXPECT_EQ(report.count("iperf Done."), 4);
    EXPECT_EQ(report.count("Chyba pri Iperf teste"), 0);
}

// Every port busy: each run keeps trying until the bound, records each refusal and
// fails with the last one. The backbone address has no server and fails at once.
TEST_F(IperfLoopback, EveryPortBusyFailsAfterTheBoundWithEachRefusalRecorded)
{
    const int other = test::freeLoopbackPort();
    IperfServer first("127.0.0.1", port), second("127.0.0.1", other);
    ASSERT_TRUE(first.up() && second.up());
    BusyClient holdFirst("127.0.0.1", port), holdSecond("127.0.0.1", other);
    ASSERT_TRUE(holdFirst.ready() && holdSecond.ready());
    const int firstPort = port;
    port = 0;
    useTuning(1, 300);
    settings.iperf_server_bb = QStringLiteral("127.0.0.3");
    settings.iperf_ports = {firstPort, other};
    const IperfBusyRetry retry{std::chrono::milliseconds(2000), std::chrono::milliseconds(300),
                               std::chrono::milliseconds(600)};
    const auto startedAt = std::chrono::steady_clock::now();
    throughputStage(*real, kIperfRunLimit, retry);
    EXPECT_GE(std::chrono::steady_clock::now() - startedAt, 2 * retry.bound);

    EXPECT_EQ(statusLines(), kEveryRunFailed);
    const QString report = QString::fromUtf8(reportBytes());
    for (const QString label : {"UP", "DOWN"}) {
        for (const int p : {firstPort, other}) {
            // A round every pause or so: several refusals on each port.
            EXPECT_GE(report.count(busyHeading(label, p) + kBusyText), 2)
                << label.toStdString() << p;
        }
        // The run's own record is its last attempt's: refused on the second port.
        EXPECT_TRUE(report.contains(
            QStringLiteral(
                "Chyba pri Iperf teste %1: Command 'iperf3 -c 127.0.0.1 -P5 -i1 -t1 %2-V "
                "-p %3' returned non-zero exit status 1.\r\n")
                .arg(label, label == "DOWN" ? QStringLiteral("-R ") : QString(),
                     QString::number(other)) +
            kBusyText))
            << report.toStdString();
    }
    EXPECT_FALSE(report.contains("Obsadený server pri Iperf teste BB"));
}

// The real arguments: 15 s per run, five streams, and the real latency series, whose
// 60 echoes beside each run end before its transfer does. Slow (about a minute).
TEST_F(IperfLoopback, RealArgumentsAgainstBothServers)
{
    IperfServer pub("127.0.0.1", port), bb("127.0.0.2", port);
    ASSERT_TRUE(pub.up() && bb.up());
    settings.latency_under_load = true;
    useTuning(15);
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
    EXPECT_EQ(report.count(QRegularExpression(": xmt/rcv/%loss = 20/20/0%")), 2);
    EXPECT_EQ(report.count(QRegularExpression(": xmt/rcv/%loss = 60/60/0%")), 4)
        << report.toStdString();
    EXPECT_EQ(report.count("Chyba pri meraní: "), 0);
}

} // namespace
} // namespace nt
