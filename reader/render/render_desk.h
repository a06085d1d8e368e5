#pragma once

#include "reader/model/model.h"
#include "reader/store/desk_view.h"
#include "reader/store/fleet_view.h"
#include "reader/store/history_view.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nt::reader {

struct StoredRun;

// The content of the served desk's pages (render::deskPage() draws the frame round
// them) and its API's JSON, from the store's views. Every outside text is escaped
// here: htmlField in element content, htmlText in attributes, JsonWriter in JSON.
// Addresses name a subscriber by SubscriberRef and a run by its key, never by a
// person's details.

// A line of the desk's own styles, at the top of each body.
QString deskStyles();

// The runs as they arrived, with a filter form, badges, marks and a form to mark each
// one handled (csrf: the session's token), and a link to the next page.
QString inboxBody(const Inbox &inbox, const InboxFilter &filter, const QString &csrf);

// The subscribers the search box found, each with its runs, the newest first; router:
// the query as a router's address that runs crossed (a link to its page), or empty.
QString searchBody(const QString &query, const QList<SubscriberHistory> &found, bool more,
                   const QString &router = {});

// One subscriber: the timeline, every run newest first with its verdicts and where it
// breaks, and the neighbours behind each access router.
QString subscriberBody(const SubscriberHistory &h, const QList<Neighbourhood> &around);
// The runs' rates, added latency and loss as an inline SVG chart, oldest left.
QString timelineChart(const SubscriberHistory &h);
// "The router's whole neighbourhood: ..." or "This line alone: ...", by the rule in
// desk_view.h.
QString neighbourSentence(const Neighbourhood &n);

// Above a run's page: its subscriber's page, its downloads, its marks and the form to
// mark it.
QString runExtras(const StoredRun &stored, SubscriberRef subscriber, const QList<RunMark> &marks,
                  const QString &csrf);

// One router: the subscribers crossing it, loss starting there by day, where it breaks.
QString routerBody(const RouterView &view);

// The fleet of one day with a date picker (a GET form).
QString fleetDeskBody(const Fleet &fleet, const QString &day);

// The API's answers, each one JSON document.
QByteArray searchJson(const QList<SubscriberHistory> &found, bool more);
QByteArray subscriberJson(const SubscriberHistory &h, const QList<Neighbourhood> &around);
QByteArray runJson(const Run &run, const StoredRun &stored, SubscriberRef subscriber,
                   const QList<RunMark> &marks);

// Pieces the pages share: a run's verdicts as badges (faults first, the text as a
// tooltip), a link to a subscriber's page, a rate or "–".
QString verdictBadges(const QList<Verdict> &verdicts);
QString subscriberLink(SubscriberRef ref, const QString &id, const QString &email,
                       const QString &name);
QString rateCell(const std::optional<double> &mbps);

// Verdict codes a filter may name (the catalogue's), for the inbox's form.
QStringList inboxVerdictCodes();

} // namespace nt::reader
