#pragma once

#include "run/failure.h"
#include "run/subscriber.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace nt::records {

// Each function returns one whole record group with "\n" line breaks; the report
// file turns them into CR LF when it writes the group.

QString longRule();  // 79 "="
QString shortRule(); // 63 "="

QString runHeader(const Subscriber &s, const QString &startStamp);
QString lookup(const QString &rendering);
QString lookupFailure(const Failure &f);
QString command(const QString &out);
QString commandFailure(const QString &failureLabel, const Failure &f);
QString trace(const QString &destination, const QString &out);
QString traceFailure(const QString &destination, const QString &err, const Failure &f);
QString ping(const QString &out);
QString pingFailure(const Failure &f);
QString throughputStart(const QString &stamp);
QString throughput(const QString &label, const QString &out);
// out: what a run ended at its time limit had printed on standard output; empty
// for every other failure, whose record holds its error output alone.
QString throughputFailure(const QString &label, const Failure &f, const QString &err,
                          const QString &out = {});
// A run the iperf3 server on port refused as busy; the run tries again.
QString throughputBusy(const QString &label, int port, const QString &description,
                       const QString &err);
// A ping series beside the throughput runs, under its heading: the idle one's names
// the server, the loaded one's the run beside which it ran and the server.
QString latencyIdleHeading(const QString &server);
QString latencyLoadedHeading(const QString &label, const QString &server);
QString latency(const QString &heading, const QString &out);
QString latencyFailure(const QString &heading, const Failure &f, const QString &out);
// The wireless link: the heading and the parts, each made by wirelessPart from one
// command's line and output; the no-interface record; the failure record.
QString wirelessPart(const QString &commandLine, const QString &out);
QString wireless(const QString &parts);
QString wirelessNone();
// err and out: what the failed command printed ("Výstup: " only when out is not empty).
QString wirelessFailure(const Failure &f, const QString &err, const QString &out);
// differences: bytes in/out, discards in/out, errors in/out; nullopt when either
// snapshot is unset.
QString closingCounters(const QString &out,
                        const std::optional<std::array<std::int64_t, 6>> &differences);
QString closingFailure(const Failure &f);
QString totalTime(const QString &duration);
// The subscriber's summary: its heading and each line, each ended by a line break. It
// follows the total time record in the same group and opens with no rule, so that a
// reader that does not know it still keeps it inside the run.
QString summary(const QStringList &lines);
QString mailFailure(const Failure &f);

} // namespace nt::records
