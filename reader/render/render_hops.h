#pragma once

#include "reader/store/hop_view.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nt::reader {

// The "hops" command: the places where loss starts and the router list, as text
// tables and as a page; the router list as JSON Lines (one object per address). `runs`
// were read, of those started since `since` when it is given.
QString hopsText(const QList<HopSummary> &hops, const QList<LossPlace> &places, int runs,
                 const QString &since = {});
QByteArray hopsJson(const QList<HopSummary> &hops);
QByteArray hopsHtml(const QList<HopSummary> &hops, const QList<LossPlace> &places, int runs,
                    const QString &since = {});

} // namespace nt::reader
