#pragma once

#include <QStringView>

namespace nt {

// The round-trip time of one echo line of a ping series, as written (digits, maybe a
// point and more digits, in ms), or an empty view for any other line. Linux fping -c:
// "ADDR : [3], 1008 bytes, 0.055 ms (0.058 avg, 0% loss)"; the Windows Fping program:
// "Reply[3] from ADDR: bytes=1000 time=0.9 ms TTL=64". Only a line of one of those
// shapes, from its first character, is an echo line; nothing is guessed. Both the
// program and the report reader read a series' echoes here; each reads the number its
// own way (the reader has a quicker one).
QStringView echoTimeText(QStringView line);

} // namespace nt
