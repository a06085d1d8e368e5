// The desk's pages of many runs: the inbox, the search, a subscriber, a router, the
// fleet of a day.

#include "reader/render/render_desk.h"
#include "reader/render/render_live.h"
#include "reader/serve/live_work.h"
#include "reader/serve/pages.h"
#include "reader/serve/pages_common.h"
#include "reader/store/store.h"

#include <QDate>
#include <QSet>

namespace nt::reader::serve {

namespace {

// The search: find's matching, then the subscribers whose runs crossed the text as a
// router's address, each subscriber once.
// *router: the text, when runs crossed it as a router's address.
bool search(Store &store, const QString &text, QList<SubscriberHistory> *found, bool *more,
            QString *router)
{
    // find() has the first claim on the limit. When it fills the list, the router lookup is
    // skipped and *router stays as the caller set it; otherwise crossing() is asked for the rest,
    // so 3 matches leave room for kFindLimit - 3.
    if (!store.find(text, found, Store::kFindLimit, more))
        return false;
    if (found->size() >= Store::kFindLimit)
        return true;
    QList<SubscriberHistory> crossing;
    bool crossingMore = false;
    if (!store.crossing(text, &crossing, Store::kFindLimit - int(found->size()), &crossingMore))
        return false;
    // Set even when each crossing subscriber was already found by find(), since the text is a
    // router's address all the same.
    if (!crossing.isEmpty())
        *router = text.trimmed();
    // The keys of find()'s matches: a subscriber matched both ways keeps its earlier entry and is
    // not appended again.
    QSet<QString> seen;
    for (const SubscriberHistory &h : *found)
        seen.insert(h.key);
    for (SubscriberHistory &h : crossing)
        if (!seen.contains(h.key))
            found->append(std::move(h));
    *more = *more || crossingMore;
    return true;
}

// The audit gets subscriber references joined by commas, not the text that was searched.
QString subjects(const QList<SubscriberHistory> &found)
{
    QStringList refs;
    for (const SubscriberHistory &h : found)
        refs << QStringLiteral("subscriber %1").arg(subscriberRef(h));
    return refs.join(u',');
}

} // namespace

bool searched(Store &store, const DeskRequest &request, QString *text,
              QList<SubscriberHistory> *found, bool *more, QString *router)
{
    *text = queryValue(request, QStringLiteral("q")).left(kSearchLength);
    // search() writes through its router pointer without testing it, so a caller that passed none
    // gets this local one.
    QString crossed;
    if (!search(store, *text, found, more, router ? router : &crossed))
        return false;
    // An empty result succeeds without an audit entry. With matches, a failed audit makes the
    // whole search fail, so they are not shown unrecorded.
    return found->isEmpty() || audit(store, request, QStringLiteral("search"), subjects(*found));
}

DeskReply inboxPage(Store &store, const DeskRequest &request)
{
    InboxFilter filter;
    filter.verdict = queryValue(request, QStringLiteral("verdict"));
    // An empty verdict means no filter; another value has to be a known code before the store is
    // asked.
    if (!filter.verdict.isEmpty() && !inboxVerdictCodes().contains(filter.verdict))
        return refusal(store, request, 400, QStringLiteral("No verdict has that code."));
    filter.fault = queryValue(request, QStringLiteral("fault")) == u"1";
    // toLongLong() gives 0 for a missing value or one that is not a number, so neither is refused.
    filter.before = queryValue(request, QStringLiteral("before")).toLongLong();
    Inbox inbox;
    if (!store.inbox(filter, &inbox))
        return refusal(store, request, 500, store.error());
    // A failing fetch of the mailbox first: the runs below may be hours old.
    return pageReply(frameFor(store, request, QStringLiteral("inbox")), QStringLiteral("Inbox"),
                     fetchNotice(store) + inboxBody(inbox, filter, request.csrf));
}

DeskReply searchPage(Store &store, const DeskRequest &request)
{
    QString text;
    QList<SubscriberHistory> found;
    bool more = false;
    QString router;
    if (!searched(store, request, &text, &found, &more, &router))
        return refusal(store, request, 500, store.error());
    DeskFrame frame = frameFor(store, request, QStringLiteral("search"));
    frame.search = text;
    // text is already cut by searched(), so the length is taken from the query itself: of 250
    // characters, 200 are searched and the notice appears.
    if (queryValue(request, QStringLiteral("q")).size() > kSearchLength)
        frame.notice =
            QStringLiteral("Only the first %1 characters were searched.").arg(kSearchLength);
    return pageReply(frame, QStringLiteral("Search"), searchBody(text, found, more, router));
}

// The subscriber a desk's address names (/subscriber/REF), with the neighbours.
bool subscriberOf(Store &store, const DeskRequest &request, SubscriberLookup *found)
{
    bool number = false;
    const SubscriberRef ref = request.pathArgs.value(0).toLongLong(&number);
    // status is set ahead of the checks, so that each plain return false carries it. "12x", 0 and
    // negative numbers all end here as 404.
    found->status = 404;
    if (!number || ref <= 0)
        return false;
    if (!store.subscriber(ref, &found->history) ||
        !store.neighbours(found->history, &found->around)) {
        found->status = 500;
        return false;
    }
    // The store's calls can succeed for a number nobody has; a history without runs is what shows
    // it, and it is 404, not 500.
    if (found->history.runs.isEmpty())
        return false;
    // From here only the audit can fail, and that is a 500. The value stays after success too, so
    // status means something only when the result is false.
    found->status = 500;
    return audit(store, request, QStringLiteral("open subscriber"),
                 QStringLiteral("subscriber %1").arg(subscriberRef(found->history)));
}

DeskReply subscriberPage(Store &store, const DeskRequest &request)
{
    SubscriberLookup found;
    if (!subscriberOf(store, request, &found))
        return refusal(store, request, found.status,
                       found.status == 404 ? QStringLiteral("No stored run has that number.")
                                           : store.error());
    // The form to forget the subscriber is added for an admin only.
    return pageReply(
        frameFor(store, request, QStringLiteral("subscriber")), QStringLiteral("Subscriber"),
        subscriberBody(found.history, found.around) +
            (request.admin ? forgetForm(subscriberRef(found.history), request.csrf) : QString()));
}

DeskReply routerPage(Store &store, const DeskRequest &request)
{
    const QString address = request.pathArgs.value(0).trimmed();
    // The text is checked for length alone, not parsed as an address: whatever has 1 to 64
    // characters after trimming goes to the store.
    if (address.isEmpty() || address.size() > 64)
        return refusal(store, request, 404, QStringLiteral("That is not a router's address."));
    RouterView view;
    // The audit is reached only once the view was read, and the page is shown only when both
    // succeeded.
    if (!store.router(address, &view) ||
        !audit(store, request, QStringLiteral("open router"), QStringLiteral("router ") + address))
        return refusal(store, request, 500, store.error());
    return pageReply(frameFor(store, request, QStringLiteral("router")), QStringLiteral("Router"),
                     routerBody(view));
}

// The day a fleet is asked for (?day=YYYY-MM-DD), today when none is given.
bool fleetOf(Store &store, const DeskRequest &request, FleetLookup *found)
{
    // A reference into *found, so the day normalised below is what the caller shows.
    QString &day = found->day;
    day = queryValue(request, QStringLiteral("day"));
    QDate date = QDate::currentDate();
    if (!day.isEmpty()) {
        date = QDate::fromString(day, Qt::ISODate);
        // ISO parsing can accept a date followed by more text, such as 2024-05-01T10:00. The
        // length test refuses it, as the form YYYY-MM-DD has exactly 10 characters.
        if (!date.isValid() || day.size() != 10) {
            found->status = 400;
            return false;
        }
    }
    day = date.toString(Qt::ISODate);
    // The following day is computed on the QDate, which carries over the ends of months:
    // 2024-02-29 is passed with 2024-03-01.
    if (!store.fleet(day, &found->fleet, date.addDays(1).toString(Qt::ISODate))) {
        found->status = 500;
        return false;
    }
    return true;
}

DeskReply fleetPage(Store &store, const DeskRequest &request)
{
    FleetLookup found;
    if (!fleetOf(store, request, &found))
        return refusal(store, request, found.status,
                       found.status == 400 ? QStringLiteral("The day is written YYYY-MM-DD.")
                                           : store.error());
    return pageReply(frameFor(store, request, QStringLiteral("fleet")), QStringLiteral("Fleet"),
                     fleetDeskBody(found.fleet, found.day));
}

} // namespace nt::reader::serve
