#pragma once

#include "probes/echo_times.h"
#include "probes/platform.h"
#include "run/failure.h"
#include "run/run_context.h"

#include <QString>

#include <optional>

namespace nt {

// How one latency series went: what it printed, and its failure if it had one.
struct SeriesOutcome {
    QString out;
    std::optional<Failure> failure;
};

// Where programs are carried, Fping.exe written out afresh before a series, as before
// every hop series; nothing on success.
std::optional<Failure> prepareSeriesProgram(RunContext &ctx, const QString &where);

// The idle series to server: run, shown and recorded under its heading. Returns its
// echo times (none when it failed).
EchoTimes idleSeries(RunContext &ctx, const QString &server);

// The series that ran beside the run labelled label: shown and recorded under its
// heading, then the run's status line with the latency it added over idle.
void loadedSeriesDone(RunContext &ctx, const QString &label, const QString &server,
                      const SeriesOutcome &outcome, const EchoTimes &idle);

// "Iperf UP: odozva pri zaťažení +N ms" (N rounded to whole ms; "nezmeraná" when
// either series has no answered echo), with its line break.
QString latencyStatus(const QString &label, const std::optional<double> &addedMs);

} // namespace nt
