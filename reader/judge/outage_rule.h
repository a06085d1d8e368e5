#pragma once

// Outages across subscribers: a router where the loss of many subscribers' runs starts,
// and an access router whose subscribers wait longer under load than they used to.
// Plain figures in, suspects out: the store gathers the runs, the desk keeps the alerts.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace nt::reader::outage {

// The rules' numbers; --help and docs/support-tool.md quote them.
namespace rules {
// Runs are taken together over this span of their start times.
inline constexpr std::int64_t kWindowSeconds = 3 * 3600;
// At least this many distinct subscribers: one line's own fault, however many runs it
// sends, never makes an outage.
inline constexpr int kMinSubscribers = 3;
// A sound router has at most one run in 20 of those crossing it put the start of
// their loss at it: a series shows loss by sampling alone in one run of 40
// (sampling::kShowsLossChance), and the place of a real fault nearby is uncertain by
// one hop in as many again.
inline constexpr double kSoundStartShare = 0.05;
// The share of loss starts is unlikely on a sound router when a binomial of that share
// over the runs reaches at least as many starts less often than one time in 40 (the
// one-sided 97.5 % bound, as for a series that shows loss).
inline constexpr double kUnlikelyChance = 0.025;
// Added latency under load: each subscriber's median over the window against the
// median of their own runs over these weeks before it.
inline constexpr std::int64_t kBaselineSeconds = 28 * 86400;
// A rise of more than this is an outage of the access router when the median rise of
// its subscribers exceeds it and at least kMinSubscribers of them rose by more: the
// width of the bufferbloat grade A (latency_bands::kAMs), half of what makes calls
// and games suffer.
inline constexpr double kLatencyRiseMs = 30;
} // namespace rules

struct Rules {
    std::int64_t windowSeconds = rules::kWindowSeconds;
    int minSubscribers = rules::kMinSubscribers;
    double soundStartShare = rules::kSoundStartShare;
    double unlikelyChance = rules::kUnlikelyChance;
    std::int64_t baselineSeconds = rules::kBaselineSeconds;
    double latencyRiseMs = rules::kLatencyRiseMs;
};

// One run as the rules read it.
struct RunSample {
    QString subscriber;     // one subscriber across runs (the store's subscriber key)
    std::int64_t start = 0; // the run's start time, in seconds
    std::int64_t runId = 0; // for the evidence's links; 0 when unknown
    QString lossStart;      // where its loss verdict puts the start of the loss; empty: none
    int lossStartHop = 0;   // that hop's number (1: the subscriber's own home router)
    QStringList crossed;    // the addresses of the hops after hop 1 its trace crossed
    QString accessRouter;   // hop 2's router (accessRouterOf); empty: none answered
    std::optional<double> addedLatencyMs; // the worst direction's added latency under load
};

enum class Cause { Loss, Latency };
QString causeName(Cause c); // "loss", "latency"

// One subscriber's part in a suspect.
struct SubscriberPart {
    QString subscriber;
    int runs = 0;     // loss: their runs in the window that crossed the router
    int lossRuns = 0; // loss: of those, the runs whose loss starts at it
    std::optional<double> windowMs, baselineMs; // latency: the two medians
    std::int64_t first = 0, last = 0;           // their runs' start times in the window
    std::int64_t lastRunId = 0;
};

struct Suspect {
    QString router;
    Cause cause = Cause::Loss;
    int subscribers = 0;          // loss: with a loss start there; latency: that rose
    int runs = 0;                 // loss: the runs of those subscribers that crossed it
    int lossRuns = 0;             // loss: of those, the runs whose loss starts there
    double chance = 1;            // loss: the binomial tail on a sound router
    std::optional<double> riseMs; // latency: the median rise across its subscribers
    std::int64_t firstRun = 0, lastRun = 0;
    std::int64_t lastStart = 0;  // the newest run that makes it suspect: loss, the newest
                                 // whose loss starts there; latency, lastRun
    QList<SubscriberPart> parts; // by subscriber key
    QStringList evidence;        // the sentences the alert shows
};

// The suspects among the runs that started in (end - window, end]; baseline holds the
// subscribers' runs before the window (the latency rule reads those of the previous
// weeks; runs outside both spans are passed over). In order: loss, then latency; by
// router address.
QList<Suspect> suspects(const QList<RunSample> &runs, std::int64_t end, const Rules &rules = {});

// Whether the runs of the window say the router is sound again for the cause. Loss:
// runs crossed it and none put the start of its loss there, or, after the newest run
// that did, runs of at least minSubscribers distinct subscribers crossed it without
// (the fault is over, though the window still holds its runs). Latency: its
// subscribers' added latency was measured and none rose by more than the rule's
// amount. *lastSound: the newest run that says so.
bool soundAgain(const QList<RunSample> &runs, std::int64_t end, const QString &router, Cause cause,
                const Rules &rules = {}, std::int64_t *lastSound = nullptr);

// P(X >= k) for X binomial over n trials of chance p.
double binomialTail(int n, int k, double p);

} // namespace nt::reader::outage
