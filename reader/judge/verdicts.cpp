/*
 * Judges one run: it turns the figures read from a report into verdicts, each with a text and its
 * evidence. addVerdicts drives it: it empties what the run held, then calls the route, throughput,
 * latency, counter and failure rules, which add to run.verdicts. The route rules go ahead of the
 * failure rules because they return the report lines of the ping failures they already explain.
 * whereItBreaks goes last, since it draws its conclusion from the verdicts collected so far. A run
 * whose records are interleaved gets one verdict saying so and none of the others.
 */
#include "reader/judge/verdicts.h"

#include "reader/judge/diagnosis.h"

#include "reader/model/latency.h"

#include <algorithm>
#include <cmath>

namespace nt::reader {

namespace {

QString mbps(double v)
{
    return QString::number(v, 'f', v < 10 ? 2 : 1) + QStringLiteral(" Mbit/s");
}

void throughputVerdicts(Run &run)
{
    // Each server's download against its upload.
    for (const ThroughputServer server : {ThroughputServer::Provider, ThroughputServer::Backbone}) {
        const bool provider = server == ThroughputServer::Provider;
        const Throughput &u = run.throughput[throughputRow(server, ThroughputDirection::Up)];
        const Throughput &d = run.throughput[throughputRow(server, ThroughputDirection::Down)];
        // Both directions need a receiver rate: the test guards the dereferences below, and a pair
        // with one rate missing gives no verdict.
        if (!u.understood || !d.understood || !u.receiverMbps || !d.receiverMbps)
            continue;
        // Exactly half is not yet a fault: with 40 Mbit/s up, 20 down passes and 19.9 is reported.
        // An upload of 0 leaves here too, since the download is then not below it, so the
        // percentage further down does not divide by zero.
        if (*d.receiverMbps >= thresholds::kDownloadShare * *u.receiverMbps)
            continue;
        Verdict v = makeVerdict(VerdictCode::DownloadBelowUpload, Severity::Fault);
        v.text =
            QStringLiteral("%1 far below %2: %3 against %4 (%5 of it)")
                .arg(provider ? QStringLiteral("download") : QStringLiteral("backbone download"),
                     provider ? QStringLiteral("upload") : QStringLiteral("backbone upload"),
                     mbps(*d.receiverMbps), mbps(*u.receiverMbps),
                     percentText(100.0 * *d.receiverMbps / *u.receiverMbps));
        v.evidence << QStringLiteral("%1: sender %2, receiver %3")
                          .arg(u.label, u.senderRate, u.receiverRate)
                   << QStringLiteral("%1: sender %2, receiver %3")
                          .arg(d.label, d.senderRate, d.receiverRate);
        run.verdicts << v;
    }
}

void counterVerdicts(Run &run)
{
    const CounterGrowth &c = run.counters;
    QStringList grew;
    // Names the entries of c.values: bytes, discards and errors in pairs, in before out. The loop
    // over the two ways relies on this layout, reading 2 + way for discards and 4 + way for
    // errors.
    static const char *const names[6] = {"bytes in",     "bytes out", "discards in",
                                         "discards out", "errors in", "errors out"};
    for (int k = 2; k < 6; ++k) {
        if (c.values[k] && *c.values[k] > 0)
            grew << QStringLiteral("%1 +%2").arg(QLatin1String(names[k])).arg(*c.values[k]);
    }
    if (grew.isEmpty())
        return;
    Verdict v = makeVerdict(VerdictCode::CountersGrew, Severity::Info);
    // Weighed against the traffic of their direction: a few discards on a line that
    // moved gigabytes are the adapter's ordinary housekeeping.
    bool fault = false;
    static const char *const ways[2] = {"received", "sent"};
    for (int way = 0; way < 2; ++way) {
        // A negative difference counts as 0, so it cannot hide growth in the other counter:
        // discards +5 with errors -3 weigh as 5, not 2.
        const double bad = double(std::max<std::int64_t>(c.values[2 + way].value_or(0), 0)) +
                           double(std::max<std::int64_t>(c.values[4 + way].value_or(0), 0));
        if (bad <= 0)
            continue;
        if (!c.values[way]) {
            v.evidence << QStringLiteral("%1: %2 discards and errors; the bytes %1 are not known, "
                                         "so they cannot be weighed")
                              .arg(QLatin1String(ways[way]), QString::number(bad, 'f', 0));
            // Leaves fault as it is: a direction that cannot be weighed does not make a fault,
            // though the other still can.
            continue;
        }
        // 1,500,000,000 bytes make 1,000,000 packets: 1000 discards and errors are a share of
        // 0.001 and stay info, 1001 are a fault.
        const double packets = std::ceil(double(*c.values[way]) / thresholds::kFrameBytes);
        // Where no bytes moved the share is set to 1, which avoids dividing by zero and makes any
        // growth a fault.
        const double share = packets > 0 ? bad / packets : 1;
        fault = fault || share > thresholds::kCounterShare;
        v.evidence << QStringLiteral("%1: %2 discards and errors against at least %3 packets "
                                     "(+%4 bytes, frames of %5 bytes at most): %6 of them, a "
                                     "fault above %7")
                          .arg(QLatin1String(ways[way]), QString::number(bad, 'f', 0),
                               QString::number(packets, 'f', 0), QString::number(*c.values[way]),
                               QString::number(thresholds::kFrameBytes), percentText(100 * share),
                               percentText(100 * thresholds::kCounterShare));
    }
    v.severity = severityText(fault ? Severity::Fault : Severity::Info);
    v.text = QStringLiteral("errors or discards grew during the test: ") +
             grew.join(QStringLiteral(", "));
    if (!fault)
        v.text += QStringLiteral("; too few against the traffic the run moved to be a fault");
    if (c.values[0] && c.values[1])
        v.evidence
            << QStringLiteral("bytes in +%1, bytes out +%2").arg(*c.values[0]).arg(*c.values[1]);
    run.verdicts << v;
}

void failureVerdicts(Run &run, const QSet<int> &covered)
{
    for (const StageFailure &f : run.failures) {
        // The route's verdicts already speak for this line; reporting it here would tell one ping
        // failure twice.
        if (covered.contains(f.line))
            continue;
        const bool mail = f.stage == u"mail";
        Verdict v = makeVerdict(VerdictCode::StageFailed,
                                (f.optional || mail) ? Severity::Info : Severity::Fault);
        QString stage = f.stage;
        if (f.optional)
            stage += QStringLiteral(" (optional test)");
        if (mail)
            stage = QStringLiteral("sending the report by e-mail");
        // Both texts go in with one arg call, which fills the marks in a single pass, so a "%1"
        // inside a description is left alone. The description is cut to 300 characters, the
        // details below are not.
        v.text = QStringLiteral("stage %1 failed: %2").arg(stage, f.description.left(300));
        if (!f.details.isEmpty())
            v.evidence << f.details.split(u'\n');
        v.evidence << QStringLiteral("report line %1").arg(f.line);
        run.verdicts << v;
    }
}

// Records of two runs that are interleaved cannot be told apart: every verdict made of
// them would mix the runs, so none is made, and the verdict says which are withheld.
Verdict interleavedVerdict(const Run &run)
{
    Verdict v = makeVerdict(VerdictCode::InterleavedRuns, Severity::Info);
    v.text = QStringLiteral("the records of two runs are interleaved here: two copies of the "
                            "program wrote this report at once");
    if (run.interleavedWith > 0)
        v.text += QStringLiteral(" (this run and run %1 of the file)").arg(run.interleavedWith);
    v.text += QStringLiteral(". Withheld, as their records cannot be told apart: the verdicts on "
                             "the route, loss and RTT, throughput, ");
    if (!run.latency.isEmpty())
        v.text += QStringLiteral("latency under load, ");
    v.text += QStringLiteral("counter growth and failed stages");
    for (const Note &n : run.interleaving)
        v.evidence << QStringLiteral("line %1: %2").arg(QString::number(n.line), n.message);
    return v;
}

} // namespace

void addVerdicts(Run &run, const VerdictOptions &options)
{
    // Emptied first, so judging a run again replaces its verdicts instead of doubling them.
    run.verdicts.clear();
    run.diagnosis = Diagnosis{};
    if (run.interleaved()) {
        run.verdicts << interleavedVerdict(run);
        return;
    }
    const QSet<int> covered = routeVerdicts(run, options);
    throughputVerdicts(run);
    latencyVerdicts(run);
    counterVerdicts(run);
    failureVerdicts(run, covered);
    if (run.interleavedWith > 0) {
        Verdict v = makeVerdict(VerdictCode::InterleavedRuns, Severity::Info);
        v.text = QStringLiteral("this run's later records are interleaved with those of run %1 "
                                "of the file (two copies of the program wrote this report at "
                                "once): its verdicts cover only its records up to line %2")
                     .arg(run.interleavedWith)
                     .arg(run.lastLine);
        run.verdicts << v;
    }
    whereItBreaks(run); // reads the verdicts above
}

std::function<void(Run &)> judging(VerdictOptions options)
{
    // Captures the options by copy: the function is called after judging has returned, when a
    // reference to the parameter would dangle.
    return [options](Run &run) { addVerdicts(run, options); };
}

} // namespace nt::reader
