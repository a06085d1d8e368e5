// Where the line breaks: at home (this PC, its adapter, its Wi-Fi, the home router),
// on the access line (from the home router's far side to the provider's first
// routers), beyond it, or nowhere. Each sign is a verdict already made or a figure of
// the route or the Wi-Fi; the nearest place with a sign is the answer, as a fault near
// the PC shows in everything beyond it.

#include "reader/judge/diagnosis.h"

#include "reader/judge/verdicts.h"
#include "reader/model/route.h"
#include "reader/text/figures.h"

#include <algorithm>
#include <cmath>

namespace nt::reader {

namespace {

// Declared from the PC outwards: whereItBreaks finds the nearest place with min_element on these
// values, so the order is part of the logic.
enum class Place { Home, Access, Beyond };
// Declared from weakest to strongest, as std::max picks the certainty among several signs.
enum class Certainty { NotSure, FairlySure, Sure };

// One hint at a place. A sign made from a verdict carries a pointer into run.verdicts, which holds
// only while that list is not changed, so whereItBreaks reads it before it appends its own
// verdict. Signs from the router's and the Wi-Fi's figures leave it null.
struct Sign {
    Place place;
    QString kind; // signs of one kind count once where several must agree
    Certainty certainty;
    QString reason;
    QStringList evidence;
    const Verdict *from = nullptr; // the verdict it rests on, for the hops it names
    bool wifi = false;             // the Wi-Fi, or the link to the home router
};

QString certaintyText(Certainty c)
{
    switch (c) {
    case Certainty::Sure:
        return QStringLiteral("sure");
    case Certainty::FairlySure:
        return QStringLiteral("fairly sure");
    default:
        return QStringLiteral("not sure");
    }
}

// The verdict's text up to its first ':' or its "(... sure" remark: what it found.
QString finding(const Verdict &v)
{
    QString t = v.text;
    for (const QString &cut :
         {QStringLiteral(" (fairly sure"), QStringLiteral(" (not sure"), QStringLiteral(": ")}) {
        // Each cut works on what the former left, so the earliest mark wins: "download far below
        // upload: 12.0 Mbit/s against ..." becomes "download far below upload". A mark at position
        // 0 is passed over, as cutting there would leave no text.
        const qsizetype at = t.indexOf(cut);
        if (at > 0)
            t.truncate(at);
    }
    return t;
}

QString mbit(double v)
{
    return figure(std::round(v * 10) / 10) + QStringLiteral(" Mbit/s");
}

// Gathers the signs of one run, first from its fault verdicts, then from the home router's series
// and the wireless links. It keeps a reference to the run, which must outlive it. signs() appends
// to a member, so a second call on the same object would return each sign twice.
class WhereJudge {
public:
    explicit WhereJudge(const Run &run)
        : run(run), route(routeOf(run)), access(accessRouterOf(route))
    {
    }

    QList<Sign> signs()
    {
        for (const Verdict &v : run.verdicts) {
            if (v.severity != u"fault")
                continue;
            // Kinds without a branch here, such as stage_failed, give no sign even as a fault.
            if (v.code == verdictKind(VerdictCode::LossFromHop).code)
                loss(v);
            else if (v.code == verdictKind(VerdictCode::NoRouteBeyondHop).code)
                noRoute(v);
            else if (v.code == verdictKind(VerdictCode::RttRise).code)
                add(beyondAccess(v.cleanHop) ? Place::Beyond : Place::Access, v.code,
                    Certainty::FairlySure, v);
            else if (v.code == verdictKind(VerdictCode::LatencyUnderLoad).code ||
                     v.code == verdictKind(VerdictCode::DownloadBelowUpload).code)
                add(Place::Access, v.code, Certainty::FairlySure, v);
            else if (v.code == verdictKind(VerdictCode::CountersGrew).code)
                add(Place::Home, v.code, Certainty::FairlySure, v).reason =
                    QStringLiteral("errors or discards grew on this PC's own network adapter");
        }
        // Called after the loop, so signs that rest on a verdict stand ahead of these.
        // whereItBreaks takes the hops from the first sign of the place it names, and a sign
        // without a verdict has none to give.
        homeRouter();
        wifi();
        return out;
    }

private:
    const Run &run;
    const QList<RouteRow> route;
    const RouteRow *access;
    QList<Sign> out;

    // A hop at or past the access router: the line is sound to there.
    bool beyondAccess(int hop) const { return access && hop >= access->hop->number; }

    // The reason is the shortened text, while the evidence starts with the full one. v must be an
    // element of run.verdicts, since its address is kept. The returned reference lets the caller
    // refine the sign, but only until the next append, which may move the list's elements.
    Sign &add(Place place, const QString &kind, Certainty certainty, const Verdict &v)
    {
        Sign s{place, kind, certainty, finding(v), {v.text}, &v};
        out << s;
        return out.last();
    }

    // Places the loss by the last hop without it. With the access router at hop 2, cleanHop 1
    // means the access line and cleanHop 2 or more means beyond. With cleanHop 0, loss at hop 1
    // means home, and loss first seen later is put on the access line.
    void loss(const Verdict &v)
    {
        // The certainty is read back from the verdict's wording, so the remarks "(not sure" and
        // "(fairly sure" must keep their spelling where the loss text is made. A text with neither
        // counts as sure.
        const Certainty stated = v.text.contains(QStringLiteral("(not sure")) ? Certainty::NotSure
                                 : v.text.contains(QStringLiteral("(fairly sure"))
                                     ? Certainty::FairlySure
                                     : Certainty::Sure;
        if (v.cleanHop == 0 && v.hop == 1) {
            // The PC itself is the end without loss, and every later hop carries it.
            add(Place::Home, v.code, Certainty::Sure, v).wifi = true;
        } else if (v.cleanHop == 0) {
            // The stated certainty is passed over: without a measured hop before the loss, the
            // home side cannot be ruled out.
            Sign &s = add(Place::Access, v.code, Certainty::NotSure, v);
            s.evidence << QStringLiteral("no hop before hop %1 was measured: the loss may start "
                                         "at home")
                              .arg(v.hop);
        } else if (beyondAccess(v.cleanHop)) {
            add(Place::Beyond, v.code, stated, v).evidence
                << QStringLiteral("hop %1 (%2), the access router or a hop after it, shows no loss")
                       .arg(v.cleanHop)
                       .arg(v.cleanAddress);
        } else {
            add(Place::Access, v.code, stated, v).evidence
                << QStringLiteral("hop %1 (%2), the home router's side, shows no loss")
                       .arg(v.cleanHop)
                       .arg(v.cleanAddress);
        }
    }

    // v.hop is the last hop that answered, 0 if none did. With the access router at hop 2, a trace
    // ending at hop 1 or 2 is put on the access line, one ending at hop 3 beyond it. Where no
    // access router is known, hop 1 is the limit instead, so hop 2 already counts as beyond.
    void noRoute(const Verdict &v)
    {
        if (v.hop == 0) {
            add(Place::Home, v.code, Certainty::FairlySure, v).reason =
                QStringLiteral("no hop answered the trace, not even the home router");
        } else {
            add(v.hop > (access ? access->hop->number : 1) ? Place::Beyond : Place::Access, v.code,
                Certainty::Sure, v);
        }
    }

    // The home router's own series: jitter or a median far above a cabled LAN's, carried
    // on to the destination (a router that only answers slowly itself is no sign).
    void homeRouter()
    {
        // The uses of route[0] below rest on this test: the first row must be hop 1 itself, since
        // a table starting further out says nothing of the home router, and its series must have
        // answers.
        if (route.isEmpty() || route[0].hop->number != 1 || !route[0].ping ||
            !answered(*route[0].ping))
            return;
        const PingSeries &p = *route[0].ping;
        const Destination dest = destinationOf(run, route);
        QStringList found;
        namespace w = where_bounds;
        // A known destination jitter under the bound rules this sign out, because the jitter is
        // then not carried on. Where the destination's jitter is not known, the router's own
        // figure decides.
        if (p.jitterMs && *p.jitterMs >= w::kHomeJitterMs &&
            (!dest.jitterMs || *dest.jitterMs >= w::kHomeJitterMs))
            found << QStringLiteral("jitter %1").arg(tenthMs(*p.jitterMs));
        // Relies on the route's verdicts being made already. A slow_answer for hop 1 rules out the
        // median only; jitter found above still makes a sign.
        const bool slowItself =
            std::any_of(run.verdicts.cbegin(), run.verdicts.cend(), [](const Verdict &v) {
                return v.hop == 1 && v.code == verdictKind(VerdictCode::SlowAnswer).code;
            });
        if (p.medianMs && *p.medianMs >= w::kHomeMedianMs && !slowItself)
            found << QStringLiteral("median RTT %1").arg(tenthMs(*p.medianMs));
        if (found.isEmpty())
            return;
        Sign s{Place::Home,
               QStringLiteral("home_rtt"),
               Certainty::FairlySure,
               QStringLiteral("the home router (hop 1, %1) answers with %2, far above a cabled "
                              "LAN's")
                   .arg(p.address, found.join(QStringLiteral(" and "))),
               {QStringLiteral("hop 1 (%1): jitter %2, median RTT %3; from jitter %4 or a median "
                               "of %5 the spread starts at home")
                    .arg(p.address, p.jitterMs ? tenthMs(*p.jitterMs) : QStringLiteral("not known"),
                         p.medianMs ? tenthMs(*p.medianMs) : QStringLiteral("not known"),
                         tenthMs(w::kHomeJitterMs), tenthMs(w::kHomeMedianMs))}};
        // Set without looking at any wireless link: the mark also stands for the link to the
        // router, and advice() then chooses between the cable and the Wi-Fi wording.
        s.wifi = true;
        if (dest.jitterMs)
            s.evidence << QStringLiteral("the destination (%1): jitter %2")
                              .arg(dest.address, tenthMs(*dest.jitterMs));
        out << s;
    }

    // A connected wireless link that is weak, or that held the throughput runs.
    void wifi()
    {
        namespace w = where_bounds;
        const Throughput &up =
            run.throughput[throughputRow(ThroughputServer::Provider, ThroughputDirection::Up)];
        const Throughput &down =
            run.throughput[throughputRow(ThroughputServer::Provider, ThroughputDirection::Down)];
        for (const WirelessLink &l : run.wireless.links) {
            if (!l.connected)
                continue;
            QStringList found;
            // Signal figures in dBm are negative and a lower one is weaker: -80 is below -75. The
            // percentage is consulted only where there is no dBm figure, so a good dBm figure is
            // not overruled by a low percentage.
            if (l.signalDbm && *l.signalDbm < w::kWifiSignalDbm)
                found << QStringLiteral("signal %1 dBm, below %2 dBm")
                             .arg(figure(*l.signalDbm), figure(w::kWifiSignalDbm));
            else if (!l.signalDbm && l.signalPercent && *l.signalPercent < w::kWifiSignalPercent)
                found << QStringLiteral("signal %1%, below %2%")
                             .arg(*l.signalPercent)
                             .arg(w::kWifiSignalPercent);
            // Checks one direction. A link rate under the bound is a sign by itself; only a faster
            // link is compared with the throughput, and one that the run filled to the usable
            // share is taken as what limited the run. An unknown link rate gives nothing.
            const auto rate = [&](const std::optional<double> &link, const Throughput &t,
                                  const char *way) {
                if (!link)
                    return;
                if (*link < w::kWifiLinkMbps) {
                    found << QStringLiteral("%1 link rate %2, below %3")
                                 .arg(QLatin1String(way), mbit(*link), mbit(w::kWifiLinkMbps));
                } else if (t.understood && t.receiverMbps &&
                           *t.receiverMbps >= w::kWifiUsableShare * *link) {
                    found << QStringLiteral("%1 link rate %2, and %3 received %4, %5 of it or "
                                            "more: the Wi-Fi held the run")
                                 .arg(QLatin1String(way), mbit(*link), t.label,
                                      mbit(*t.receiverMbps),
                                      percentText(100 * w::kWifiUsableShare));
                }
            };
            rate(l.receiveMbps, down, "receive");
            rate(l.transmitMbps, up, "transmit");
            if (found.isEmpty())
                continue;
            const QString name = l.ssid.isEmpty()
                                     ? l.interfaceName
                                     : QStringLiteral("%1 (%2)").arg(l.interfaceName, l.ssid);
            Sign s{Place::Home,
                   QStringLiteral("wifi"),
                   Certainty::FairlySure,
                   QStringLiteral("the Wi-Fi is weak: ") + found.join(QStringLiteral("; ")),
                   {QStringLiteral("wireless link %1: %2")
                        .arg(name, found.join(QStringLiteral("; ")))}};
            s.wifi = true;
            out << s;
        }
    }
};

QString placeCode(Place p)
{
    switch (p) {
    case Place::Home:
        return QStringLiteral("home");
    case Place::Access:
        return QStringLiteral("access");
    default:
        return QStringLiteral("beyond");
    }
}

QString placeText(Place p)
{
    switch (p) {
    case Place::Home:
        return QStringLiteral("it breaks at home, between this PC and its router");
    case Place::Access:
        return QStringLiteral("it breaks on the access line, from the home router to the "
                              "provider's first routers");
    default:
        return QStringLiteral("it breaks beyond the access line, in the provider's network or "
                              "further out");
    }
}

QString advice(Place p, const QList<Sign> &here, const Run &run)
{
    const bool wifi = std::any_of(here.cbegin(), here.cend(), [](const Sign &s) { return s.wifi; });
    // True only if the wireless data is present, did not fail and shows no connected link. In
    // doubt it stays false, and a sign with the wifi mark then leads to the advice to try a cable.
    const bool cabled = run.wireless.present && !run.wireless.failed &&
                        std::none_of(run.wireless.links.cbegin(), run.wireless.links.cend(),
                                     [](const WirelessLink &l) { return l.connected; });
    switch (p) {
    case Place::Home:
        if (wifi && !cabled)
            return QStringLiteral("Connect the PC to the home router by cable and run the test "
                                  "again: if the faults go, the Wi-Fi is their cause.");
        if (wifi)
            return QStringLiteral("Try another cable between the PC and the home router, restart "
                                  "the router, and run the test again.");
        return QStringLiteral("Check the PC's network adapter, its driver and its cable, then run "
                              "the test again.");
    case Place::Access:
        return QStringLiteral("Support: restart the home router, run the test again, and if the "
                              "fault stays have the access line and its first routers checked.");
    default:
        return QStringLiteral("Support: hand this report to the network team; the fault lies past "
                              "the access line, and nothing at the subscriber's home will change "
                              "it.");
    }
}

// What "nothing wrong found" rests on: the route to the destination and the throughput.
QStringList unmeasured(const Run &run)
{
    QStringList out;
    const QList<RouteRow> route = routeOf(run);
    if (destinationOf(run, route).series.isEmpty())
        out << QStringLiteral("the destination's own series");
    if (std::none_of(run.throughput.cbegin(), run.throughput.cbegin() + 2,
                     [](const Throughput &t) { return t.understood; }))
        out << QStringLiteral("the throughput");
    return out;
}

} // namespace

void whereItBreaks(Run &run)
{
    // The judge is a temporary and gone after this line, but the signs are returned by value and
    // their pointers lead to run.verdicts, not into the judge.
    QList<Sign> signs = WhereJudge(run).signs();
    Diagnosis &d = run.diagnosis;
    d = Diagnosis{};
    d.useCases = useCasesOf(run);
    if (signs.isEmpty()) {
        Verdict v = makeVerdict(VerdictCode::WhereItBreaks, Severity::Info);
        // Finding no sign can also mean that too little was measured: with the destination's
        // series or the throughput missing, the verdict is given as not sure and names what is
        // missing.
        const QStringList missing = unmeasured(run);
        d.place = QStringLiteral("none");
        d.certainty = certaintyText(missing.isEmpty() ? Certainty::Sure : Certainty::NotSure);
        d.advice = QStringLiteral("Nothing to do on the line; if the trouble comes back, run the "
                                  "test again while it lasts.");
        v.text = QStringLiteral("nothing wrong found on the line");
        if (!missing.isEmpty()) {
            v.text += QStringLiteral(" (not sure: not measured: %1)")
                          .arg(missing.join(QStringLiteral(", ")));
            d.evidence << QStringLiteral("not measured: ") + missing.join(QStringLiteral(", "));
        } else {
            d.evidence << QStringLiteral("no loss, RTT, route, queue, throughput or adapter fault "
                                         "on the route to the destination");
        }
        d.evidence << QStringLiteral("what to do: ") + d.advice;
        v.evidence = d.evidence;
        run.verdicts << v;
        return;
    }
    const Place place =
        std::min_element(signs.cbegin(), signs.cend(), [](const Sign &a, const Sign &b) {
            return a.place < b.place;
        })->place;
    QList<Sign> here;
    QStringList kinds;
    Certainty certainty = Certainty::NotSure;
    for (const Sign &s : signs) {
        if (s.place != place)
            continue;
        here << s;
        if (!kinds.contains(s.kind))
            kinds << s.kind;
        certainty = std::max(certainty, s.certainty);
    }
    // Counts kinds, not signs: latency_under_load with download_below_upload, each fairly sure,
    // makes the access line sure, while two weak Wi-Fi links are one kind and stay fairly sure.
    if (kinds.size() >= 2)
        certainty = Certainty::Sure; // several signs agree

    Verdict v = makeVerdict(VerdictCode::WhereItBreaks, Severity::Fault);
    QStringList reasons;
    for (const Sign &s : here) {
        if (!reasons.contains(s.reason))
            reasons << s.reason;
        d.evidence << s.evidence;
    }
    for (const Sign &s : signs) {
        if (s.place != place)
            d.evidence
                << QStringLiteral("also, further out (%1): %2").arg(placeCode(s.place), s.reason);
    }
    if (here[0].from) {
        v.hop = here[0].from->hop;
        v.address = here[0].from->address;
        v.cleanHop = here[0].from->cleanHop;
        v.cleanAddress = here[0].from->cleanAddress;
    }
    d.place = placeCode(place);
    d.certainty = certaintyText(certainty);
    d.advice = advice(place, here, run);
    d.evidence << QStringLiteral("how sure: %1 (%2 kind(s) of sign agree)")
                      .arg(d.certainty)
                      .arg(kinds.size());
    d.evidence << QStringLiteral("what to do: ") + d.advice;
    // One arg call for all three texts: the reasons can hold percent signs of their own, which a
    // chained call could take for marks.
    v.text = QStringLiteral("%1 (%2): %3")
                 .arg(placeText(place), d.certainty, reasons.join(QStringLiteral("; ")));
    // Copied only now, after the last line has gone into d.evidence, so that verdict and diagnosis
    // show the same evidence.
    v.evidence = d.evidence;
    run.verdicts << v;
}

} // namespace nt::reader
