#pragma once

// A run's record groups and a scripted diagnosis, for the tests of the subscriber's
// summary.

#include "reader/model/model.h"
#include "run/records.h"

#include <QString>
#include <QStringList>

namespace nt::test {

// What iperf3 prints for a run at a rate given as it prints it ("94.1").
inline QString iperfOutput(const QString &rate, bool reverse)
{
    return QStringLiteral("iperf 3.1.3\n") +
           (reverse ? QStringLiteral("Reverse mode, remote host 127.0.0.1 is sending\n")
                    : QString()) +
           QStringLiteral("[SUM]   0.00-15.00 sec  112 MBytes  %1 Mbits/sec  sender\n"
                          "[SUM]   0.00-15.00 sec  111 MBytes  %1 Mbits/sec  receiver\n\n"
                          "iperf Done.\n")
               .arg(rate);
}

// The record groups of a run whose every step succeeded, up to its closing counters;
// the download and upload as iperf3 prints them.
inline QStringList runGroups(const QString &down, const QString &up)
{
    QStringList g;
    g << records::runHeader({QStringLiteral("42"), QStringLiteral("jana@example.sk"),
                             QStringLiteral("Jana Nováková"), QString()},
                            QStringLiteral("2027-01-03 04:05:06.000001"));
    g << records::lookup(QStringLiteral("{'ip': '127.0.0.1'}"));
    for (int k = 0; k < 5; ++k)
        g << records::command(QStringLiteral("output of command %1\n").arg(k + 1));
    g << records::trace(QStringLiteral("8.8.8.8"),
                        QStringLiteral("\nTracing route to 8.8.8.8\n\n"
                                       "  1    <1 ms    <1 ms    <1 ms  192.168.1.1\n"
                                       "  2     9 ms     8 ms     9 ms  8.8.8.8\n\n"
                                       "Trace complete.\n"));
    for (const QString address : {"192.168.1.1", "8.8.8.8"})
        g << records::ping(QStringLiteral("Pinging %1 with 1000 bytes of data:\n\n"
                                          "Ping statistics for %1:\n        Packets: Sent = "
                                          "3, Received = 3, Lost = 0 (0% loss)\n")
                               .arg(address));
    g << records::throughputStart(QStringLiteral("2027-01-03 04:05:30.000002"));
    g << records::throughput(QStringLiteral("UP"), iperfOutput(up, false));
    g << records::throughput(QStringLiteral("DOWN"), iperfOutput(down, true));
    g << records::throughput(QStringLiteral("BB UP"), iperfOutput(up, false));
    g << records::throughput(QStringLiteral("BB DOWN"), iperfOutput(down, true));
    g << records::closingCounters(QStringLiteral("Bytes 1000 2000\n"),
                                  std::array<std::int64_t, 6>{1000, 2000, 0, 0, 0, 0});
    return g;
}

// A diagnosis as the verdicts would give it, for a judge that a test scripts.
inline reader::Diagnosis diagnosis(const QString &place, const QString &certainty,
                                   const QList<std::pair<QString, QString>> &uses = {})
{
    reader::Diagnosis d;
    d.place = place;
    d.certainty = certainty;
    d.advice = QStringLiteral("support's own sentence, never shown to the subscriber");
    for (const auto &[name, rating] : uses)
        d.useCases.append({name, rating, QStringLiteral("figures")});
    return d;
}

inline const QList<std::pair<QString, QString>> kUses = {
    {QStringLiteral("video calls"), QStringLiteral("good")},
    {QStringLiteral("online games"), QStringLiteral("fair")},
    {QStringLiteral("streaming"), QStringLiteral("poor")}};

} // namespace nt::test
