#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace nt {

// The four iperf3 throughput runs, in the order the program runs them and the report
// holds their records. The program's run table and the report reader both take them
// from here.

// Up: the subscriber's PC sends. Down: the server sends and the PC receives (iperf3's
// reverse mode, "-R").
enum class ThroughputDirection { Up, Down };

// The provider's public test server (the setting iperf_server) or its backbone server
// (iperf_server_bb).
enum class ThroughputServer { Provider, Backbone };

struct ThroughputRun {
    QStringView label; // as the records and the status box name the run
    ThroughputDirection direction;
    ThroughputServer server;
    bool optional; // the backbone runs are optional tests: their failure fails no line
};

inline constexpr std::array<ThroughputRun, 4> kThroughputRuns = {{
    {u"UP", ThroughputDirection::Up, ThroughputServer::Provider, false},
    {u"DOWN", ThroughputDirection::Down, ThroughputServer::Provider, false},
    {u"BB UP", ThroughputDirection::Up, ThroughputServer::Backbone, true},
    {u"BB DOWN", ThroughputDirection::Down, ThroughputServer::Backbone, true},
}};

// The labels as strings, in the order of the runs.
inline const std::array<QString, kThroughputRuns.size()> &throughputLabels()
{
    static const auto labels = [] {
        std::array<QString, kThroughputRuns.size()> l;
        for (size_t k = 0; k < l.size(); ++k)
            l[k] = kThroughputRuns[k].label.toString();
        return l;
    }();
    return labels;
}

// The row of the run with this label; -1 for none.
inline int throughputRunIndex(QStringView label)
{
    for (size_t k = 0; k < kThroughputRuns.size(); ++k) {
        if (kThroughputRuns[k].label == label)
            return int(k);
    }
    return -1;
}

// The row of the run against this server in this direction.
constexpr size_t throughputRow(ThroughputServer server, ThroughputDirection direction)
{
    size_t k = 0;
    while (k + 1 < kThroughputRuns.size() &&
           (kThroughputRuns[k].server != server || kThroughputRuns[k].direction != direction))
        ++k;
    return k;
}
static_assert(throughputRow(ThroughputServer::Backbone, ThroughputDirection::Down) == 3);

// Whether the run in this row is the first against its server: the line to that
// server is measured idle before it.
constexpr bool firstAgainstItsServer(size_t row)
{
    return row == 0 || kThroughputRuns[row - 1].server != kThroughputRuns[row].server;
}

} // namespace nt
