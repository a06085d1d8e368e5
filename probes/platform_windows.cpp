#include "app/settings.h"
#include "probes/platform.h"
#include "probes/windows_cmdline.h"
#include "run/record_texts.h"

namespace nt {

namespace {

namespace rt = nt::record_texts;

const QString kCountersLine = QStringLiteral("netstat -e");

Command shell(const QString &line)
{
    return Command::shell(line);
}

// Starts a program in the working folder without cmd.exe, so that nothing in the
// folder's path (& | ^ % ! ...) can ever be read as a command. The line shows the
// same command for the record and for failure descriptions.
Command direct(const QString &program, const QString &line, const QString &nativeArguments)
{
    Command c;
    c.line = line;
    c.program = program;
    c.nativeArguments = nativeArguments;
    return c;
}

class WindowsPlatform : public Platform {
public:
    std::array<SystemCommand, 5> systemCommands() const override
    {
        return {{
            {QStringLiteral("IP_address"), rt::commandLabels()[0],
             shell(QStringLiteral(
                 R"(powershell "Get-NetIPAddress -InterfaceAlias "*Ethernet*","*Wi-Fi*" -AddressFamily IPv4 | Select InterfaceAlias, IPAddress")"))},
            {QStringLiteral("Network_adapter"), rt::commandLabels()[1],
             shell(QStringLiteral(
                 R"(powershell "Get-NetAdapter | Select-Object InterfaceDescription, Name, Status, LinkSpeed, MacAddress")"))},
            {QStringLiteral("Route"), rt::commandLabels()[2],
             shell(QStringLiteral(R"(powershell "Get-NetRoute")"))},
            {QStringLiteral("MTU_check"), rt::commandLabels()[3],
             shell(QStringLiteral("netsh interface ipv4 show subinterfaces"))},
            {QStringLiteral("IF_ERR_check"), rt::commandLabels()[4], shell(kCountersLine)},
        }};
    }

    Command counters() const override { return shell(kCountersLine); }

    Command trace(const QString &destination) const override
    {
        const QString line = QStringLiteral("tracert ") + destination;
        if (!hasCmdMetacharacters(destination))
            return shell(line);
        return direct(QStringLiteral("tracert"), line, joinWindowsArguments({destination}));
    }

    Command ping(const Settings &s, const QString &address) const override
    {
        return fping(s, address, 250, 100, 250);
    }

    LatencySeries latencySeries(const Settings &s, const QString &server) const override
    {
        const LatencyShape l;
        return {fping(s, server, l.spacingMs, l.idleEchoes, l.waitMs),
                fping(s, server, l.spacingMs, l.loadedEchoesIn(kIperfSeconds), l.waitMs),
                std::chrono::milliseconds(l.loadedStartMs)};
    }

    std::array<IperfRun, 4> iperfRuns(const Settings &s) const override
    {
        const QString up = QStringLiteral("-P5 -i1 -t%1 -V").arg(kIperfSeconds);
        const QString down = QStringLiteral("-P5 -i1 -t%1 -R -V").arg(kIperfSeconds);
        return iperfRunTable(
            s.iperf_ports, kIperfSettleMs, [&](const ThroughputRun &run, int port) {
                return iperf(s, iperfServer(s, run.server),
                             run.direction == ThroughputDirection::Up ? up : down, port);
            });
    }

    bool carriesPrograms() const override { return true; }

private:
    // Fping.exe ADDRESS -t SPACING -n COUNT -w WAIT -s 1000
    static Command fping(const Settings &s, const QString &address, int spacingMs, int count,
                         int waitMs)
    {
        const QStringList items = {s.fping_cesta,        address,
                                   QStringLiteral("-t"), QString::number(spacingMs),
                                   QStringLiteral("-n"), QString::number(count),
                                   QStringLiteral("-w"), QString::number(waitMs),
                                   QStringLiteral("-s"), QStringLiteral("1000")};
        return direct(s.fping_cesta, joinWindowsArguments(items),
                      joinWindowsArguments(items.mid(1)));
    }

    static Command iperf(const Settings &s, const QString &server, const QString &args, int port)
    {
        QString rest = QStringLiteral("-c ") + server + QLatin1Char(' ') + args;
        for (const QString &a : iperfPortArguments(port))
            rest += QLatin1Char(' ') + a;
        Command c = direct(s.iperf_cesta,
                           QLatin1Char('"') + s.iperf_cesta + QStringLiteral("\" ") + rest, rest);
        c.output = Command::Output::Utf8; // a Cygwin program
        // iperf3.exe needs cygwin1.dll, which stays in the carried-files folder;
        // Windows looks for DLLs along PATH as well.
        if (!s.carried_dir.isEmpty())
            c.pathFront = QStringList{s.carried_dir};
        return c;
    }
};

} // namespace

std::unique_ptr<Platform> makeWindowsPlatform()
{
    return std::make_unique<WindowsPlatform>();
}

} // namespace nt
