#pragma once

#include "reader/store/history_view.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace nt::reader {

// One run of a subscriber's history as find shows it: with the verdicts only the
// history can give (throughput_drop), its gravest verdict, and what changed since the
// run before.
struct FoundRun {
    const HistoryRun *run = nullptr;
    QList<Verdict> drops; // throughput_drop
    std::optional<Verdict> gravest;
    QStringList changes; // "download fell from 95.7 to 18.9 Mbit/s", ...
};

// The runs of one subscriber's history, each judged against the earlier ones.
QList<FoundRun> foundRuns(const SubscriberHistory &h);

// throughput_drop for the run at `index` of the history.
QList<Verdict> historyDrops(const SubscriberHistory &h, qsizetype index);

QString findText(const QList<SubscriberHistory> &found);
QByteArray findJson(const QList<SubscriberHistory> &found); // one line a run
QByteArray findCsv(const QList<SubscriberHistory> &found);  // a header, one row a run

} // namespace nt::reader
