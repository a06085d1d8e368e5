#pragma once

#include "reader/model/model.h"

#include <QList>
#include <QString>

#include <optional>

namespace nt::reader {

// One run's received rates as the store's history holds them.
struct RatePoint {
    std::optional<double> downMbps, upMbps;
    QString downServer, upServer; // as the runs' output names the server; empty: unknown
};

// The server a throughput run's output names ("Connecting to host HOST, port N");
// empty when it names none.
QString throughputServer(const Throughput &t);

// throughput_drop, for the run at `index` of one subscriber's runs in time order: per
// direction, its received rate below thresholds::kDropShare of the median of the
// earlier runs' rates against the same server, of which there are at least
// thresholds::kDropEarlierRuns. Reading one report cannot give it.
QList<Verdict> throughputDrops(const QList<RatePoint> &runs, qsizetype index);

} // namespace nt::reader
