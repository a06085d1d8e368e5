#pragma once

#include "app/settings.h"
#include "probes/command_runner.h"
#include "run/throughput_runs.h"

#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nt {

// One row of the system command table.
struct SystemCommand {
    QString successLabel; // "IP_address", ..., "MTU_check", "IF_ERR_check"
    QString failureLabel; // "IP_address", ..., "MTU", "ERR"
    Command command;
};

// The same run on one of the servers' ports.
struct IperfPortCommand {
    int port;
    Command command;
};

// The four throughput runs, in order.
struct IperfRun {
    QString label;   // "UP", "DOWN", "BB UP", "BB DOWN"
    double progress; // 0.6, 0.7, 0.8, 0.9
    Command command; // on the first of the deployment's ports
    // Time the line gets before this run. An iperf3 server takes a new test only
    // after the last one's closing messages reached it, and behind a shaped uplink
    // those wait behind the data still draining from the run before; a client that
    // comes at once is refused, reset or told the server is busy.
    int settleMs = 0;
    int port = kIperfDefaultPort; // where command goes
    // The run on the deployment's further ports, in their order: tried when the
    // server on the port before refuses it as busy.
    QList<IperfPortCommand> otherPorts{};
};

// The setting that names a run's server.
inline const QString &iperfServer(const Settings &s, ThroughputServer server)
{
    return server == ThroughputServer::Provider ? s.iperf_server : s.iperf_server_bb;
}

// The four runs of kThroughputRuns with their progress on success (0.6 to 0.9), settleMs
// before each after the first, and their ports (see setIperfPorts); commandFor makes a
// run's command line for one port.
std::array<IperfRun, 4>
iperfRunTable(const QList<int> &ports, int settleMs,
              const std::function<Command(const ThroughputRun &run, int port)> &commandFor);

// The argument that points iperf3 at a port: none for its own default port, so that
// those command lines stay as they always were.
QStringList iperfPortArguments(int port);

// Fills port and otherPorts of a run from the deployment's ports; commandFor makes
// the run's command line for one port.
void setIperfPorts(IperfRun &run, const QList<int> &ports,
                   const std::function<Command(int port)> &commandFor);

// The settle time the real profiles give every run after the first.
inline constexpr int kIperfSettleMs = 2000;

// How long the real profiles' iperf3 runs transfer (iperf3's -t).
inline constexpr int kIperfSeconds = 15;

// The ping series that measure the line's latency around the throughput runs
// against one server: one on the idle line before them, and one beside each run,
// started once the transfer is under way and sized to end before the run does.
struct LatencySeries {
    Command idle;
    Command loaded;
    std::chrono::milliseconds loadedStart{0}; // after the run's start
};

// The fewest echoes a loaded series sends, however short its run: fewer give no
// median worth the name. A series that then outlasts its run keeps what it got.
inline constexpr int kMinLoadedEchoes = 5;

// The real profiles' series: 20 echoes idle, and beside a run from its second 2 on
// as many as fit in it (60 in 15 s), 200 ms apart. An echo waits up to a second for
// its answer, so that a deep queue shows as delay rather than loss.
struct LatencyShape {
    int idleEchoes = 20;
    std::optional<int> loadedEchoes{}; // unset: sized from the run (loadedEchoesIn)
    int spacingMs = 200;
    int waitMs = 1000;
    int loadedStartMs = 2000;

    // The loaded series beside a run of runSeconds: the echoes sent from its start
    // on that leave the last one its wait before the run ends, at least
    // kMinLoadedEchoes.
    int loadedEchoesIn(int runSeconds) const;
};

// Which command lines the probes run, and how measurement programs are found, on
// one platform. Every platform difference of the probes lives behind this.
class Platform {
public:
    virtual ~Platform() = default;

    virtual std::array<SystemCommand, 5> systemCommands() const = 0;
    // The closing counters run the same command as row 5.
    virtual Command counters() const = 0;
    virtual Command trace(const QString &destination) const = 0;
    virtual Command ping(const Settings &s, const QString &address) const = 0;
    virtual std::array<IperfRun, 4> iperfRuns(const Settings &s) const = 0;
    // The same program and command form as ping(), to one iperf3 server.
    virtual LatencySeries latencySeries(const Settings &s, const QString &server) const = 0;

    // True where Fping.exe and iperf3.exe travel with the program and are written
    // into the working folder for their stages.
    virtual bool carriesPrograms() const = 0;
};

// Linux runs the distribution's programs. The tuning shortens the measurements
// for tests that do not measure; the defaults are the real ones.
struct LinuxTuning {
    int pingCount = 100;
    int pingIntervalMs = 250;
    int pingTimeoutMs = 250;
    int pingBytes = 1000;
    int iperfSeconds = kIperfSeconds;
    int iperfPort = 0; // 0: the deployment's ports; otherwise this port alone
    int iperfSettleMs = kIperfSettleMs;
    LatencyShape latency = {};
};

std::unique_ptr<Platform> makeWindowsPlatform();
std::unique_ptr<Platform> makeLinuxPlatform(const LinuxTuning &tuning = {});
// The platform this program was built for.
std::unique_ptr<Platform> makeNativePlatform();

} // namespace nt
