#include "reader/judge/outage_rule.h"

#include "reader/model/statistics.h"
#include "reader/text/figures.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace nt::reader::outage {

namespace {

bool inWindow(const RunSample &r, std::int64_t end, const Rules &rules)
{
    return r.start > end - rules.windowSeconds && r.start <= end;
}

// Loss that starts at hop 1 is in the subscriber's own home: many homes share its
// private address, none shares the router.
bool startsAt(const RunSample &r, const QString &router)
{
    return r.lossStartHop > 1 && r.lossStart == router;
}

bool crosses(const RunSample &r, const QString &router)
{
    return startsAt(r, router) || r.crossed.contains(router);
}

void widen(SubscriberPart &p, const RunSample &r)
{
    if (p.first == 0 || r.start < p.first)
        p.first = r.start;
    if (r.start >= p.last) {
        p.last = r.start;
        p.lastRunId = r.runId;
    }
}

void spanOf(Suspect &s)
{
    for (const SubscriberPart &p : s.parts) {
        if (s.firstRun == 0 || p.first < s.firstRun)
            s.firstRun = p.first;
        s.lastRun = std::max(s.lastRun, p.last);
    }
}

QList<Suspect> lossSuspects(const QList<const RunSample *> &window, const Rules &rules)
{
    // The subscribers whose loss starts at each router.
    QMap<QString, QSet<QString>> starts;
    for (const RunSample *r : window) {
        if (r->lossStartHop > 1 && !r->lossStart.isEmpty())
            starts[r->lossStart].insert(r->subscriber);
    }
    QList<Suspect> out;
    for (auto it = starts.cbegin(); it != starts.cend(); ++it) {
        if (it.value().size() < rules.minSubscribers)
            continue;
        Suspect s;
        s.router = it.key();
        s.cause = Cause::Loss;
        QMap<QString, SubscriberPart> parts;
        for (const RunSample *r : window) {
            if (!it.value().contains(r->subscriber) || !crosses(*r, s.router))
                continue;
            SubscriberPart &p = parts[r->subscriber];
            p.subscriber = r->subscriber;
            ++p.runs;
            ++s.runs;
            if (startsAt(*r, s.router)) {
                ++p.lossRuns;
                ++s.lossRuns;
                s.lastStart = std::max(s.lastStart, r->start);
            }
            widen(p, *r);
        }
        s.subscribers = int(it.value().size());
        s.chance = binomialTail(s.runs, s.lossRuns, rules.soundStartShare);
        if (s.chance >= rules.unlikelyChance)
            continue;
        s.parts = parts.values();
        spanOf(s);
        s.evidence << QStringLiteral("the loss of %1 of %2 runs of %3 subscribers that crossed "
                                     "%4 starts there")
                          .arg(s.lossRuns)
                          .arg(s.runs)
                          .arg(s.subscribers)
                          .arg(s.router)
                   << QStringLiteral("on a sound router (at most %1 of the runs crossing it start "
                                     "their loss there) that many or more come by chance 1 time "
                                     "in %2, less often than the 1 in %3 of the rule")
                          .arg(percentText(100 * rules.soundStartShare))
                          .arg(s.chance > 1e-9 ? QString::number(std::llround(1 / s.chance))
                                               : QStringLiteral("more than a billion"))
                          .arg(std::llround(1 / rules.unlikelyChance));
        out << s;
    }
    return out;
}

QList<Suspect> latencySuspects(const QList<RunSample> &runs, const QList<const RunSample *> &window,
                               std::int64_t end, const Rules &rules)
{
    // Each subscriber's figures in the window, by access router, and before it.
    QMap<QString, QMap<QString, QList<double>>> now;
    QMap<QString, QMap<QString, SubscriberPart>> spans;
    for (const RunSample *r : window) {
        if (r->accessRouter.isEmpty() || !r->addedLatencyMs)
            continue;
        now[r->accessRouter][r->subscriber] << *r->addedLatencyMs;
        widen(spans[r->accessRouter][r->subscriber], *r);
    }
    const std::int64_t from = end - rules.windowSeconds - rules.baselineSeconds;
    QHash<QString, QList<double>> before;
    for (const RunSample &r : runs) {
        if (r.addedLatencyMs && r.start > from && r.start <= end - rules.windowSeconds)
            before[r.subscriber] << *r.addedLatencyMs;
    }
    QList<Suspect> out;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        Suspect s;
        s.router = it.key();
        s.cause = Cause::Latency;
        QList<double> rises;
        for (auto sub = it.value().cbegin(); sub != it.value().cend(); ++sub) {
            const auto earlier = before.constFind(sub.key());
            if (earlier == before.cend())
                continue;
            SubscriberPart p = spans[it.key()][sub.key()];
            p.subscriber = sub.key();
            p.runs = int(sub.value().size());
            p.windowMs = median(sub.value());
            p.baselineMs = median(*earlier);
            const double rise = *p.windowMs - *p.baselineMs;
            rises << rise;
            if (rise > rules.latencyRiseMs) {
                ++s.subscribers;
                s.parts << p;
            }
        }
        s.riseMs = median(rises);
        if (s.subscribers < rules.minSubscribers || !s.riseMs || *s.riseMs <= rules.latencyRiseMs)
            continue;
        spanOf(s);
        s.lastStart = s.lastRun;
        s.evidence << QStringLiteral("the added latency under load of %1 of %2 subscribers "
                                     "behind %3 rose by more than %4 ms against their own runs "
                                     "of the %5 days before; the median rise is %6 ms")
                          .arg(s.subscribers)
                          .arg(rises.size())
                          .arg(s.router, figure(rules.latencyRiseMs))
                          .arg(rules.baselineSeconds / 86400)
                          .arg(figure(std::round(*s.riseMs * 10) / 10));
        out << s;
    }
    return out;
}

QList<const RunSample *> windowOf(const QList<RunSample> &runs, std::int64_t end,
                                  const Rules &rules)
{
    QList<const RunSample *> window;
    for (const RunSample &r : runs) {
        if (inWindow(r, end, rules))
            window << &r;
    }
    return window;
}

} // namespace

QString causeName(Cause c)
{
    return c == Cause::Loss ? QStringLiteral("loss") : QStringLiteral("latency");
}

double binomialTail(int n, int k, double p)
{
    if (k <= 0)
        return 1;
    if (k > n)
        return 0;
    // Summed from k up in logs: the terms fall fast past the mean.
    double tail = 0;
    const double lp = std::log(p), lq = std::log1p(-p);
    for (int j = k; j <= n; ++j) {
        const double term = std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) -
                                     std::lgamma(n - j + 1.0) + j * lp + (n - j) * lq);
        tail += term;
        if (term < tail * 1e-12)
            break;
    }
    return std::min(1.0, tail);
}

QList<Suspect> suspects(const QList<RunSample> &runs, std::int64_t end, const Rules &rules)
{
    const QList<const RunSample *> window = windowOf(runs, end, rules);
    return lossSuspects(window, rules) + latencySuspects(runs, window, end, rules);
}

bool soundAgain(const QList<RunSample> &runs, std::int64_t end, const QString &router, Cause cause,
                const Rules &rules, std::int64_t *lastSound)
{
    const QList<const RunSample *> window = windowOf(runs, end, rules);
    std::int64_t newest = 0;
    if (cause == Cause::Loss) {
        bool started = false;
        std::int64_t lastStart = 0;
        for (const RunSample *r : window) {
            if (startsAt(*r, router)) {
                started = true;
                lastStart = std::max(lastStart, r->start);
            }
        }
        QSet<QString> clean;
        for (const RunSample *r : window) {
            if ((!started || r->start > lastStart) && crosses(*r, router)) {
                clean.insert(r->subscriber);
                newest = std::max(newest, r->start);
            }
        }
        if (lastSound)
            *lastSound = newest;
        return !clean.isEmpty() && (!started || clean.size() >= rules.minSubscribers);
    }
    // Every subscriber measured behind it in the window with a baseline rose by no more
    // than the rule's amount; one that rose more keeps it open.
    QMap<QString, QList<double>> now;
    for (const RunSample *r : window) {
        if (r->accessRouter == router && r->addedLatencyMs) {
            now[r->subscriber] << *r->addedLatencyMs;
            newest = std::max(newest, r->start);
        }
    }
    if (lastSound)
        *lastSound = newest;
    if (now.isEmpty())
        return false;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        QList<double> earlier;
        for (const RunSample &r : runs) {
            if (r.subscriber == it.key() && r.addedLatencyMs &&
                r.start > end - rules.windowSeconds - rules.baselineSeconds &&
                r.start <= end - rules.windowSeconds)
                earlier << *r.addedLatencyMs;
        }
        if (!earlier.isEmpty() && *median(it.value()) - *median(earlier) > rules.latencyRiseMs)
            return false;
    }
    return true;
}

} // namespace nt::reader::outage
