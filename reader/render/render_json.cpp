/*
 * Writes one run as a single JSON object followed by a newline, so the results of several calls
 * can be joined into JSON Lines. A JsonWriter collects the text while the parts of the run are
 * written in a fixed order, from the file and subscriber to the diagnosis. The route and the
 * destination figures are worked out by routeOf() and destinationOf(), the second using the result
 * of the first. Where a plain number has no meaning for the run, null is written so that it cannot
 * be read as a real value.
 */
#include "reader/render/render_json.h"
#include "reader/judge/verdicts.h"
#include "reader/model/latency.h"
#include "reader/render/json_writer.h"

namespace nt::reader {

namespace {

// A tool without a case of its own becomes "unknown", so the member is a string whatever the
// value. A tool added to the enum needs a case here to be named.
QString toolName(Tool t)
{
    switch (t) {
    case Tool::Linux:
        return QStringLiteral("linux");
    case Tool::Windows:
        return QStringLiteral("windows");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

// Each begin() needs an end() with the matching bracket, and each key() one value after it; a
// branch that writes a key has to supply null when it has no value.
QByteArray jsonLine(const Run &run)
{
    JsonWriter j;
    j.begin('{');
    j.member("schema", QStringLiteral("network-test-report/1"));
    j.member("file", run.file);
    j.member("run", run.index);
    j.member("first_line", run.firstLine);
    j.member("last_line", run.lastLine);
    j.member("key", run.key);
    j.member("complete", run.complete);
    j.key("subscriber");
    j.begin('{');
    j.member("id", run.subscriberId);
    j.member("email", run.email);
    j.member("name", run.name);
    j.member("phone", run.phone);
    j.end('}');
    j.textMember("start_time", run.startTime);
    j.textMember("throughput_start", run.throughputStart);
    j.textMember("total_time", run.totalTime);

    const Lookup &l = run.lookup;
    j.key("lookup");
    j.begin('{');
    j.member("present", l.present);
    j.member("failed", l.failed);
    j.textMember("failure", l.failure);
    j.textMember("public_address", l.publicAddress);
    j.key("members");
    j.begin('[');
    // Written as an array of key and value pairs, not as an object, so the order of l.members is
    // kept and a repeated key would not be lost.
    for (const auto &[k, v] : l.members) {
        j.begin('{');
        j.member("key", k);
        j.member("value", v);
        j.end('}');
    }
    j.end(']');
    j.textMember("rendering", l.rendering);
    j.end('}');

    j.key("commands");
    j.begin('[');
    for (const CommandOutput &c : run.commands) {
        j.begin('{');
        j.member("label", c.label);
        j.member("present", c.present);
        j.member("failed", c.failed);
        j.textMember("text", c.text);
        j.end('}');
    }
    j.end(']');

    const Trace &t = run.trace;
    // Worked out once for the hops here and for destinationOf() further down, so both rest on the
    // same rows.
    const QList<RouteRow> route = routeOf(run);
    j.key("trace");
    j.begin('{');
    j.member("present", t.present);
    j.member("failed", t.failed);
    j.textMember("failure", t.failure);
    j.textMember("destination", t.destination);
    j.textMember("destination_address", t.destinationAddress);
    j.member("tool", toolName(t.tool));
    j.member("understood", t.understood);
    j.member("reached_destination", t.reachedDestination);
    j.key("hops");
    j.begin('[');
    for (const RouteRow &r : route) {
        j.begin('{');
        j.member("hop", r.hop->number);
        j.textMember("address", r.hop->address);
        j.textMember("name", r.hop->name);
        j.member("silent", r.hop->silent);
        j.key("probes");
        j.begin('[');
        for (const QString &p : r.hop->probes)
            j.value(p);
        j.end(']');
        j.textMember("annotation", r.hop->annotation);
        j.key("ping");
        // Gives the place of the series in the "pings" array below, by subtracting the start of
        // the list from the pointer: the third series gives 2. This holds only because routeOf()
        // was given this same run and the array keeps the order of run.pings.
        if (r.ping)
            j.value(int(r.ping - run.pings.constData()));
        else
            j.null();
        j.member("loss_percent", r.loss);
        j.member("line", r.hop->line);
        j.member("no_ping_answer", r.noAnswer);
        j.end('}');
    }
    j.end(']');
    j.textMember("output", t.output);
    j.end('}');

    j.key("pings");
    j.begin('[');
    for (const PingSeries &p : run.pings) {
        j.begin('{');
        j.textMember("address", p.address);
        j.member("failed", p.failed);
        j.textMember("failure", p.failure);
        j.member("no_reply", p.noReply);
        j.member("tool", toolName(p.tool));
        j.member("understood", p.understood);
        // The three counts are plain numbers without a state for "unknown". Null keeps a series
        // whose output was not understood from reading as 0 sent and 0 percent lost.
        j.key("sent");
        p.understood ? j.value(p.sent) : j.null();
        j.key("received");
        p.understood ? j.value(p.received) : j.null();
        j.key("loss_percent");
        p.understood ? j.value(p.lossPercent) : j.null();
        j.member("rtt_min_ms", p.minMs);
        j.member("rtt_avg_ms", p.avgMs);
        j.member("rtt_max_ms", p.maxMs);
        j.member("line", p.line);
        j.textMember("output", p.output);
        j.member("rtt_median_ms", p.medianMs);
        j.member("jitter_ms", p.jitterMs);
        j.end('}');
    }
    j.end(']');

    j.key("throughput");
    j.begin('[');
    for (const Throughput &x : run.throughput) {
        j.begin('{');
        j.member("label", x.label);
        j.member("present", x.present);
        j.member("failed", x.failed);
        j.textMember("failure", x.failure);
        j.textMember("error_output", x.errorOutput);
        j.member("understood", x.understood);
        j.member("reverse", x.reverse);
        j.member("sender_mbps", x.senderMbps);
        j.member("receiver_mbps", x.receiverMbps);
        j.textMember("sender_rate", x.senderRate);
        j.textMember("receiver_rate", x.receiverRate);
        j.member("retransmissions", x.retransmissions);
        j.member("line", x.line);
        j.textMember("output", x.output);
        j.key("busy_ports");
        j.begin('[');
        for (const int port : x.busyPorts)
            j.value(port);
        j.end(']');
        j.end('}');
    }
    j.end(']');

    const CounterGrowth &c = run.counters;
    j.key("counters");
    j.begin('{');
    j.member("present", c.present);
    j.member("failed", c.failed);
    j.textMember("failure", c.failure);
    j.key("growth");
    j.begin('{');
    // Names and values are paired by index, so counterNames() and c.values need the same six
    // counters in the same order. The Latin-1 copy is a temporary that lives until the end of this
    // statement, long enough for the pointer passed to member().
    for (int k = 0; k < 6; ++k)
        j.member(counterNames()[k].toLatin1().constData(), c.values[k]);
    j.end('}');
    j.textMember("netstat_output", c.netstatOutput);
    j.end('}');

    j.key("failures");
    j.begin('[');
    for (const StageFailure &f : run.failures) {
        j.begin('{');
        j.member("stage", f.stage);
        j.member("description", f.description);
        j.textMember("details", f.details);
        j.member("optional", f.optional);
        j.member("line", f.line);
        j.end('}');
    }
    j.end(']');

    j.key("verdicts");
    j.begin('[');
    for (const Verdict &v : run.verdicts) {
        j.begin('{');
        j.member("code", v.code);
        j.member("severity", v.severity);
        j.member("text", v.text);
        j.textsMember("evidence", v.evidence);
        j.key("hop");
        // A hop of 0 or less stands for "no hop" and is written as null; last_clean_hop follows
        // the same rule. For loss that begins at hop 4 after a clean hop 3, the two members are 4
        // and 3.
        v.hop > 0 ? j.value(v.hop) : j.null();
        j.textMember("address", v.address);
        j.key("last_clean_hop");
        v.cleanHop > 0 ? j.value(v.cleanHop) : j.null();
        j.textMember("last_clean_address", v.cleanAddress);
        j.end('}');
    }
    j.end(']');

    j.key("notes");
    j.begin('[');
    for (const Note &n : run.notes) {
        j.begin('{');
        j.member("part", n.part);
        j.member("line", n.line);
        j.member("message", n.message);
        j.end('}');
    }
    j.end(']');

    const Destination d = destinationOf(run, route);
    j.key("destination");
    j.begin('{');
    j.textMember("address", d.address);
    j.member("series", int(d.series.size()));
    j.member("sent", d.sent);
    j.member("lost", d.lost);
    j.key("loss_percent");
    // The factor 100.0 makes this a floating-point division: 3 lost of 40 sent gives 7.5. With
    // nothing sent the figure is null, which also avoids dividing by zero.
    d.sent > 0 ? j.value(100.0 * d.lost / d.sent) : j.null();
    j.member("rtt_min_ms", d.minMs);
    j.member("rtt_median_ms", d.medianMs);
    j.member("jitter_ms", d.jitterMs);
    j.end('}');
    // Only where the report holds the series: the runs of other reports read as before.
    if (!run.latency.isEmpty()) {
        j.key("latency_under_load");
        j.begin('[');
        // Series and throughput labels share their index, so both need the same order. All four
        // are written even when one is not present, so a reader can rely on the length and the
        // order of the array.
        for (int k = 0; k < 4; ++k) {
            const LoadedLatency &x = run.loadedLatency[k];
            j.begin('{');
            j.member("label", throughputLabels()[k]);
            j.member("present", x.present);
            j.member("idle_median_ms", x.idleMedianMs);
            j.member("loaded_median_ms", x.loadedMedianMs);
            j.member("loaded_p90_ms", x.loadedP90Ms);
            j.member("added_ms", x.addedMs);
            j.textMember("grade", x.grade);
            j.member("loss_percent", x.lossPercent);
            j.key("line");
            // The line number has a meaning only for a series that is present.
            x.present ? j.value(x.line) : j.null();
            j.textMember("not_measured", x.why);
            j.end('}');
        }
        j.end(']');
    }
    // Where the line breaks and the use-case view; null where not judged (interleaved).
    const Diagnosis &dg = run.diagnosis;
    j.key("diagnosis");
    // An empty place is the sign that no diagnosis was made. The key is written all the same, with
    // null, whereas latency_under_load is left out altogether when there is nothing to show.
    if (dg.place.isEmpty()) {
        j.null();
    } else {
        j.begin('{');
        j.member("place", dg.place);
        j.member("certainty", dg.certainty);
        j.member("advice", dg.advice);
        j.textsMember("evidence", dg.evidence);
        j.key("use_cases");
        j.begin('[');
        for (const Diagnosis::UseCase &u : dg.useCases) {
            j.begin('{');
            j.member("name", u.name);
            j.textMember("rating", u.rating);
            j.member("why", u.why);
            j.end('}');
        }
        j.end(']');
        j.end('}');
    }
    j.end('}');
    // Comes after the outermost object is closed and ends the record.
    j.out += '\n';
    return j.out;
}

} // namespace nt::reader
