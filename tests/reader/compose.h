#pragma once

// Whole runs put together with the program's own record writer (run/records), with
// tool outputs written by hand, so that reports of either profile can be made for a
// test without running anything.

#include "run/failure.h"
#include "run/records.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace nt::test {

struct HopPlan {
    QString address; // empty: a silent hop
    double loss = 0; // percent of 100 probes; 100 with noReply
    bool noReply = false;
    // Above 0: the series lists every answer, their RTTs alternating half of jitterMs
    // below and above this (median rttMs, jitter jitterMs); 0: one echo line only.
    double rttMs = 0;
    double jitterMs = 1;
};

// The latency series around the throughput runs: 20 echoes idle before each server's
// runs, 60 beside each run (the first 10 of them taking 3 times as long), every echo
// answered.
struct LatencyPlan {
    double idleMs = 11.0;
    std::array<std::optional<double>, 4> loadedMs{42.0, 12.5, 250.0, 11.0}; // nullopt: failed
    int loadedLost = 0; // echoes of each loaded series not answered
};

struct RunPlan {
    Subscriber subscriber{QStringLiteral("123456"), QStringLiteral("jana@example.sk"),
                          QStringLiteral("Jana Nováková"), QStringLiteral("0901 234 567")};
    QString start = QStringLiteral("2026-12-15 18:01:02.250000");
    bool windows = true;
    QString destination = QStringLiteral("8.8.8.8");
    std::vector<HopPlan> hops;
    bool reachDestination = true; // false: the trace ends with silent hops
    // The destination's series that the trace's heading names, where it is no hop of
    // the plan: false, they get no answer (as on a route that is broken).
    bool destinationAnswers = true;
    std::array<std::optional<double>, 4> receiverMbps{94.1, 88.0, 90.5, 85.2}; // nullopt: failed
    // Busy refusals before each run's own record: the port of each.
    std::array<QList<int>, 4> busyPorts{};
    // Failed runs: what they printed before they were ended at their time limit.
    QString stalledOutput;
    std::array<std::int64_t, 6> growth{1200000, 340000, 0, 0, 0, 0};
    int mailFailures = 0;
    std::optional<LatencyPlan> latency; // nullopt: the series switched off
};

// tracert (Windows) or traceroute -n (Linux) output for the hops.
QString traceOutput(const RunPlan &plan);
// Fping (Windows) or fping -c (Linux) output for one address (rttMs, jitterMs as in
// HopPlan).
QString pingOutput(bool windows, const QString &address, double loss, double rttMs = 0,
                   double jitterMs = 1);
// A latency series: count echoes, the first slow ones answered after 3 * ms, the rest
// after ms, lost of them not at all, in Fping's (Windows) or fping -c's (Linux) form.
QString echoOutput(bool windows, const QString &server, int count, double ms, int slow = 0,
                   int lost = 0);
// iperf3 output with the given receiver rate.
QString iperfOutput(bool windows, bool reverse, double receiverMbps);

// A Windows run with loss from hop 2 on and a failed BB UP, whose subscriber's name no
// single code page holds whole ("Agnès Šimkutė Иван Čierna").
RunPlan worldRun();

// The run's record groups, in order, with "\n" line breaks: one by one, and joined.
QStringList composeGroups(const RunPlan &plan);
QString composeRun(const RunPlan &plan);

// As the report file holds it: CR LF, in UTF-8 or windows-1250.
QByteArray reportBytes(const QString &text, bool cp1250 = false);

// As the report file holds it on a PC whose ANSI code page is codePage (Qt's name:
// "windows-1252"), with "<U+XXXX>" for what it lacks: the program's own encoder. On
// Windows that is the ANSI code page, so it must be the one named.
QByteArray reportBytesIn(const QString &text, const char *codePage);

} // namespace nt::test
