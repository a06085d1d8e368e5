#pragma once

#include "reader/model/model.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

namespace nt::reader {

// Every verdict the reader gives, in the order --help and docs/support-tool.md list
// them.
enum class VerdictCode {
    LossFromHop,
    IcmpRateLimit,
    RttRise,
    SlowAnswer,
    NoPingAnswer,
    SilentHop,
    NoRouteBeyondHop,
    DestinationAnswersPings,
    DownloadBelowUpload,
    ThroughputDrop,
    LatencyUnderLoad,
    CountersGrew,
    StageFailed,
    InterleavedRuns,
    WhereItBreaks,
};

enum class Severity { Fault = 1, Info = 2 };

// The severities a kind of verdict may have: most have one, some are a fault or info
// by the case (how much, which stage).
enum class Severities { Fault = 1, Info = 2, FaultOrInfo = 3 };

constexpr bool allows(Severities s, Severity one)
{
    return (int(s) & int(one)) != 0;
}

// One row of the catalogue.
struct VerdictKind {
    VerdictCode id;
    QString code; // stable: the JSON, the CSV, the store and the pages name it so
    Severities severities;
    // What each of its fault verdicts weighs when the fleet ranks a subscriber's runs
    // (the worst lines: a run's faults added up). Only faults are weighed.
    int fleetWeight;
    // Its lines in --help, unindented, one '\n' between lines; %1, %2 ... stand for
    // the thresholds that helpFigures gives.
    const char *help;
    QStringList (*helpFigures)();
    // How the fleet page names a kind that weighs more than any other fault.
    const char *fleetName = nullptr;
    // It restates the faults of other verdicts (where_it_breaks): the fleet does not
    // weigh it, nor count it among a run's faults.
    bool restates = false;
};

// The catalogue, in the order of VerdictCode.
std::span<const VerdictKind> verdictKinds();
const VerdictKind &verdictKind(VerdictCode code);
// The row of a stored or read code; nullptr for a code this program does not give.
const VerdictKind *findVerdictKind(QStringView code);

// What a fault weighs in the fleet when its kind names no weight of its own (rtt_rise,
// a failed stage, a code this program does not give).
inline constexpr int kOtherFaultWeight = 1;

// The fleet's weights as its page states them: "no route 4, loss 3, ..., any other
// fault 1".
QString fleetWeightsText();

// "fault" or "info", as verdicts and the store spell them.
QString severityText(Severity severity);

// A verdict of that kind with that severity; the rules make every verdict so.
Verdict makeVerdict(VerdictCode code, Severity severity);

// The verdict lines of --help, each kind's code followed by its help, its figures
// filled in.
QString verdictHelp();

} // namespace nt::reader
