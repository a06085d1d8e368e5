#pragma once

// A run's record groups, a scripted diagnosis and a run's context, for the tests of
// the finish and the subscriber's summary.

#include "app/settings.h"
#include "probes/platform.h"
#include "reader/model/model.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "support/recording_ui.h"
#include "support/scripted_runner.h"
#include "support/temp_folder.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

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

// The use cases of the view in its order, each with its rating ("good", "fair", "poor",
// or empty: not rated).
inline QList<std::pair<QString, QString>> useCases(const QString &calls, const QString &games,
                                                   const QString &streaming)
{
    return {{QStringLiteral("video calls"), calls},
            {QStringLiteral("online games"), games},
            {QStringLiteral("streaming"), streaming}};
}

// Each rated otherwise.
inline const QList<std::pair<QString, QString>> kUses =
    useCases(QStringLiteral("good"), QStringLiteral("fair"), QStringLiteral("poor"));

// The parts of a run's context, for tests that open and finish a run themselves.
struct RunParts {
    TempFolder folder;
    Settings settings = Settings::fromDeployment(folder.path(), folder.path());
    RecordingUi ui;
    ScriptedRunner runner;
    ReportFile report{settings.cesta_k_vystupnemu_suboru};
    std::unique_ptr<Platform> platform = makeWindowsPlatform();
    RunState state;
    std::atomic<bool> stopping{false};
    RunContext ctx{settings, ui, runner, report, *platform, state, stopping};
};

} // namespace nt::test
