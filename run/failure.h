#pragma once

#include <QString>

namespace nt {

// A failure that a stage or a send attempt handles: what kind it was, its one-line
// description, and where it arose. It fills the error-details block of the report.
struct Failure {
    QString kind;         // e.g. "CommandFailed", "HttpStatus", "TransportError"
    QString description;  // one line; the text the failure records quote
    QString where;        // the operation that failed, e.g. "public address lookup"
};

// Thrown by the command runner and the network clients when the program is closing
// during a run: the worker unwinds without writing further records.
struct RunStopped {};

} // namespace nt
