#pragma once

#include "probes/statistics.h"

#include <QList>
#include <QString>

#include <optional>

namespace nt {

// The echoes of one ping series as the ping programs print them: the round-trip
// time of every echo answered, in the order printed, and the series' counts from its
// statistics. Linux fping -c: "ADDR : [0], 1008 bytes, 0.085 ms (0.085 avg, 0% loss)"
// and "ADDR : xmt/rcv/%loss = 60/58/3%..."; the Windows Fping program: "Reply[1] from
// ADDR: bytes=1000 time=11.2 ms TTL=57" and "Packets: Sent = 60, Received = 58, ...".
// Only lines of those shapes count; nothing is guessed.
struct EchoTimes {
    QList<double> rttMs;
    bool counted = false; // the statistics line was found
    int sent = 0;
    int received = 0;

    // Percent of the echoes sent that were not answered; nullopt without statistics.
    std::optional<double> lossPercent() const;
};

EchoTimes readEchoTimes(const QString &output);

// How much the line's latency rose under load: the median of the loaded series minus
// that of the idle one, in ms; nullopt when either has no answered echo.
std::optional<double> addedLatency(const EchoTimes &idle, const EchoTimes &loaded);

} // namespace nt
