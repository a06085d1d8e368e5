#include "app/settings.h"
#include "probes/platform.h"
#include "run/record_texts.h"

namespace nt {

namespace {

namespace rt = nt::record_texts;

// Interfaces with their MTU and state, one a line, under a heading.
const QString kMtuLine = QStringLiteral(
    R"(ip -o link show | awk 'BEGIN { printf "%8s  %-10s  %s\n%8s  %-10s  %s\n", "MTU", "State", "Interface", "------", "----------", "---------" } { name = $2; sub(/:$/, "", name); sub(/@.*/, "", name); mtu = ""; st = ""; for (i = 3; i < NF; i++) { if ($i == "mtu") mtu = $(i + 1); if ($i == "state") st = $(i + 1) } printf "%8s  %-10s  %s\n", mtu, st, name }')");

// Byte, discard and error counters summed over every interface, in rows like
// those of "netstat -e": received value first, sent value second. The sums use
// the shell's 64-bit arithmetic; awk's doubles would round large counters.
const QString kCountersLine = QStringLiteral(
    R"(exec < /proc/net/dev; set -f; rb=0; tb=0; rd=0; td=0; re=0; te=0; while IFS= read -r l; do case $l in *:*) set -- ${l#*:}; rb=$((rb + $1)); re=$((re + $3)); rd=$((rd + $4)); tb=$((tb + $9)); te=$((te + ${11})); td=$((td + ${12}));; esac; done; printf '%s\n\n%-20s %19s %19s\n\n%-20s %19s %19s\n%-20s %19s %19s\n%-20s %19s %19s\n' 'Interface Statistics' '' Received Sent Bytes $rb $tb Discards $rd $td Errors $re $te)");

// The text as one word for the shell: left as it is when it holds only
// characters the shell reads literally, otherwise in single quotes.
QString shellQuote(const QString &text)
{
    static const QString safe =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@%+=:,./-_");
    if (text.isEmpty())
        return QStringLiteral("''");
    bool plain = true;
    for (const QChar c : text) {
        if (!safe.contains(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

class LinuxPlatform : public Platform {
public:
    explicit LinuxPlatform(const LinuxTuning &tuning) : m_tuning(tuning) {}

    std::array<SystemCommand, 5> systemCommands() const override
    {
        return {{
            {QStringLiteral("IP_address"), rt::commandLabels()[0],
             Command::shell(QStringLiteral("ip -4 -brief address"))},
            {QStringLiteral("Network_adapter"), rt::commandLabels()[1],
             Command::shell(QStringLiteral("ip -brief link"))},
            {QStringLiteral("Route"), rt::commandLabels()[2],
             Command::shell(QStringLiteral("ip route"))},
            {QStringLiteral("MTU_check"), rt::commandLabels()[3], Command::shell(kMtuLine)},
            {QStringLiteral("IF_ERR_check"), rt::commandLabels()[4], Command::shell(kCountersLine)},
        }};
    }

    Command counters() const override { return Command::shell(kCountersLine); }

    // -n: no name lookups, so the trace sends nothing beyond its own probes.
    Command trace(const QString &destination) const override
    {
        return Command::shell(QStringLiteral("traceroute -n ") + shellQuote(destination));
    }

    Command ping(const Settings &, const QString &address) const override
    {
        return fping(address, m_tuning.pingCount, m_tuning.pingIntervalMs, m_tuning.pingTimeoutMs);
    }

    LatencySeries latencySeries(const Settings &, const QString &server) const override
    {
        const LatencyShape &l = m_tuning.latency;
        return {fping(server, l.idleEchoes, l.spacingMs, l.waitMs),
                fping(server, l.loadedEchoesIn(m_tuning.iperfSeconds), l.spacingMs, l.waitMs),
                std::chrono::milliseconds(l.loadedStartMs)};
    }

    std::array<IperfRun, 4> iperfRuns(const Settings &s) const override
    {
        const QList<int> ports =
            m_tuning.iperfPort > 0 ? QList<int>{m_tuning.iperfPort} : s.iperf_ports;
        return iperfRunTable(ports, m_tuning.iperfSettleMs,
                             [&](const ThroughputRun &run, int port) {
                                 return iperf(iperfServer(s, run.server),
                                              run.direction == ThroughputDirection::Down, port);
                             });
    }

    bool carriesPrograms() const override { return false; }

private:
    // fping prints its summary on standard error; the series' report needs both.
    Command fping(const QString &address, int count, int intervalMs, int timeoutMs) const
    {
        return Command::shell(
            (rt::linuxPingProgram() + QStringLiteral(" -c %1 -p %2 -t %3 -b %4 %5 2>&1"))
                .arg(count)
                .arg(intervalMs)
                .arg(timeoutMs)
                .arg(m_tuning.pingBytes)
                .arg(shellQuote(address)));
    }

    Command iperf(const QString &server, bool reverse, int port) const
    {
        QStringList args = {QStringLiteral("-P5"), QStringLiteral("-i1"),
                            QStringLiteral("-t%1").arg(m_tuning.iperfSeconds)};
        if (reverse)
            args << QStringLiteral("-R");
        args << QStringLiteral("-V");
        // A tuned port is always named, as the tests that set it expect.
        if (m_tuning.iperfPort > 0)
            args << QStringLiteral("-p") << QString::number(port);
        else
            args << iperfPortArguments(port);
        Command c;
        c.program = QStringLiteral("iperf3");
        c.arguments = QStringList{QStringLiteral("-c"), server} + args;
        c.line =
            QStringLiteral("iperf3 -c ") + server + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        return c;
    }

    LinuxTuning m_tuning;
};

} // namespace

std::unique_ptr<Platform> makeLinuxPlatform(const LinuxTuning &tuning)
{
    return std::make_unique<LinuxPlatform>(tuning);
}

} // namespace nt
