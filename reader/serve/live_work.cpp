// The live desk's background work: the continuous fetch and the daily prune, each on a
// thread the server gives it.

#include "reader/serve/live_work.h"

#include "reader/fetch/fetch_loop.h"
#include "reader/render/render_live.h"
#include "reader/serve/live_hooks.h"
#include "reader/store/live_store.h"
#include "reader/store/personal_data.h"
#include "reader/store/store.h"

#include <QDateTime>

#include <chrono>
#include <memory>
#include <thread>

namespace nt::reader::serve {

namespace {

// Builds the jobs that fetch mail and remove old runs, and the notice about failing fetches.
// liveWork checks the options and returns functions without running them; each job later gets a
// stop flag and works until it is set. The fetch job keeps one loop for its whole life, while the
// prune job opens a store anew for each round. An empty list is a normal result, so a caller tells
// a refused command line by *status alone.
constexpr auto kStopLook = std::chrono::milliseconds(100);
constexpr int kPruneEverySeconds = 24 * 3600;

void logLine(const QString &line)
{
    cli::err(QStringLiteral("network-test-report: serve: ") + line);
}

// The server's stop is a flag: looked at often, so that the work ends soon after it.
bool sleepUnlessStopped(std::atomic<bool> &stop, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The steady clock keeps the wait right when the system's time is changed. A set flag is
    // noticed after about one kStopLook at the latest, even within a wait of a day.
    while (!stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(kStopLook);
    return !stop;
}

Background fetchWork(FetchLoopOptions o)
{
    // The options are captured by copy, because the job runs after this call has returned.
    return [o](std::atomic<bool> &stop) {
        FetchLoop loop(o);
        // The loop's own wait ends at once when told; this tells it when the flag is set.
        std::thread watch([&] {
            // loop.run() holds the job's own thread, so a second one has to watch the flag.
            while (!stop)
                std::this_thread::sleep_for(kStopLook);
            loop.stop();
        });
        loop.run();
        // A std::thread still joinable when destroyed ends the program. Should run() return early,
        // the join waits until the flag is set.
        watch.join();
    };
}

void pruneOnce(Store &store, int days)
{
    const personal::Cutoff cutoff = personal::cutoffFor(QDateTime::currentDateTime(), days);
    personal::Removed r;
    const bool ok = personal::prune(store, cutoff.runs, cutoff.skipped, &r);
    const QString said =
        QStringLiteral("runs that started before %1: %2").arg(cutoff.runs, removedText(r)) +
        (ok ? QString() : QStringLiteral("; then failed"));
    // A round that removed nothing and did not fail leaves no audit entry, but its log line is
    // still written.
    if (r.runs > 0 || r.skipped > 0 || !ok)
        cli::auditCommand(store, QStringLiteral("prune"), said,
                          QStringLiteral("serve --keep-days %1").arg(days));
    logLine(QStringLiteral("prune: removed %1 in %2 batch(es), the longest %3 ms")
                .arg(said)
                .arg(r.batches)
                .arg(r.longestBatchMs) +
            (ok ? QString() : QStringLiteral(": ") + store.database().error()));
}

Background pruneWork(QString target, int days)
{
    return [target, days](std::atomic<bool> &stop) {
        // The body runs before the first wait, so a prune happens at the start. The store is
        // destroyed at the end of each round and not held open for the day between; one that
        // cannot be opened is tried again next round.
        do {
            Store store;
            if (store.open(target, false))
                pruneOnce(store, days);
            else
                logLine(QStringLiteral("prune: the store cannot be opened: ") + store.error());
        } while (sleepUnlessStopped(stop, kPruneEverySeconds));
    };
}

} // namespace

QList<Background> liveWork(const cli::Args &a, int *status)
{
    *status = 0;
    QList<Background> work;
    if (a.fetch.isEmpty() && (!a.loginFile.isEmpty() || !a.loginEnv.isEmpty() ||
                              !a.caBundle.isEmpty() || !a.moveTo.isEmpty() || !a.saveTo.isEmpty() ||
                              !a.unreadableTo.isEmpty() || a.fetchEvery > 0)) {
        *status = cli::usage(QStringLiteral("the mailbox's options of serve go with --fetch "
                                            "imaps://HOST[:PORT]/MAILBOX"));
        return {};
    }
    if (!a.fetch.isEmpty()) {
        FetchLoopOptions o;
        if ((*status = cli::fetchOptionsOf(a, a.fetch, &o.fetch)) != 0)
            return {};
        o.target = a.db;
        o.everySeconds = a.fetchEvery > 0 ? a.fetchEvery : FetchLoop::kDefaultEverySeconds;
        o.afterRunsStored = afterRunsStored;
        o.log = logLine;
        logLine(QStringLiteral("fetching %1 every %2 s (polling: the server is asked again "
                               "each time)")
                    .arg(o.fetch.address.key())
                    .arg(o.everySeconds));
        // The options are moved away here, so the log line above has to read them first.
        work << fetchWork(std::move(o));
    }
    if (a.keepDays > 0)
        work << pruneWork(a.db, a.keepDays);
    return work;
}

QString fetchNotice(Store &store)
{
    QList<live::FetchStatus> all;
    // Statuses that cannot be read give the same empty text as no failing fetch, so the inbox is
    // still shown.
    if (!live::fetchStatuses(store, &all))
        return {};
    return fetchStatusHtml(all);
}

} // namespace nt::reader::serve
