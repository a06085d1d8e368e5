#pragma once

#include "run/failure.h"
#include "run/run_context.h"

#include <QString>

#include <chrono>

namespace nt {

// An iperf3 run still going this long after its start (four times its 15 s of
// transfer) is ended with everything it started and recorded as failed, so that a
// server gone silent cannot hold the run for ever.
inline constexpr std::chrono::milliseconds kIperfRunLimit{60000};

// An iperf3 server runs one test at a time and refuses a second client as busy. A
// refused run tries the deployment's next port; once every port was busy it pauses
// (a random time between pauseMin and pauseMax, so that clients refused together do
// not come back together) and tries again, until bound after its first attempt.
struct IperfBusyRetry {
    std::chrono::milliseconds bound{60000};
    std::chrono::milliseconds pauseMin{2000};
    std::chrono::milliseconds pauseMax{5000};
};

// What iperf3 says when its server is running another client's test.
inline const QString kIperfBusyText = QStringLiteral("the server is busy running a test");

// Fping.exe removed, iperf3.exe written out (where programs are carried), the
// throughput start record, then the four iperf3 runs, each attempt within runLimit.
// Each busy refusal gets a busy record as it happens (where the deployment retries);
// the run's own record is that of its last attempt. With the latency series on
// (Settings::latency_under_load), an idle ping series to each server before its runs
// and one beside each run, recorded after the run (one still running when its run
// ended keeps the echoes it got); Fping.exe then stays until the last run has ended
// and is removed after it.
void throughputStage(RunContext &ctx, std::chrono::milliseconds runLimit = kIperfRunLimit,
                     const IperfBusyRetry &busy = {});

// A failed run: its throughput failure record, then the texts for the output box,
// chosen by what its error output says. out: what a run ended at its time limit had
// printed (its interval lines), kept in the record; empty for other failures.
void iperf_exception(RunContext &ctx, const Failure &failure, const QString &err,
                     const QString &label, const QString &out = {});

// The status line of a failed run in row (0 to 3) of the run table: the backbone
// runs are optional tests.
QString iperfFailureStatus(int row, const QString &label);

} // namespace nt
