#pragma once

#include "reader/model/model.h"
#include "reader/store/history_view.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace nt::reader {

// What the served desk's pages show of the store, beside a subscriber's history
// (history_view.h) and the fleet (fleet_view.h).

// A subscriber as a desk's address names it: the number of one of the subscriber's
// stored runs (run.run_id), which says nothing of the person. Pages name the first run's
// (the history's, the inbox's and the search's links); the long lists of neighbours and
// of a router's subscribers the number of a run they read, which opens the same
// subscriber without a lookup each.
using SubscriberRef = std::int64_t;
// The first run's number of a history.
inline SubscriberRef subscriberRef(const SubscriberHistory &h)
{
    SubscriberRef ref = 0;
    for (const HistoryRun &r : h.runs)
        if (ref == 0 || r.id < ref)
            ref = r.id;
    return ref;
}

// One run marked handled: by whom, when (UTC YYYY-MM-DDTHH:MM:SSZ), with a note.
struct RunMark {
    std::int64_t runId = 0;
    QString user, note, at;
};

// A mark's note is short: what was done, not the conversation.
inline constexpr int kMarkNoteLength = 200;

// One run of the inbox.
struct InboxRun {
    std::int64_t id = 0;
    QString key, startTime, subscriberId, email, name, phone;
    SubscriberRef subscriber = 0;
    QList<Verdict> verdicts; // code and severity (texts too), in the run's order
    QList<RunMark> marks;    // the oldest first
};

// Which runs the inbox lists: those with a verdict of that code, or with any fault;
// stored before the run numbered `before` (0: from the newest).
struct InboxFilter {
    QString verdict;
    bool fault = false;
    std::int64_t before = 0;
    int limit = 50;
};

// The newest runs first, as they were stored; next: `before` for the next page, 0 when
// there is none.
struct Inbox {
    QList<InboxRun> runs;
    std::int64_t next = 0;
};

// A subscriber behind one access router in the days around this subscriber's runs
// there: their runs' rates (the median of those that measured it) and how many of
// them lost from the router on (loss starting at it or right behind it).
struct Neighbour {
    SubscriberRef subscriber = 0;
    QString subscriberId, email, name;
    int runs = 0, losing = 0;
    std::optional<double> downMbps, upMbps;
};

// The neighbours behind one access router; self is this subscriber's own line there.
// The verdict's rule: when at least kNeighbourhoodLeast neighbours are there and more
// than half of them lose from the router, the loss is the router's neighbourhood's;
// otherwise a loss of this line is this line's alone.
struct Neighbourhood {
    QString router;
    QString from, to; // the span of days looked at, YYYY-MM-DD
    Neighbour self;
    QList<Neighbour> others; // the most runs first, at most kNeighboursListed
    int count = 0;           // every neighbour found, also those not listed
    int othersLosing = 0;    // neighbours with a run losing from the router, of count
    bool more = false;       // runs of others were left out (kNeighbourRuns)
};
inline constexpr int kNeighbourhoodLeast = 2;
inline bool isNeighbourhood(const Neighbourhood &n)
{
    return n.count >= kNeighbourhoodLeast && 2 * n.othersLosing > n.count;
}
// Days before and after each of this subscriber's runs that count as the same days.
inline constexpr int kNeighbourDays = 2;
// Runs of others read behind one router, the newest first.
inline constexpr int kNeighbourRuns = 1000;
// Neighbours listed, the most runs first.
inline constexpr int kNeighboursListed = 100;

// Whether a loss verdict names the router as where loss starts: the router itself is
// the first hop with loss, or the last hop without it.
bool losesFrom(const Verdict &v, const QString &router);

// The subscribers whose runs crossed one router (any hop), with the days where loss
// started at it and the places where_it_breaks named for the runs through it.
struct RouterSubscriber {
    SubscriberRef subscriber = 0;
    QString subscriberId, email, name;
    int runs = 0, losing = 0; // losing: runs whose loss started at this router
    QString last;             // the latest run's start time
};
struct RouterDay {
    QString day;
    int runs = 0, losing = 0; // runs through the router that day, and those losing there
};
struct RouterPlace {
    QString place; // where_it_breaks' place ("at home", ...), or its whole text
    int runs = 0;
};
struct RouterView {
    QString address;
    int runs = 0;                        // the runs read (the newest kRouterRuns)
    bool more = false;                   // more runs crossed it than were read
    QList<RouterSubscriber> subscribers; // the most runs first, at most kRouterListed
    int subscriberCount = 0;             // every subscriber of the runs read
    QList<RouterDay> days;               // in order
    QList<RouterPlace> places;           // the most runs first
};
inline constexpr int kRouterRuns = 5000;
inline constexpr int kRouterListed = 200;

} // namespace nt::reader
