#pragma once

#include "reader/hop_view.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nt::reader {

// The router list of the "hops" command: as a text table, as JSON Lines (one object
// per address) and as a page.
QString hopsText(const QList<HopSummary> &hops, int runs);
QByteArray hopsJson(const QList<HopSummary> &hops);
QByteArray hopsHtml(const QList<HopSummary> &hops, int runs);

} // namespace nt::reader
