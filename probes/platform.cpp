#include "probes/platform.h"

#include <QtGlobal>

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

std::unique_ptr<Platform> makeNativePlatform()
{
#ifdef Q_OS_WIN
    return makeWindowsPlatform();
#else
    return makeLinuxPlatform();
#endif
}

} // namespace nt
