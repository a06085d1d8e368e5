// The echo lines of a ping series, which the program's latency series and the report
// reader's ping series both read: only a line of the programs' own shape gives a time.

#include "probes/echo_lines.h"

#include <QString>

#include <gtest/gtest.h>

namespace nt {
namespace {

struct LineCase {
    const char *line;
    const char *time; // nullptr: not an echo line
};

TEST(EchoLines, TheTimeOfALineOfEitherShapeAndOfNoOther)
{
    const LineCase cases[] = {
        {"198.18.4.10 : [0], 1008 bytes, 12.5 ms (12.5 avg, 0% loss)", "12.5"},
        {"127.0.0.1 : [3], 64 bytes, 0.055 ms (0.058 avg, 0% loss)", "0.055"},
        {"10.0.0.1    : [12], 1008 bytes, 7 ms (7.1 avg, 0% loss)", "7"},
        {"Reply[3] from 192.168.1.1: bytes=1000 time=0.9 ms TTL=64", "0.9"},
        {"Reply[1] from 10.0.0.10: bytes=1000 time=11ms TTL=57", "11"},
        {"Reply[1] from 10.0.0.10: bytes=1000 time=11 ms", "11"},
        // An address that begins like a Windows line is still an fping line's.
        {"Reply[1] : [2], 64 bytes, 4.5 ms (4.5 avg, 0% loss)", "4.5"},
        // Out of shape: nothing is guessed.
        {"198.18.4.10 : duplicate for [1], 1008 bytes, 413 ms", nullptr},
        {"10.0.0.10 : [0], timed out (NaN avg, 100% loss)", nullptr},
        {" 198.18.4.10 : [0], 1008 bytes, 12.5 ms (12.5 avg, 0% loss)", nullptr},
        {"198.18.4.10\t: [0], 1008 bytes, 12.5 ms (12.5 avg, 0% loss)", nullptr},
        {"198.18.4.10 : [0], 1008 bytes,, 12.5 ms (12.5 avg, 0% loss)", nullptr},
        {"198.18.4.10 : [0], 1008 bytes, 12.5ms (12.5 avg, 0% loss)", nullptr},
        {"198.18.4.10 : [0], 1008 bytes, 12. ms (12.5 avg, 0% loss)", nullptr},
        {"198.18.4.10 : [0], 1008 bytes, 1e3 ms (12.5 avg, 0% loss)", nullptr},
        {"198.18.4.10 : xmt/rcv/%loss = 3/2/33%, min/avg/max = 12.5/212/412", nullptr},
        {"Reply from 10.0.0.10: bytes=32 time<1ms TTL=128", nullptr},
        {"Reply[3] from 192.168.1.1: bytes=1000 time=0.9 msec TTL=64", nullptr},
        {"Reply[3] from 192.168.1.1: bytes=1000 time=0.9  ms TTL=64", nullptr},
        {"Reply[3] from 192.168.1.1 bytes=1000 time=0.9 ms TTL=64", nullptr},
        {"Reply[3] from : bytes=1000 time=0.9 ms TTL=64", nullptr},
        {"Reply[x] from 192.168.1.1: bytes=1000 time=0.9 ms TTL=64", nullptr},
        {"", nullptr},
    };
    for (const LineCase &c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(echoTimeText(line).toString(), c.time ? QString::fromUtf8(c.time) : QString())
            << c.line;
    }
}

} // namespace
} // namespace nt
