// The desk's API answers (docs/desk-api.md): one JSON document each, written with the
// JsonWriter that escapes every outside text.

#include "reader/render/render_desk.h"

#include "reader/render/json_writer.h"
#include "reader/render/render_find.h"
#include "reader/render/render_json.h"
#include "reader/store/store.h"

namespace nt::reader {

namespace {

void verdictsMember(JsonWriter &w, const char *k, const QList<Verdict> &verdicts)
{
    // The key must be written before the array it names, and each begin needs its end with the
    // matching bracket. No verdicts give an empty array, not a missing member.
    w.key(k);
    w.begin('[');
    for (const Verdict &v : verdicts) {
        w.begin('{');
        w.member("code", v.code);
        w.member("severity", v.severity);
        w.member("text", v.text);
        w.end('}');
    }
    w.end(']');
}

void runMember(JsonWriter &w, const SubscriberHistory &h, const FoundRun &f)
{
    // f must come from foundRuns(h): the subscriber's number is taken from h, while all the rest
    // comes from f and the run it points to.
    const HistoryRun &r = *f.run;
    w.begin('{');
    w.member("run_key", r.key);
    w.textMember("start_time", r.startTime);
    w.member("subscriber", subscriberRef(h));
    w.member("subscriber_id", r.subscriberId);
    w.member("email", r.email);
    w.member("name", r.name);
    w.member("phone", r.phone);
    w.key("verdict_codes");
    w.begin('[');
    // The run's own verdicts come first, then the drops, the same order as in "verdicts" below, so
    // the entries of the two arrays match by position. A code that occurs twice is written twice;
    // nothing is merged as in the page's badges.
    for (const QList<Verdict> *list : {&r.verdicts, &f.drops})
        for (const Verdict &v : *list)
            w.value(v.code);
    w.end(']');
    w.member("down_mbps", r.downMbps);
    w.member("up_mbps", r.upMbps);
    w.member("down_added_latency_ms", r.downAddedMs);
    w.member("up_added_latency_ms", r.upAddedMs);
    w.key("loss_from_hop");
    // Hops count from 1, so 0 means that no hop was found where loss starts. It is written as
    // null, so that a client does not take it for a hop number.
    if (r.lossHop > 0)
        w.value(r.lossHop);
    else
        w.null();
    w.textMember("loss_from_address", r.lossAddress);
    w.textMember("access_router", r.accessAddress);
    verdictsMember(w, "verdicts", r.verdicts + f.drops);
    w.textsMember("changes", f.changes);
    w.end('}');
}

void neighbourMember(JsonWriter &w, const Neighbour &n)
{
    w.begin('{');
    w.member("subscriber", n.subscriber);
    w.member("subscriber_id", n.subscriberId);
    w.member("email", n.email);
    w.member("name", n.name);
    w.member("runs", n.runs);
    w.member("losing_runs", n.losing);
    w.member("down_mbps", n.downMbps);
    w.member("up_mbps", n.upMbps);
    w.end('}');
}

void marksMember(JsonWriter &w, const QList<RunMark> &marks)
{
    w.key("marks");
    w.begin('[');
    for (const RunMark &m : marks) {
        w.begin('{');
        w.member("user", m.user);
        w.member("at", m.at);
        w.member("note", m.note);
        w.end('}');
    }
    w.end(']');
}

} // namespace

QByteArray searchJson(const QList<SubscriberHistory> &found, bool more)
{
    JsonWriter w;
    w.begin('{');
    w.member("more", more);
    w.key("runs");
    w.begin('[');
    // The runs of all subscribers found go into one flat array, which is why runMember() repeats
    // the subscriber in each. Unlike the search page, this leaves out no older runs.
    for (const SubscriberHistory &h : found)
        for (const FoundRun &f : foundRuns(h))
            runMember(w, h, f);
    w.end(']');
    w.end('}');
    return w.out + '\n';
}

QByteArray subscriberJson(const SubscriberHistory &h, const QList<Neighbourhood> &around)
{
    JsonWriter w;
    w.begin('{');
    w.member("subscriber", subscriberRef(h));
    w.key("runs");
    w.begin('[');
    const QList<FoundRun> runs = foundRuns(h);
    // Walked from the end to put the newest run first, as foundRuns() gives the oldest first. The
    // index is signed so that the loop can end at -1, also when there are no runs.
    for (qsizetype k = runs.size() - 1; k >= 0; --k)
        runMember(w, h, runs[k]);
    w.end(']');
    w.key("neighbours");
    w.begin('[');
    for (const Neighbourhood &n : around) {
        w.begin('{');
        w.member("router", n.router);
        w.member("from", n.from);
        w.member("to", n.to);
        w.member("neighbourhood", isNeighbourhood(n));
        w.member("neighbour_count", n.count);
        w.member("neighbours_losing", n.othersLosing);
        // The sentence and the flag above come from the shared functions rather than being worked
        // out here, so that the API does not grow a rule of its own beside the desk's.
        w.member("sentence", neighbourSentence(n));
        w.key("self");
        neighbourMember(w, n.self);
        w.key("others");
        w.begin('[');
        for (const Neighbour &o : n.others)
            neighbourMember(w, o);
        w.end(']');
        w.member("more", n.more);
        w.end('}');
    }
    w.end(']');
    w.end('}');
    return w.out + '\n';
}

QByteArray runJson(const Run &run, const StoredRun &stored, SubscriberRef subscriber,
                   const QList<RunMark> &marks)
{
    JsonWriter w;
    w.begin('{');
    w.member("subscriber", subscriber);
    w.key("run");
    // Written raw because it is finished JSON; as an ordinary member it would become an escaped
    // string. Trimming removes the line end, which has no place inside this document.
    w.raw(jsonLine(run).trimmed()); // the object `read --json` writes for the run
    w.key("mail");
    // IMAP UIDs start at 1, so 0 means that no message is known, and "mail" is null rather than an
    // object of empty values.
    if (stored.mail.uid > 0) {
        w.begin('{');
        w.member("mailbox", stored.mail.mailbox);
        w.member("uidvalidity", stored.mail.uidvalidity);
        w.member("uid", stored.mail.uid);
        // Tells whether a copy was saved, without giving away the name of the file it was saved
        // in.
        w.member("kept", !stored.mail.savedFile.isEmpty());
        w.end('}');
    } else {
        w.null();
    }
    marksMember(w, marks);
    w.end('}');
    return w.out + '\n';
}

} // namespace nt::reader
