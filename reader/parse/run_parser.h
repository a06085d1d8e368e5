#pragma once

#include "reader/model/model.h"

#include <QStringList>

namespace nt::reader {

// One run of a report, from its run header to the line before the next run header:
// the record groups in their fixed order, each one read into the model. A group that
// is cut short, out of place or not understood leaves a note with its line; what
// could be read is kept. firstLine is the file's line number of lines[0].
//
// The run's key is the SHA-256 of its text up to its total time record (mail failure
// records, which later send attempts append, are left out), so the same run found in
// several received reports has one key.
Run parseRun(const QStringList &lines, int firstLine, const QString &file);

// True when lines[i - 2 .. i] open a run: the long rule, "ID: ...", "Email: ...".
bool opensRun(const QStringList &lines, qsizetype i);

// The addresses the program pinged, in order, for a trace output (every dotted quad).
QStringList pingedAddresses(const QString &traceOutput);

} // namespace nt::reader
