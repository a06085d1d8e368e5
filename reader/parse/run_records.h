#pragma once

#include "reader/parse/record_cursor.h"

namespace nt::reader {

// The stretches of a run, in their order; a record read sets the stretch it belongs to.
enum class Phase { Header, Lookup, Commands, Pings, Throughput, Closing, Total, Mail };

// The run parser: the run header, then each record group, found by its heading in
// run_parser.cpp and read by its stretch's file (setup_records.cpp, route_records.cpp,
// throughput_records.cpp, closing_records.cpp).
class RunParser : public RecordCursor {
public:
    using RecordCursor::RecordCursor;

    void parse();
    qsizetype keyEnd = -1; // end of the text the key covers

private:
    Phase phase = Phase::Header;
    int nextCommand = 0;
    int nextIperf = 0;
    QStringList expectedPings;
    bool expectedKnown = false;

    bool group();
    void skipUnknown(const QString &why);

    // Set-up: the run header, the lookup, the system commands.
    void header();
    void lookup(bool failed);
    bool commandFailure();
    void command(int index, bool failed);
    // The route: the trace and the ping series of its hops.
    void trace();
    void traceFailure();
    void ping(bool failed);
    // The throughput runs with the latency series beside them and the busy refusals.
    void throughputStart();
    void throughput(bool failed);
    void latency(bool failed);
    void throughputBusy();
    // The closing: the counters, the total time, the mail failures appended later.
    void closing(bool failed);
    void total();
    void mail();
};

} // namespace nt::reader
