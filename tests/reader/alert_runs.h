#pragma once

// Runs of subscribers behind one router for the outage tests: their loss starting at
// the router, none, or the router's own answers lost (it limits them).

#include "compose.h"

#include <QDateTime>

namespace nt::test::alerts {

inline const QString kRouter = QStringLiteral("198.18.1.1");

enum class Line { Lossy, Clean, Policing };

// A run of subscriber `who` behind the router, `minutes` after 08:00 of one day; its
// loss starting at the router and carried on, none, or the router's own answers lost
// and nothing after it. With loadedMs, the latency series around its throughput runs,
// each loaded series that much slower (idle 11 ms).
inline QByteArray report(int who, int minutes, Line line,
                         std::optional<double> loadedMs = std::nullopt)
{
    test::RunPlan s;
    s.windows = who % 2 == 0;
    s.subscriber.id = QString::number(7000 + who);
    s.subscriber.email = QStringLiteral("alert%1@example.sk").arg(who);
    s.start = QDateTime(QDate(2026, 12, 20), QTime(8, 0))
                  .addSecs(60 * minutes)
                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000000"));
    s.destination = QStringLiteral("198.18.3.2");
    const double at = line == Line::Clean ? 0 : 20, after = line == Line::Lossy ? 21 : 0;
    s.hops = {{QStringLiteral("198.18.0.%1").arg(who + 1), 0},
              {kRouter, at},
              {QStringLiteral("198.18.2.1"), after},
              {QStringLiteral("198.18.3.2"), after}};
    if (loadedMs) {
        s.latency = LatencyPlan{};
        s.latency->loadedMs = {*loadedMs, *loadedMs, *loadedMs, *loadedMs};
    }
    return test::reportBytes(test::composeRun(s), s.windows);
}

} // namespace nt::test::alerts
