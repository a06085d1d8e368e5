#include "probes/echo_times.h"

#include "probes/echo_lines.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace nt {

std::optional<double> EchoTimes::lossPercent() const
{
    if (!counted || sent <= 0)
        return std::nullopt;
    return 100.0 * (sent - received) / sent;
}

EchoTimes readEchoTimes(const QString &output)
{
    static const QRegularExpression linuxCounts(
        QStringLiteral(R"(^\S+ +: xmt/rcv/%loss = (\d+)/(\d+)/)"));
    static const QRegularExpression windowsCounts(
        QStringLiteral(R"(^\s*Packets: Sent = (\d+), Received = (\d+),)"));

    EchoTimes e;
    for (const QString &line : output.split(u'\n')) {
        if (const QStringView time = echoTimeText(line); !time.isEmpty()) {
            e.rttMs << time.toDouble();
            continue;
        }
        QRegularExpressionMatch m = linuxCounts.match(line);
        if (!m.hasMatch())
            m = windowsCounts.match(line);
        if (m.hasMatch()) {
            e.counted = true;
            e.sent = m.captured(1).toInt();
            e.received = m.captured(2).toInt();
        }
    }
    return e;
}

std::optional<double> addedLatency(const EchoTimes &idle, const EchoTimes &loaded)
{
    const auto before = median(idle.rttMs);
    const auto during = median(loaded.rttMs);
    if (!before || !during)
        return std::nullopt;
    return *during - *before;
}

} // namespace nt
