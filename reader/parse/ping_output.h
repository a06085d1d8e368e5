#pragma once

#include "reader/model/model.h"

#include <QString>

namespace nt::reader {

// Like the other readers of the tools' outputs, it fills the figures it finds and says
// whether it understood the output; an output it does not understand leaves the
// figures unset and a reason in *why. Nothing is guessed: a figure is taken only from
// a line of the documented shape.

// The statistics of one series: fping -c (Linux, "xmt/rcv/%loss = 100/97/3%,
// min/avg/max = ...") or the Windows Fping program ("Packets: Sent = 100, Received =
// 97, Lost = 3 (3% loss)" and "Minimum = 1.2 ms, Maximum = ..., Average = ...").
// The echo lines before the statistics give each answer's RTT ("127.0.0.1 : [3], 1008
// bytes, 0.055 ms (0.058 avg, 0% loss)"; "Reply[3] from 192.168.1.1: bytes=1000
// time=0.9 ms TTL=64"); they are kept, with their median and jitter, only when there
// is one for every answer counted.
void parsePing(PingSeries &ping, QString *why);

} // namespace nt::reader
