#include "probes/platform.h"

#include <QtGlobal>

#include <algorithm>

namespace nt {

std::array<IperfRun, 4>
iperfRunTable(const QList<int> &ports, int settleMs,
              const std::function<Command(const ThroughputRun &run, int port)> &commandFor)
{
    static constexpr std::array<double, 4> kProgress = {0.6, 0.7, 0.8, 0.9};
    std::array<IperfRun, 4> runs;
    for (size_t row = 0; row < runs.size(); ++row) {
        const ThroughputRun &run = kThroughputRuns[row];
        runs[row].label = throughputLabels()[row];
        runs[row].progress = kProgress[row];
        runs[row].settleMs = row == 0 ? 0 : settleMs;
        setIperfPorts(runs[row], ports, [&](int port) { return commandFor(run, port); });
    }
    return runs;
}

QStringList iperfPortArguments(int port)
{
    if (port == kIperfDefaultPort)
        return {};
    return {QStringLiteral("-p"), QString::number(port)};
}

void setIperfPorts(IperfRun &run, const QList<int> &ports,
                   const std::function<Command(int port)> &commandFor)
{
    const QList<int> list = ports.isEmpty() ? QList<int>{kIperfDefaultPort} : ports;
    run.port = list.first();
    run.command = commandFor(run.port);
    run.otherPorts.clear();
    for (qsizetype i = 1; i < list.size(); ++i)
        run.otherPorts.append({list[i], commandFor(list[i])});
}

int LatencyShape::loadedEchoesIn(int runSeconds) const
{
    if (loadedEchoes)
        return *loadedEchoes;
    const int room = runSeconds * 1000 - loadedStartMs - waitMs;
    return std::max(kMinLoadedEchoes, spacingMs > 0 ? room / spacingMs : 0);
}

std::unique_ptr<Platform> makeNativePlatform()
{
#ifdef Q_OS_WIN
    return makeWindowsPlatform();
#else
    return makeLinuxPlatform();
#endif
}

} // namespace nt
