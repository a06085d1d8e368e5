#pragma once

#include "reader/model/model.h"
#include "reader/model/route.h"

#include <QList>
#include <QString>

namespace nt::reader {

// The short text summary of one run (the default output).
QString textSummary(const Run &run);

// One line on the destination's series, all of them together: loss, RTT minimum and
// median, jitter ("Destination 8.8.8.8: 0 of 300 probes lost ..."); empty when no
// series of it got answers.
QString destinationSummary(const Run &run, const QList<RouteRow> &route);

} // namespace nt::reader
