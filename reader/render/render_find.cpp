// find's answer: each subscriber's runs, one line a run, in text, JSON Lines or CSV.

#include "reader/render/render_find.h"

#include "reader/judge/throughput_history.h"
#include "reader/judge/verdict_codes.h"
#include "reader/render/json_writer.h"
#include "reader/render/render_common.h"
#include "reader/text/figures.h"

#include <cmath>

namespace nt::reader {

namespace {

// A rate change worth a line: the later rate differs from the earlier by this share.
constexpr double kRateChangeShare = 0.2;

// Only a verdict with severity "fault" weighs anything. A fault whose code has no known kind still
// counts, with kOtherFaultWeight, so a new code is not lost behind lighter verdicts.
int weight(const Verdict &v)
{
    if (v.severity != u"fault")
        return 0;
    const VerdictKind *k = findVerdictKind(v.code);
    return k ? k->fleetWeight : kOtherFaultWeight;
}

// Picks the heaviest verdict of both lists. The comparison is strict, so of equal weights the
// first one met stays, and stored verdicts come before drops. If nothing is a fault, all weights
// are 0 and the first verdict is returned; empty lists give nullopt.
std::optional<Verdict> gravest(const QList<Verdict> &stored, const QList<Verdict> &drops)
{
    const Verdict *best = nullptr;
    for (const QList<Verdict> *list : {&stored, &drops})
        for (const Verdict &v : *list)
            if (!best || weight(v) > weight(*best))
                best = &v;
    // best points into the caller's lists; the result is a copy, so it does not depend on them
    // afterwards.
    return best ? std::optional<Verdict>(*best) : std::nullopt;
}

// Hop 0 stands for a run without loss; the address is added only when the run has one.
QString lossText(const HistoryRun &r)
{
    if (r.lossHop == 0)
        return QStringLiteral("none");
    return r.lossAddress.isEmpty()
               ? QStringLiteral("hop %1").arg(r.lossHop)
               : QStringLiteral("hop %1 (%2)").arg(QString::number(r.lossHop), r.lossAddress);
}

QString rateText(const std::optional<double> &v)
{
    return v ? figure(*v) : QStringLiteral("–");
}

// Each direction is named only when measured, as in "down 35 ms, up 120 ms"; a single dash means
// that neither was.
QString addedLatencyText(const HistoryRun &r)
{
    QStringList parts;
    if (r.downAddedMs)
        parts << QStringLiteral("down ") + addedText(*r.downAddedMs) + QStringLiteral(" ms");
    if (r.upAddedMs)
        parts << QStringLiteral("up ") + addedText(*r.upAddedMs) + QStringLiteral(" ms");
    return parts.isEmpty() ? QStringLiteral("–") : parts.join(QStringLiteral(", "));
}

// Appends at most one line to out, and none when either run lacks the rate. The threshold scales
// with the earlier rate: from 100, a later 81 differs by 19, under 20, and is passed over, while
// 75 differs by 25 and gives "fell from 100 to 75".
void rateChange(QStringList &out, const char *what, const std::optional<double> &before,
                const std::optional<double> &now)
{
    if (!before || !now || std::abs(*now - *before) < kRateChangeShare * *before)
        return;
    out << QStringLiteral("%1 %2 from %3 to %4 Mbit/s")
               .arg(QLatin1String(what),
                    *now < *before ? QStringLiteral("fell") : QStringLiteral("rose"),
                    figure(*before), figure(*now));
}

// Compares two neighbouring runs. Both must already have run and gravest filled in, because the
// last comparison reads gravest.
QStringList changes(const FoundRun &before, const FoundRun &now)
{
    QStringList out;
    const HistoryRun &b = *before.run, &n = *now.run;
    rateChange(out, "download", b.downMbps, n.downMbps);
    rateChange(out, "upload", b.upMbps, n.upMbps);
    // A changed address counts as a change even when the hop number stays the same, since the path
    // may have moved to another router.
    if (b.lossHop != n.lossHop || b.lossAddress != n.lossAddress) {
        if (n.lossHop == 0)
            out << QStringLiteral("loss gone (it started at %1)").arg(lossText(b));
        else if (b.lossHop == 0)
            out << QStringLiteral("loss now starts at %1").arg(lossText(n));
        else
            out << QStringLiteral("loss now starts at %1, not %2").arg(lossText(n), lossText(b));
    }
    // Only the code is compared, so a gravest verdict whose text has new figures but the same code
    // gives no line. A run without verdicts compares as an empty code, printed as "none".
    const QString was = before.gravest ? before.gravest->code : QString();
    const QString is = now.gravest ? now.gravest->code : QString();
    if (was != is)
        out << QStringLiteral("gravest verdict now %1 (was %2)")
                   .arg(is.isEmpty() ? QStringLiteral("none") : is,
                        was.isEmpty() ? QStringLiteral("none") : was);
    return out;
}

// 19 characters are the length of an ISO date and time down to the second; fractions and zone
// behind them are cut off.
QString dateOf(const HistoryRun &r)
{
    return r.startTime.isEmpty() ? QStringLiteral("(no start time)") : r.startTime.left(19);
}

// Names the subscriber by the details of the last run in the history, skipping empty ones. The
// history must hold at least one run, as last() needs an element.
QString whoText(const SubscriberHistory &h)
{
    const HistoryRun &last = h.runs.last();
    QStringList parts;
    for (const QString &s :
         {last.email,
          last.subscriberId.isEmpty() ? QString() : QStringLiteral("ID ") + last.subscriberId,
          last.name, last.phone})
        if (!s.isEmpty())
            parts << s;
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The points keep the order and number of the runs, with no run skipped for missing rates;
// otherwise index would mean another run in points than in h.runs.
QList<Verdict> historyDrops(const SubscriberHistory &h, qsizetype index)
{
    QList<RatePoint> points;
    for (const HistoryRun &r : h.runs)
        points.append({r.downMbps, r.upMbps, r.downServer, r.upServer});
    return throughputDrops(points, index);
}

// Each FoundRun points into h.runs, so h must outlive the result and its runs must not be altered
// meanwhile. The drops and the gravest verdict are held by value.
QList<FoundRun> foundRuns(const SubscriberHistory &h)
{
    QList<FoundRun> out(h.runs.size());
    for (qsizetype k = 0; k < h.runs.size(); ++k) {
        out[k].run = &h.runs[k];
        out[k].drops = historyDrops(h, k);
    }
    // gravest needs the drops from the first loop, and changes needs gravest of this run and of
    // the one before, which the previous pass has set. The first run has nothing to compare with
    // and keeps an empty list.
    for (qsizetype k = 0; k < out.size(); ++k) {
        out[k].gravest = gravest(h.runs[k].verdicts, out[k].drops);
        if (k > 0)
            out[k].changes = changes(out[k - 1], out[k]);
    }
    return out;
}

QString findText(const QList<SubscriberHistory> &found)
{
    QString s;
    for (const SubscriberHistory &h : found) {
        s += QStringLiteral("%1: %2 run(s)\n").arg(whoText(h)).arg(h.runs.size());
        for (const FoundRun &f : foundRuns(h)) {
            const HistoryRun &r = *f.run;
            s += QStringLiteral("  %1  down %2 up %3 Mbit/s  loss from: %4  added latency: %5  "
                                "run %6\n")
                     .arg(dateOf(r), rateText(r.downMbps), rateText(r.upMbps), lossText(r),
                          addedLatencyText(r), r.key.left(12));
            // Without any verdict, stored or from the history, the run has just its line of
            // figures.
            if (f.gravest)
                s += QStringLiteral("    %1 %2: %3\n")
                         .arg(f.gravest->severity, f.gravest->code, f.gravest->text);
            // A fall of throughput is said even where another verdict weighs as much.
            for (const Verdict &v : f.drops)
                if (!f.gravest || v.text != f.gravest->text)
                    s += QStringLiteral("    %1 %2: %3\n").arg(v.severity, v.code, v.text);
            for (const QString &c : f.changes)
                s += QStringLiteral("    changed: %1\n").arg(c);
        }
    }
    return s;
}

// Builds a separate object for each run and ends it with a newline. The keys are the same for
// every run: a missing figure becomes null instead of dropping its key, so a reader can rely on
// the set.
QByteArray findJson(const QList<SubscriberHistory> &found)
{
    QByteArray out;
    const auto optional = [](JsonWriter &w, const char *k, const std::optional<double> &v) {
        w.key(k);
        if (v)
            w.value(*v);
        else
            w.null();
    };
    for (const SubscriberHistory &h : found) {
        for (const FoundRun &f : foundRuns(h)) {
            const HistoryRun &r = *f.run;
            JsonWriter w;
            w.begin('{');
            // Pointers avoid copying the strings; they stay valid because h and r outlast the
            // array.
            const std::pair<const char *, const QString *> texts[] = {
                {"subscriber", &h.key},       {"run_key", &r.key},
                {"start_time", &r.startTime}, {"subscriber_id", &r.subscriberId},
                {"email", &r.email},          {"name", &r.name}};
            for (const auto &[k, v] : texts) {
                w.key(k);
                w.value(*v);
            }
            optional(w, "down_mbps", r.downMbps);
            optional(w, "up_mbps", r.upMbps);
            // Hop 0 becomes null, so that it cannot be read as a real hop number; the address
            // stays a string even when empty.
            w.key("loss_from_hop");
            if (r.lossHop > 0)
                w.value(r.lossHop);
            else
                w.null();
            w.key("loss_from_address");
            w.value(r.lossAddress);
            optional(w, "down_added_latency_ms", r.downAddedMs);
            optional(w, "up_added_latency_ms", r.upAddedMs);
            w.key("gravest");
            if (f.gravest) {
                w.begin('{');
                w.key("code");
                w.value(f.gravest->code);
                w.key("severity");
                w.value(f.gravest->severity);
                w.key("text");
                w.value(f.gravest->text);
                w.end('}');
            } else {
                w.null();
            }
            // Unlike in findText, a drop that is also the gravest verdict is listed here again, so
            // the array is complete by itself.
            w.key("throughput_drop");
            w.begin('[');
            for (const Verdict &v : f.drops)
                w.value(v.text);
            w.end(']');
            w.key("changes");
            w.begin('[');
            for (const QString &c : f.changes)
                w.value(c);
            w.end(']');
            w.end('}');
            out += w.out + '\n';
        }
    }
    return out;
}

// The header is written even when nothing was found. Unknown figures and absent loss are empty
// cells, not the dash or "none" of the text form.
QByteArray findCsv(const QList<SubscriberHistory> &found)
{
    QString s = QStringLiteral("subscriber,run_key,start_time,down_mbps,up_mbps,loss_from,"
                               "added_latency,gravest_code,gravest_severity,gravest_text,"
                               "changes\r\n");
    for (const SubscriberHistory &h : found) {
        for (const FoundRun &f : foundRuns(h)) {
            const HistoryRun &r = *f.run;
            // The cells follow the header's order, eleven of each; a new column has to be added at
            // the same place in both.
            const QStringList cells = {
                csvText(h.key),
                csvText(r.key),
                csvText(r.startTime),
                r.downMbps ? figure(*r.downMbps) : QString(),
                r.upMbps ? figure(*r.upMbps) : QString(),
                csvText(r.lossHop > 0 ? lossText(r) : QString()),
                csvText(r.downAddedMs || r.upAddedMs ? addedLatencyText(r) : QString()),
                csvText(f.gravest ? f.gravest->code : QString()),
                csvText(f.gravest ? f.gravest->severity : QString()),
                csvText(f.gravest ? f.gravest->text : QString()),
                csvText(f.changes.join(QStringLiteral("; ")))};
            // Texts have gone through csvText one by one before this join, so the commas added
            // here are the separators.
            s += cells.join(u',') + QStringLiteral("\r\n");
        }
    }
    return s.toUtf8();
}

} // namespace nt::reader
