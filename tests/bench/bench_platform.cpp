#include "bench_platform.h"

#include "probes/process_runner.h"

#include <QFile>
#include <QStringList>

namespace nt::bench {

namespace {

// Texts shaped and sized like those of the Windows commands on a home PC.
const char *const kIpAddress = R"(
InterfaceAlias IPAddress
-------------- ---------
Wi-Fi          192.168.1.23
Ethernet       169.254.12.7

)";

const char *const kAdapters = R"(
InterfaceDescription                   Name     Status       LinkSpeed MacAddress
--------------------                   ----     ------       --------- ----------
Intel(R) Wi-Fi 6 AX201 160MHz          Wi-Fi    Up           866.7 Mbps 3C-A9-F4-12-34-56
Realtek PCIe GbE Family Controller     Ethernet Disconnected 0 bps     54-E1-AD-65-43-21
Bluetooth Device (Personal Area Network) Bluetooth Network Connection Disconnected 3 Mbps 3C-A9-F4-12-34-5A

)";

const char *const kMtu = R"(
   MTU  MediaSenseState   Bytes In  Bytes Out  Interface
------  ---------------  ---------  ---------  -------------
4294967295                1          0      62431  Loopback Pseudo-Interface 1
  1500                1  915422731   48291842  Wi-Fi
  1500                5          0          0  Ethernet
  1500                5          0          0  Bluetooth Network Connection

)";

const char *const kNetstat = R"(Interface Statistics

                           Received            Sent

Bytes                    9154227310       482918420
Unicast packets             7421133         3120874
Non-unicast packets           12345            1234
Discards                          0               0
Errors                            0               0
Unknown protocols                 0
)";

// Exactly three addresses: the destination in the heading and two hops.
const char *const kTrace = R"(
Tracing route to 127.0.0.1 over a maximum of 30 hops

  1    <1 ms    <1 ms    <1 ms  127.0.0.2
  2     1 ms     1 ms     1 ms  127.0.0.3

Trace complete.
)";

QString routes()
{
    QString t =
        QStringLiteral("\nifIndex DestinationPrefix                              NextHop        "
                       "                           RouteMetric ifMetric PolicyStore\n"
                       "------- -----------------                              -------        "
                       "                           ----------- -------- -----------\n");
    const QStringList prefixes = {"ff00::/8",           "fe80::e1a2:7c3b:8d1f:42a9/128",
                                  "fe80::/64",          "::1/128",
                                  "255.255.255.255/32", "224.0.0.0/4",
                                  "192.168.1.255/32",   "192.168.1.23/32",
                                  "192.168.1.0/24",     "127.255.255.255/32",
                                  "127.0.0.1/32",       "127.0.0.0/8",
                                  "0.0.0.0/0"};
    for (int iface : {12, 7, 1}) {
        for (const QString &p : prefixes) {
            t += QStringLiteral("%1 %2 %3 %4 %5 ActiveStore\n")
                     .arg(iface, 7)
                     .arg(p, -46)
                     .arg(p.contains(u':') ? QStringLiteral("::") : QStringLiteral("0.0.0.0"), -42)
                     .arg(256, 11)
                     .arg(25, 8);
        }
    }
    return t + u'\n';
}

// A Fping report of this many echoes, every one answered.
QString pings(int echoes)
{
    QString t = QStringLiteral("Fping Version 3.00\nFping 127.0.0.2 with 1000 bytes of data:\n");
    for (int i = 1; i <= echoes; ++i)
        t += QStringLiteral("Reply[%1] from 127.0.0.2: bytes=1000 time=%2 ms TTL=117\n")
                 .arg(i)
                 .arg(11.0 + (i * 37 % 50) / 10.0, 0, 'f', 1);
    t += QStringLiteral("\nPing statistics for 127.0.0.2:\n"
                        "        Packets: Sent = %1, Received = %1, Lost = 0 (0% loss),\n"
                        "Approximate round trip times in milli-seconds:\n"
                        "        Minimum = 11.0 ms, Maximum = 15.9 ms, Average = 13.4 ms\n")
             .arg(echoes);
    return t;
}

// An iperf3 client report with five streams, one-second intervals for 15 s, -V.
QString iperf(bool reverse)
{
    QString t =
        QStringLiteral("iperf 3.1.3\nCYGWIN_NT-10.0 PC 2.5.1(0.297/5/3) 2016-04-21 22:14 x86_64\n"
                       "Control connection MSS 1460\nTime: Mon, 03 Jun 2024 10:15:42 GMT\n"
                       "Connecting to host 127.0.0.1, port 5201\n");
    if (reverse)
        t += QStringLiteral("Reverse mode, remote host 127.0.0.1 is sending\n");
    t += QStringLiteral("      Cookie: PC.1717409742.318273.2b6f3c7d1e0a4a1b\n"
                        "      TCP MSS: 1460 (default)\n");
    for (int s = 0; s < 5; ++s)
        t += QStringLiteral("[%1] local 192.168.1.23 port %2 connected to 127.0.0.1 port 5201\n")
                 .arg(4 + 2 * s, 3)
                 .arg(50321 + s);
    t += QStringLiteral("Starting Test: protocol: TCP, 5 streams, 131072 byte blocks, omitting 0 "
                        "seconds, 15 second test\n"
                        "[ ID] Interval           Transfer     Bandwidth\n");
    for (int i = 0; i < 15; ++i) {
        for (int s = 0; s < 5; ++s)
            t += QStringLiteral("[%1] %2.00-%3.00   sec  %4 MBytes  %5 Mbits/sec\n")
                     .arg(4 + 2 * s, 3)
                     .arg(i, 5)
                     .arg(i + 1, 5)
                     .arg(2.38 + (i + s) % 3 * 0.12, 5, 'f', 2)
                     .arg(19.9 + (i * s) % 7 * 0.8, 5, 'f', 1);
        t += QStringLiteral("[SUM] %1.00-%2.00   sec  12.1 MBytes   101 Mbits/sec\n"
                            "- - - - - - - - - - - - - - - - - - - - - - - - -\n")
                 .arg(i, 5)
                 .arg(i + 1, 5);
    }
    t += QStringLiteral("Test Complete. Summary Results:\n"
                        "[ ID] Interval           Transfer     Bandwidth\n");
    for (int s = 0; s < 5; ++s)
        t += QStringLiteral("[%1]   0.00-15.00  sec  36.2 MBytes  20.3 Mbits/sec                  "
                            "sender\n[%1]   0.00-15.00  sec  36.1 MBytes  20.2 Mbits/sec          "
                            "        receiver\n")
                 .arg(4 + 2 * s, 3);
    t += QStringLiteral("[SUM]   0.00-15.00  sec   181 MBytes   101 Mbits/sec                  "
                        "sender\n[SUM]   0.00-15.00  sec   180 MBytes   101 Mbits/sec          "
                        "        receiver\nCPU Utilization: local/sender 4.1% (0.6%u/3.5%s), "
                        "remote/receiver 2.2% (0.3%u/1.9%s)\n\niperf Done.\n");
    return t;
}

void writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
}

const char *const kFiles[] = {"ip.txt",         "adapters.txt",  "routes.txt",     "mtu.txt",
                              "netstat.txt",    "trace.txt",     "ping.txt",       "iperf_up.txt",
                              "iperf_down.txt", "ping_idle.txt", "ping_loaded.txt"};

} // namespace

BenchPlatform::BenchPlatform(const QString &folder, const OutputSizes &sizes)
    : m_folder(folder), m_sizes(sizes)
{
    const QString texts[] = {QString::fromUtf8(kIpAddress),
                             QString::fromUtf8(kAdapters),
                             routes(),
                             QString::fromUtf8(kMtu),
                             QString::fromUtf8(kNetstat),
                             QString::fromUtf8(kTrace),
                             pings(100),
                             iperf(false),
                             iperf(true),
                             pings(20),
                             pings(60)};
    for (std::size_t i = 0; i < std::size(kFiles); ++i)
        writeFile(m_folder + u'/' + QLatin1String(kFiles[i]), texts[i]);
}

Command BenchPlatform::print(const QString &name) const
{
    return Command::shell(QStringLiteral("cat '") + m_folder + u'/' + name + u'\'');
}

Command BenchPlatform::big() const
{
    return Command::shell(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x | fold -w 80")
                              .arg(m_sizes.bigBytes * 80 / 81));
}

std::array<SystemCommand, 5> BenchPlatform::systemCommands() const
{
    const bool b = m_sizes.bigBytes > 0;
    return {{
        {QStringLiteral("IP_address"), QStringLiteral("IP_address"),
         b ? big() : print(QStringLiteral("ip.txt"))},
        {QStringLiteral("Network_adapter"), QStringLiteral("Network_adapter"),
         b ? big() : print(QStringLiteral("adapters.txt"))},
        {QStringLiteral("Route"), QStringLiteral("Route"),
         b ? big() : print(QStringLiteral("routes.txt"))},
        {QStringLiteral("MTU_check"), QStringLiteral("MTU"),
         b ? big() : print(QStringLiteral("mtu.txt"))},
        {QStringLiteral("IF_ERR_check"), QStringLiteral("ERR"), counters()},
    }};
}

Command BenchPlatform::counters() const
{
    return print(QStringLiteral("netstat.txt"));
}

Command BenchPlatform::trace(const QString &) const
{
    return print(QStringLiteral("trace.txt"));
}

Command BenchPlatform::ping(const Settings &, const QString &) const
{
    return print(QStringLiteral("ping.txt"));
}

std::array<IperfRun, 4> BenchPlatform::iperfRuns(const Settings &) const
{
    const bool b = m_sizes.bigBytes > 0;
    const Command up = b ? big() : print(QStringLiteral("iperf_up.txt"));
    const Command down = b ? big() : print(QStringLiteral("iperf_down.txt"));
    return {{
        {QStringLiteral("UP"), 0.6, up},
        {QStringLiteral("DOWN"), 0.7, down},
        {QStringLiteral("BB UP"), 0.8, up},
        {QStringLiteral("BB DOWN"), 0.9, down},
    }};
}

LatencySeries BenchPlatform::latencySeries(const Settings &, const QString &) const
{
    return {print(QStringLiteral("ping_idle.txt")), print(QStringLiteral("ping_loaded.txt")),
            std::chrono::milliseconds(0)};
}

qint64 BenchPlatform::bytesPerRun() const
{
    const auto size = [this](const char *name) {
        return QFile(m_folder + u'/' + QLatin1String(name)).size();
    };
    qint64 total = 2 * size("netstat.txt") + size("trace.txt") + 3 * size("ping.txt") +
                   2 * size("ping_idle.txt") + 4 * size("ping_loaded.txt");
    if (m_sizes.bigBytes > 0)
        return total + 8 * m_sizes.bigBytes;
    return total + size("ip.txt") + size("adapters.txt") + size("routes.txt") + size("mtu.txt") +
           2 * size("iperf_up.txt") + 2 * size("iperf_down.txt");
}

TimedRunner::TimedRunner(ChildClock &clock)
    : m_clock(clock), m_runner(std::make_unique<ProcessRunner>())
{
}

CommandResult TimedRunner::run(const Command &command)
{
    const auto start = std::chrono::steady_clock::now();
    CommandResult r = m_runner->run(command);
    m_clock.nanos += std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    ++m_clock.count;
    return r;
}

BesideResults TimedRunner::runBeside(const Command &command, const Command &beside,
                                     std::chrono::milliseconds besideStart)
{
    const auto start = std::chrono::steady_clock::now();
    BesideResults r = m_runner->runBeside(command, beside, besideStart);
    m_clock.nanos += std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    m_clock.count += 2;
    return r;
}

void TimedRunner::stop()
{
    m_runner->stop();
}

} // namespace nt::bench
