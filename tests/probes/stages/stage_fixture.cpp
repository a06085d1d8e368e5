#include "stage_fixture.h"

#include <QDir>
#include <QFile>

namespace nt::test {

namespace {

// Items separated by one space; an item with a space or tab, or an empty one, in
// double quotes. Enough for the paths these tests use (no quotes or backslashes).
QString join(const QStringList &items)
{
    QStringList parts;
    for (const QString &item : items) {
        const bool quote = item.isEmpty() || item.contains(u' ') || item.contains(u'\t');
        parts << (quote ? u'"' + item + u'"' : item);
    }
    return parts.join(u' ');
}

Command direct(const QString &program, const QString &line, const QStringList &arguments)
{
    Command c;
    c.line = line;
    c.program = program;
    c.arguments = arguments;
    return c;
}

const QString kNetstat = QStringLiteral("netstat -e");

} // namespace

QStringList systemCommandLines()
{
    return {
        QStringLiteral(R"(powershell "Get-NetIPAddress -InterfaceAlias "*Ethernet*","*Wi-Fi*" )"
                       R"(-AddressFamily IPv4 | Select InterfaceAlias, IPAddress")"),
        QStringLiteral(R"(powershell "Get-NetAdapter | Select-Object InterfaceDescription, )"
                       R"(Name, Status, LinkSpeed, MacAddress")"),
        QStringLiteral(R"(powershell "Get-NetRoute")"),
        QStringLiteral("netsh interface ipv4 show subinterfaces"),
        kNetstat,
    };
}

std::array<SystemCommand, 5> TestPlatform::systemCommands() const
{
    const QStringList lines = systemCommandLines();
    return {{
        {"IP_address", "IP_address", Command::shell(lines[0])},
        {"Network_adapter", "Network_adapter", Command::shell(lines[1])},
        {"Route", "Route", Command::shell(lines[2])},
        {"MTU_check", "MTU", Command::shell(lines[3])},
        {"IF_ERR_check", "ERR", Command::shell(lines[4])},
    }};
}

Command TestPlatform::counters() const
{
    return Command::shell(kNetstat);
}

Command TestPlatform::trace(const QString &destination) const
{
    return Command::shell(QStringLiteral("tracert ") + destination);
}

namespace {

Command fping(const Settings &s, const QString &address, const char *spacing, const char *count,
              const char *wait)
{
    const QStringList items = {s.fping_cesta, address, "-t", spacing, "-n",
                               count,         "-w",    wait, "-s",    "1000"};
    return direct(s.fping_cesta, join(items), items.mid(1));
}

} // namespace

Command TestPlatform::ping(const Settings &s, const QString &address) const
{
    return fping(s, address, "250", "100", "250");
}

LatencySeries TestPlatform::latencySeries(const Settings &s, const QString &server) const
{
    return {fping(s, server, "200", "20", "1000"), fping(s, server, "200", "60", "1000"),
            std::chrono::milliseconds(2000)};
}

std::array<IperfRun, 4> TestPlatform::iperfRuns(const Settings &s) const
{
    const auto run = [&s](const char *label, double progress, const QString &server,
                          const QString &args) {
        IperfRun r{label, progress, {}};
        setIperfPorts(r, s.iperf_ports, [&](int port) {
            const QString rest =
                (QStringList{QStringLiteral("-c"), server, args} + iperfPortArguments(port))
                    .join(u' ');
            return direct(s.iperf_cesta, u'"' + s.iperf_cesta + QStringLiteral("\" ") + rest,
                          rest.split(u' '));
        });
        return r;
    };
    return {{
        run("UP", 0.6, s.iperf_server, "-P5 -i1 -t15 -V"),
        run("DOWN", 0.7, s.iperf_server, "-P5 -i1 -t15 -R -V"),
        run("BB UP", 0.8, s.iperf_server_bb, "-P5 -i1 -t15 -V"),
        run("BB DOWN", 0.9, s.iperf_server_bb, "-P5 -i1 -t15 -R -V"),
    }};
}

void StageFixture::useWorkingFolder(const QString &sub)
{
    workDir = root.path();
    if (!sub.isEmpty()) {
        QDir(root.path()).mkpath(sub);
        workDir = root.file(sub);
    }
    writeFile(carried.file("Fping.exe"), kFpingBytes);
    writeFile(carried.file("iperf3.exe"), kIperfBytes);

    settings = Settings::fromDeployment(workDir, QString());
    settings.carried_dir = carried.path();
    settings.destination_ip = QStringLiteral("8.8.8.8");
    // Only ever names in scripted command lines: nothing is contacted.
    settings.iperf_server = QStringLiteral("127.0.0.1");
    settings.iperf_server_bb = QStringLiteral("127.0.0.2");

    report = std::make_unique<ReportFile>(settings.cesta_k_vystupnemu_suboru);
    ctx = std::make_unique<RunContext>(
        RunContext{settings, ui, runner, *report, platform, state, stopping});
}

QByteArray StageFixture::reportBytes() const
{
    return readFile(settings.cesta_k_vystupnemu_suboru);
}

QByteArray StageFixture::expectedReport(const QStringList &groups)
{
    QByteArray bytes;
    for (const QString &g : groups)
        bytes += encodeForReport(g);
    return bytes;
}

QByteArray StageFixture::readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void StageFixture::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString StageFixture::pingLine(const QString &address) const
{
    return platform.ping(settings, address).line;
}

QString StageFixture::iperfLine(int row) const
{
    return platform.iperfRuns(settings)[row].command.line;
}

QString StageFixture::idleSeriesLine(const QString &server) const
{
    return platform.latencySeries(settings, server).idle.line;
}

QString StageFixture::loadedSeriesLine(const QString &server) const
{
    return platform.latencySeries(settings, server).loaded.line;
}

QString exitDescription(const QString &line, int code)
{
    return QStringLiteral("Command '%1' returned non-zero exit status %2.")
        .arg(line, QString::number(code));
}

Failure exitFailure(const QString &line, int code, const QString &where)
{
    return Failure{QStringLiteral("CalledProcessError"), exitDescription(line, code), where};
}

} // namespace nt::test
