#pragma once

#include "run/throughput_runs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace nt::reader {

// Something in a run that was not understood, or was cut short; the raw text is kept
// and the note says where.
struct Note {
    QString part; // "trace", "ping 3", "iperf3 DOWN", "run", ...
    int line = 0; // line in the source file (1-based), 0 when unknown
    QString message;
};

// Which program wrote an output: the Linux tools or the Windows ones.
enum class Tool { Unknown, Linux, Windows };

struct Lookup {
    bool present = false;
    bool failed = false;
    QString failure;                            // the description of a failed lookup
    QString rendering;                          // the reply as recorded, line breaks included
    QList<std::pair<QString, QString>> members; // key and value texts, in order
    QString publicAddress;                      // the member "ip", when it holds a value
};

struct CommandOutput {
    QString label; // "IP_address", "Network_adapter", "Route", "MTU", "ERR"
    bool present = false;
    bool failed = false;
    QString text; // the captured output, or the failure description
};

struct Hop {
    int number = 0;
    QString address;       // the first address the hop line names; empty when silent
    QString name;          // a host name, where the trace shows one
    QList<QString> probes; // each probe as shown: "0.070 ms", "<1 ms", "*"
    QString annotation;    // "!H", "Destination host unreachable." and the like
    bool silent = false;   // no probe answered
    int line = 0;
};

struct Trace {
    bool present = false;
    bool failed = false;
    QString failure;            // description and standard error of a failed trace
    QString destination;        // as written after "Tracert to "
    QString destinationAddress; // the address the trace heading names, if any
    QString output;             // the captured output
    Tool tool = Tool::Unknown;
    bool understood = false;
    QList<Hop> hops;
    bool reachedDestination = false;
    int line = 0;
};

struct PingSeries {
    QString address;
    bool failed = false;
    QString failure;      // the failure description of a failed series
    bool noReply = false; // a failed Linux fping that reports no answer at all
    Tool tool = Tool::Unknown;
    bool understood = false;
    int sent = 0;
    int received = 0;
    double lossPercent = 0; // as the program printed it
    std::optional<double> minMs, avgMs, maxMs;
    // The RTT of each answer in order, from the echo lines; kept only when there is
    // one for every answer the statistics count.
    QList<double> timesMs;
    // Of those: the median, and the jitter, the mean difference between consecutive
    // answers (RFC 3550's measure, without its smoothing).
    std::optional<double> medianMs, jitterMs;
    QString output;
    int line = 0;
};

struct Throughput {
    QString label; // "UP", "DOWN", "BB UP", "BB DOWN"
    bool present = false;
    bool failed = false;
    QString failure;     // description of a failed run
    QString errorOutput; // its standard error
    bool understood = false;
    bool reverse = false;                           // the server sent ("-R")
    std::optional<double> senderMbps, receiverMbps; // Mbit/s, 1 Mbit = 10^6 bits
    QString senderRate, receiverRate;               // as printed: "1.60 Gbits/sec"
    std::optional<std::int64_t> retransmissions;
    QString output;
    int line = 0;
    QList<int> busyPorts; // each busy refusal before the run's own record, its port
};

// A ping series around the throughput runs: on the idle line before the runs
// against a server, or beside one run (loaded).
struct LatencyRecord {
    QString label;  // the run beside which it ran ("UP", ...); empty for an idle series
    QString server; // as the heading names it
    bool failed = false;
    QString failure;      // description of a failed series
    QString output;       // what the program printed, also for a failed series
    QList<double> rttMs;  // every answered echo, in order
    bool counted = false; // the output has its statistics: sent and received below
    int sent = 0;
    int received = 0;
    int line = 0;
};

// Latency under load in one direction: the series beside its run against the idle
// series before it. Figures in ms; unset where a series gave none.
struct LoadedLatency {
    QString label;        // "UP", "DOWN", "BB UP", "BB DOWN"
    bool present = false; // the report has the series beside this run
    std::optional<double> idleMedianMs, loadedMedianMs, loadedP90Ms;
    std::optional<double> addedMs;     // loaded median minus idle median
    std::optional<double> lossPercent; // echoes of the loaded series not answered
    QString grade;                     // "A+" to "F"; empty when not measured
    QString why;                       // when not measured: which series, and why
    int line = 0;                      // the loaded series' record
};

// The growth of the interface counters during the run.
struct CounterGrowth {
    bool present = false;
    bool failed = false;
    QString failure;
    QString netstatOutput;
    // bytes in/out, discards in/out, errors in/out; nullopt where the report says
    // none could be formed.
    std::array<std::optional<std::int64_t>, 6> values;
    int line = 0;
};

// The wireless link as the report's wireless record shows it (netsh wlan show
// interfaces on Windows; iw, or nmcli, on Linux): one entry an interface.
struct WirelessLink {
    QString interfaceName;
    QString state; // as printed (localized on Windows)
    bool connected = false;
    QString ssid, radioType, band, channel;
    std::optional<double> receiveMbps, transmitMbps; // the link rates
    std::optional<int> signalPercent;                // Windows: "Signal : 80%"
    std::optional<double> signalDbm;                 // iw: "signal: -67 dBm"
};

struct Wireless {
    bool present = false;     // the report holds the wireless record
    bool noInterface = false; // it says the PC has no wireless interface
    bool failed = false;
    QString failure;
    QString output;
    QList<WirelessLink> links;
    int line = 0;
};

// Where the line breaks, and what it is good for, as the verdicts judge it
// (where_it_breaks and the use-case view); one judgement for support and for the
// subscriber's own summary.
struct Diagnosis {
    QString place;     // "home", "access", "beyond" or "none"; empty: not judged
    QString certainty; // "sure", "fairly sure" or "not sure"
    QString advice;    // the one sentence a person can act on
    QStringList evidence;
    struct UseCase {
        QString name;   // "video calls", "online games", "streaming"
        QString rating; // "good", "fair" or "poor"; empty: not enough measured
        QString why;    // the figures it rests on
    };
    QList<UseCase> useCases;
};

struct StageFailure {
    QString stage; // "lookup", "command Route", "trace", "ping 8.8.8.8", "iperf3 UP", ...
    QString description;
    QString details;       // the error-details lines
    bool optional = false; // the backbone runs are optional tests
    int line = 0;
};

struct Verdict {
    QString code;     // stable identifier, see verdicts.h
    QString severity; // "fault", "info"
    QString text;
    QList<QString> evidence;
    int hop = 0;
    QString address;
    // loss_from_hop only: the last hop measured without loss before the loss starts
    // (0 and empty when no hop before it was measured). The loss lies between the two.
    int cleanHop = 0;
    QString cleanAddress;
};

// The mail a run came in, when it was fetched from a mailbox.
struct MailCopy {
    QString mailbox; // imaps://HOST:PORT/NAME, never a login
    std::int64_t uidvalidity = 0;
    std::int64_t uid = 0; // 0: the run was not fetched
    QString savedFile;    // the --save-to copy of the message; empty when none was kept
};

struct Run {
    QString file;
    int index = 0; // 1-based within its file
    int firstLine = 0, lastLine = 0;
    QString key; // content hash: the same run in two files has the same key

    QString subscriberId, email, name, phone;
    QString startTime; // as written: "2026-12-16 09:05:03.000120"
    QString throughputStart;
    QString totalTime;     // as written: "0:02:31.400000"
    bool complete = false; // the total time record was reached

    Lookup lookup;
    std::array<CommandOutput, 5> commands;
    Trace trace;
    QList<PingSeries> pings;
    std::array<Throughput, kThroughputRuns.size()> throughput; // in the order of kThroughputRuns
    QList<LatencyRecord> latency; // in report order; none when the series were off
    std::array<LoadedLatency, kThroughputRuns.size()> loadedLatency;
    CounterGrowth counters;
    Wireless wireless;
    QList<StageFailure> failures;
    QList<QString> mailFailures;
    QStringList summary; // the lines the program showed the subscriber, where it wrote them
    QList<Note> notes;
    QList<Verdict> verdicts;
    Diagnosis diagnosis; // filled with the verdicts

    // Signs that the records of two runs are interleaved here (two copies of the
    // program wrote one report at once): each a record that a run holds once, found
    // again. Records of such a run cannot be told from the other run's.
    QList<Note> interleaving;
    // The run of the same file (its index) whose records are interleaved with this
    // one's; 0 when none.
    int interleavedWith = 0;
    bool interleaved() const { return !interleaving.isEmpty(); }

    QString raw; // the run's text; kept only when asked for
    // The run's lines as they stand in the report (escapes as written), kept with raw:
    // the store keeps it, and reading it again gives this run.
    QString text;
    // The same packed for the store (reader/text/packed_text.h), where the reader
    // thread can make it; empty: the store packs text itself.
    QString packedText;
    MailCopy mail;
};

inline const std::array<QString, 6> &counterNames()
{
    static const std::array<QString, 6> names = {
        QStringLiteral("bytes_in"),     QStringLiteral("bytes_out"), QStringLiteral("discards_in"),
        QStringLiteral("discards_out"), QStringLiteral("errors_in"), QStringLiteral("errors_out")};
    return names;
}

} // namespace nt::reader
