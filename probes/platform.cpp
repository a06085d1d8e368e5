#include "probes/platform.h"

#include <QtGlobal>

#include <algorithm>

namespace nt {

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
