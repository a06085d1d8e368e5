#pragma once

#include "reader/model/message.h"
#include "reader/model/model.h"
#include "reader/model/route.h"
#include "reader/text/figures.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nt::reader {

// One line on the destination's series, all of them together: loss, RTT minimum and
// median, jitter ("Destination 8.8.8.8: 0 of 300 probes lost ..."); empty when no
// series of it got answers.
QString destinationSummary(const Run &run, const QList<RouteRow> &route);

// Latency under load per direction, for the text summary and for the page (a chart
// of idle against loaded, and a table); empty for a run whose report lacks the series.
QString latencyText(const Run &run);
QString latencySection(const Run &run);

// The short text summary of one run (the default output).
QString textSummary(const Run &run);

// One JSON object on one line, ended by a line feed (JSON Lines); the schema is
// "network-test-report/1", described in docs/support-tool.md.
QByteArray jsonLine(const Run &run);

// CSV: the header row, then for each run one row of kind "run" and one row of kind
// "hop" per hop of its trace.
QByteArray csvHeader();
QByteArray csvRows(const Run &run);
// One text cell, quoted where needed; a text a spreadsheet would take for a formula
// gets a leading apostrophe.
QString csvText(const QString &s);

// The self-contained HTML page for the runs read (with their raw text), and the
// messages about the inputs.
QByteArray htmlPage(const QList<Run> &runs, const QList<Message> &messages);

} // namespace nt::reader
