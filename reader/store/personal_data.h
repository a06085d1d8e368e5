#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace nt::reader {

class Store;

// Removing subscribers' data: the runs older than a time (kept only as long as needed)
// and every run of one subscriber (on request). A run goes with every row made of it,
// its report text, and the file its mail was saved in by fetch --save-to (when no run
// left names that file); the messages that gave no run go by when they were skipped or
// by their sender. Each batch of runs is one transaction, so that the desk's other
// work waits at most for one batch; what a batch removed stays removed when a later one
// fails.
namespace personal {

// Runs per transaction.
constexpr int kRunsPerBatch = 500;

// What was removed, and how much of each table.
struct Removed {
    int runs = 0;
    QList<QPair<QString, int>> rows; // table, rows removed: every table made of runs
    int skipped = 0;                 // messages that gave no run
    int files = 0;                   // saved mail files
    QStringList filesLeft;           // saved files that could not be removed, with why
    int batches = 0;
    qint64 longestBatchMs = 0; // the longest transaction
    int undated = 0;           // prune: runs without a start time, kept
    void add(const Removed &other);
};

// After each batch, with the totals so far (for a progress line).
using BatchHandler = std::function<void(const Removed &)>;

// The runs that started before `before` (the start time as written, which is the
// subscriber's PC's local time: YYYY-MM-DD HH:MM:SS compared as text), and the skipped
// messages kept before `skippedBefore` (UTC, YYYY-MM-DDTHH:MM:SSZ).
bool prune(Store &store, const QString &before, const QString &skippedBefore, Removed *out,
           const BatchHandler &onBatch = {});

// What prune compares with, keeping `days` days back from now: the runs' start times
// (local time, as the reports write them) and the skipped messages' times (UTC).
struct Cutoff {
    QString runs, skipped;
};
Cutoff cutoffFor(const QDateTime &now, int days);

// One subscriber: by e-mail (any case; also the skipped messages from that address),
// by subscriber ID, by the store's subscriber key, or by the number of one of their runs
// (as the desk's addresses name a subscriber; nothing when no run has it).
enum class Subscriber { Email, Id, Key, Run };
bool forget(Store &store, Subscriber by, const QString &value, Removed *out,
            const BatchHandler &onBatch = {});

} // namespace personal

} // namespace nt::reader
