#pragma once

#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// Like the other readers of the tools' outputs, it fills the figures it finds and says
// whether it understood the output; an output it does not understand leaves the
// figures unset and a reason in *why. Nothing is guessed: a figure is taken only from
// a line of the documented shape.

// The summary of an iperf3 client run (3.x, Linux and Windows builds): the sender and
// receiver lines of the streams' sum (or of the single stream), their rates in
// Mbit/s and the sender's retransmissions where the column is there.
void parseIperf(Throughput &run, QString *why);

// A rate as iperf3 prints it ("944 Mbits/sec", "1.60 Gbits/sec") in Mbit/s.
std::optional<double> rateInMbps(const QString &number, const QString &unit);

} // namespace nt::reader
