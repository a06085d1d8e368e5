#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace nt::reader {

// The fleet page: the support team's morning look across every stored run of a
// period (the "fleet" command).

// Where loss started on one day: the place the loss verdicts of that day's runs
// name (the last hop without loss and the first hop with it).
struct LossStartDay {
    QString day; // YYYY-MM-DD, from the run's start time
    QString cleanAddress;
    bool fromPc = false; // the first hop of the trace already lost
    QString address;     // the first hop with loss
    int runs = 0;
    int subscribers = 0; // distinct subscribers whose loss started there that day
    int crossed = 0;     // distinct subscribers whose trace crossed `address` that day
    int days = 0;        // over the whole period: the days with loss starting there
};

// Received rates (Mbit/s) or added latency (ms) of one direction at one access
// router: 10th, 50th and 90th percentile by nearest rank, over the runs that measured
// it.
struct RatePercentiles {
    int runs = 0;
    std::optional<double> p10, p50, p90;
};

// A provider access router: the first provider hop, hop 2, right after the home router
// (hop 1), when it answered the trace (a run whose hop 2 kept silent has no known
// access router), with the throughput of the runs behind it.
struct AccessRouter {
    QString address;
    int runs = 0;
    int subscribers = 0;
    RatePercentiles down, up; // the DOWN and UP runs against the provider's server
    // The latency each run added under load (ms): UP, DOWN, BB UP, BB DOWN.
    std::array<RatePercentiles, 4> addedLatency;
};

// The runs of one day of the period, and those among them with a fault verdict: of
// every run (address empty) or of the runs behind one access router.
struct FaultDay {
    QString day, address;
    int runs = 0, faulty = 0;
};

// A subscriber's line at its worst in the period: the run with the gravest faults.
struct WorstLine {
    QString subscriberId, email, name, phone;
    QString startTime, runKey, source;
    int score = 0;      // its fault verdicts weighed (fleetScore())
    QStringList faults; // the fault verdicts' texts, in the run's order
};

struct Fleet {
    QString since;       // as asked (YYYY-MM-DD), empty for every stored run
    QString first, last; // the period's first and last run start
    int runs = 0;
    int subscribers = 0;
    QList<LossStartDay> lossStarts; // by day, then the most subscribers first
    QList<LossStartDay> lossPlaces; // the same over the whole period (day empty)
    QList<AccessRouter> access;     // the most runs first
    bool latency = false;           // some run of the period has added latency stored
    QList<WorstLine> worst;         // the worst first, one line per subscriber
    int faultLines = 0;             // the subscribers with a fault in the period
    QList<FaultDay> days;           // each day with runs, in order
    QList<FaultDay> accessDays;     // by access router (as in `access`), then by day
};

// The fault rate's rows: every run ("all runs") first, then each access router's days,
// the router with the most runs first.
struct FaultRow {
    QString name;
    QList<FaultDay> days;
};
inline QList<FaultRow> faultRows(const Fleet &f)
{
    QList<FaultRow> rows{{QStringLiteral("all runs"), f.days}};
    for (const FaultDay &d : f.accessDays) {
        if (rows.size() == 1 || rows.last().name != d.address)
            rows.append({d.address, {}});
        rows.last().days.append(d);
    }
    return rows;
}

// What one fault verdict of that code weighs in its run's score: its kind's fleet
// weight in the verdict catalogue (reader/judge/verdict_codes.h: no route beyond a
// hop 4, loss that starts at a hop 3, download far below upload 2), any other 1.
int fleetScore(const QString &code);

// Lines on the page: the worst this many.
inline constexpr int kWorstLines = 25;

} // namespace nt::reader
