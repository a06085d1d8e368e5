#pragma once

#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// Parsers of what the measurement programs print, on both platforms. Each fills
// the figures it finds and says whether it understood the output; an output it does
// not understand leaves the figures unset and a reason in *why. None of them guesses:
// a figure is taken only from a line of the documented shape.

// traceroute -n (Linux) or tracert (Windows, any language: the hop lines are read
// by their shape, not their words).
void parseTrace(Trace &trace, int firstLine, QString *why);

// The statistics of one series: fping -c (Linux, "xmt/rcv/%loss = 100/97/3%,
// min/avg/max = ...") or the Windows Fping program ("Packets: Sent = 100, Received =
// 97, Lost = 3 (3% loss)" and "Minimum = 1.2 ms, Maximum = ..., Average = ...").
// The echo lines before the statistics give each answer's RTT ("127.0.0.1 : [3], 1008
// bytes, 0.055 ms (0.058 avg, 0% loss)"; "Reply[3] from 192.168.1.1: bytes=1000
// time=0.9 ms TTL=64"); they are kept, with their median and jitter, only when there
// is one for every answer counted.
void parsePing(PingSeries &ping, QString *why);

// The summary of an iperf3 client run (3.x, Linux and Windows builds): the sender and
// receiver lines of the streams' sum (or of the single stream), their rates in
// Mbit/s and the sender's retransmissions where the column is there.
void parseIperf(Throughput &run, QString *why);

// A rate as iperf3 prints it ("944 Mbits/sec", "1.60 Gbits/sec") in Mbit/s.
std::optional<double> rateInMbps(const QString &number, const QString &unit);

// The member list of a lookup rendering: "{'ip': '203.0.113.7'\n 'city': 'Nitra'}".
// Strings are taken back from their quoted form; other values stay as written.
QList<std::pair<QString, QString>> lookupMembers(const QString &rendering, bool *understood);

} // namespace nt::reader
