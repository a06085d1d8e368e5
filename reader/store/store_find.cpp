// Finding a subscriber and a run: each search an index lookup on the forms
// reader/text/search_keys.h makes, then the subscriber's runs by subscriber_key.

#include "reader/store/store.h"

#include "reader/text/packed_text.h"
#include "reader/text/search_keys.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace nt::reader {

namespace {

// A run key's beginning: lower-case hex, compared as the range [prefix, prefix + "g"),
// which an index answers on both engines (LIKE would not on PostgreSQL's default
// collation).
bool keyPrefix(const QString &text, int shortest)
{
    // Accepts lower-case digits only, so callers lower the text first. Compiled once and kept, as
    // the pattern does not change.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{1,64}$"));
    return text.size() >= shortest && hex.match(text).hasMatch();
}

// A search takes a key's beginning from this length on: shorter ones, which many keys
// share, would bring in strangers beside a subscriber ID of digits.
constexpr int kShortestSearchedKey = 8;

} // namespace

// Derives the search columns and name words of the stored runs again from their plain fields.
// Words are only added, so name_word should hold none for these runs beforehand. It opens no
// transaction itself: after a failure part way, undoing the runs already done is up to the caller.
bool Store::fillSearchKeys()
{
    struct Keys {
        std::int64_t id;
        QString email, name, phone, subscriber;
    };
    // The whole result is held in memory first, so no UPDATE touches run while the SELECT over it
    // is still delivering rows.
    QList<Keys> all;
    if (!m_db->run("SELECT run_id, email, name, phone, subscriber_id FROM run", {},
                   [&](const SqlRow &r) {
                       all.append({r.integer(0), r.text(1), r.text(2), r.text(3), r.text(4)});
                   }))
        return false;
    for (const Keys &k : all) {
        const QString email = emailKey(k.email), phone = phoneKey(k.phone),
                      subscriber = subscriberKey(k.email, k.subscriber);
        // An empty email or phone key is stored as an empty SqlValue, not as an empty string, so
        // an equality search for an empty key does not bring up the runs that lack one.
        if (!m_db->run("UPDATE run SET email_key = ?, phone_key = ?, subscriber_key = ? WHERE "
                       "run_id = ?",
                       {email.isEmpty() ? SqlValue() : SqlValue(email),
                        phone.isEmpty() ? SqlValue() : SqlValue(phone), subscriber, k.id}))
            return false;
        // The run number goes in with the word, which lets find demand that all words of a name
        // occur in the same run.
        for (const QString &w : nameWords(k.name))
            if (!m_db->run("INSERT INTO name_word (word, subscriber_key, run_id) VALUES (?, ?, ?)",
                           {w, subscriber, k.id}))
                return false;
    }
    return true;
}

// Looks a run up by the beginning of its key. matches ends as 0, 1 or 2, where 2 means at least
// two. Text that cannot begin a key is no error but gives 0 matches, and out is then left
// untouched; with 2 it holds the first run in key order, so callers check matches before using it.
bool Store::runByKey(const QString &prefix, StoredRun *out, int *matches)
{
    *matches = 0;
    const QString p = prefix.trimmed().toLower();
    if (!keyPrefix(p, 1))
        return true;
    // For "3f" the range runs from "3f" up to but not including "3fg", so it takes in "3f0" and
    // "3fff" but not "40". Two rows are enough to tell a unique beginning from an ambiguous one.
    const bool ok = m_db->run(
        "SELECT run_id, run_key, source_path, first_line, last_line, report_text, "
        "mail_mailbox, mail_uidvalidity, mail_uid, mail_file, subscriber_key FROM run WHERE "
        "run_key >= ? AND run_key < ? ORDER BY run_key LIMIT 2",
        {p, p + u'g'}, [&](const SqlRow &r) {
            if (++*matches > 1)
                return;
            *out = StoredRun();
            out->id = r.integer(0);
            out->key = r.text(1).trimmed();
            out->sourcePath = r.text(2);
            out->firstLine = int(r.integer(3));
            out->lastLine = int(r.integer(4));
            // A run stored without its report keeps an empty text, and hasText tells that apart
            // from a report that is empty. A stored report is undone in reverse order: Base64
            // first, then decompression, then UTF-8.
            out->hasText = !r.isNull(5);
            if (out->hasText)
                out->text =
                    QString::fromUtf8(qUncompress(QByteArray::fromBase64(r.text(5).toLatin1())));
            // The mail's uid decides whether there is a mail source at all; without it, mail keeps
            // its default.
            if (!r.isNull(8))
                out->mail = {r.text(6), r.integer(7), r.integer(8),
                             r.isNull(9) ? QString() : r.text(9)};
            out->subscriberKey = r.isNull(10) ? QString() : r.text(10);
        });
    return ok || fail(QStringLiteral("cannot look the run up"));
}

// Tries the text as each kind of identifier in turn and merges the subscribers found, so the order
// of the lookups is the order of the results. Blank text gives no results and true. more may be
// null.
bool Store::find(const QString &text, QList<SubscriberHistory> *out, int limit, bool *more)
{
    out->clear();
    if (more)
        *more = false;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    QStringList subscribers; // in the order found
    QSet<QString> seen;
    // Each lookup stops one past the limit: enough to know that there are more.
    const SqlValue enough = std::int64_t(limit) + 1;
    const auto take = [&](const SqlRow &r) {
        // Shared by the lookups, so a subscriber found by both phone and name is listed once, at
        // the place it was first found.
        if (!r.isNull(0) && !seen.contains(r.text(0))) {
            seen.insert(r.text(0));
            subscribers << r.text(0);
        }
    };
    // One lookup a form, each through its own index, whose order (the subscribers') is
    // asked for: then however few or many runs the store's statistics expect, reading
    // the index in order and stopping at the limit is the plan.
    const auto lookup = [&](const char *column, const QString &value) {
        // The column name becomes part of the SQL text, so it must stay a literal from this
        // function; what the user typed goes in as a bound value.
        return m_db->run(QByteArray("SELECT DISTINCT subscriber_key FROM run WHERE ") + column +
                             " = ? ORDER BY subscriber_key LIMIT ?",
                         {value, enough}, take);
    };
    bool ok = lookup("email_key", emailKey(t)) && lookup("subscriber_id", t) &&
              lookup("public_address", t);
    // Text that gives no phone key is not looked up as a phone. Testing ok first keeps later
    // lookups from running after a failed one.
    if (const QString phone = phoneKey(t); ok && !phone.isEmpty())
        ok = lookup("phone_key", phone);
    if (const QString p = t.toLower(); ok && keyPrefix(p, kShortestSearchedKey))
        ok = m_db->run("SELECT subscriber_key FROM run WHERE run_key >= ? AND run_key < ? LIMIT ?",
                       {p, p + u'g', enough}, take);
    // A name: the runs that hold its first word, of which those that hold every word,
    // each word looked up by the whole of name_word's key.
    if (const QStringList words = nameWords(t); ok && !words.isEmpty() && !t.contains(u'@')) {
        QByteArray sql = "SELECT DISTINCT w0.subscriber_key FROM name_word w0";
        QList<SqlValue> values;
        // Each further word joins name_word once more on the same subscriber and run, so words
        // spread over two runs do not match.
        for (qsizetype k = 1; k < words.size(); ++k) {
            const QByteArray w = "w" + QByteArray::number(k);
            sql += " JOIN name_word " + w + " ON " + w + ".word = ? AND " + w +
                   ".subscriber_key = w0.subscriber_key AND " + w + ".run_id = w0.run_id";
            values << words[k];
        }
        sql += " WHERE w0.word = ? ORDER BY w0.subscriber_key LIMIT ?";
        // Bound in the order the question marks stand in the text: the joins come before the
        // WHERE. For "anna maria berg" that is maria, berg, anna and then the limit.
        values << words[0] << enough;
        ok = m_db->run(sql, values, take);
    }
    if (!ok)
        return fail(QStringLiteral("cannot search the store"));
    return histories(subscribers, limit, out, more);
}

// Cuts the keys to the limit before loading, so no history is read in vain. It appends to out and
// only ever sets more to true; find and crossing therefore reset both beforehand.
bool Store::histories(QStringList subscriberKeys, int limit, QList<SubscriberHistory> *out,
                      bool *more)
{
    if (subscriberKeys.size() > limit) {
        subscriberKeys.resize(limit);
        if (more)
            *more = true;
    }
    for (const QString &s : subscriberKeys) {
        SubscriberHistory h;
        if (!history(s, &h))
            return false;
        out->append(std::move(h));
    }
    return true;
}

// Loads the runs of one key, then hangs their rates and verdicts on them. Runs come by start time,
// with the run key settling ties, and neighbours relies on that order.
bool Store::history(const QString &subscriberKey, SubscriberHistory *out)
{
    out->key = subscriberKey;
    out->runs.clear();
    QHash<std::int64_t, qsizetype> at;
    bool ok = m_db->run("SELECT run_id, run_key, start_time, subscriber_id, email, name, phone, "
                        "public_address, access_address FROM run WHERE subscriber_key = ? ORDER BY "
                        "start_time, run_key",
                        {subscriberKey}, [&](const SqlRow &r) {
                            HistoryRun h;
                            h.id = r.integer(0);
                            h.key = r.text(1).trimmed();
                            h.startTime = r.isNull(2) ? QString() : r.text(2);
                            h.subscriberId = r.text(3);
                            h.email = r.text(4);
                            h.name = r.text(5);
                            h.phone = r.text(6);
                            h.publicAddress = r.isNull(7) ? QString() : r.text(7);
                            h.accessAddress = r.isNull(8) ? QString() : r.text(8);
                            at.insert(h.id, out->runs.size());
                            out->runs.append(std::move(h));
                        });
    // The hash gives the numbers in no particular order, which does no harm: rows find their run
    // through at, and out->runs keeps the order of the first query.
    const QList<std::int64_t> ids = at.keys();
    ok = ok &&
         byRunIds(ids,
                  "SELECT run_id, label, receiver_mbps, server, added_latency_ms FROM throughput",
                  " AND label IN ('DOWN', 'UP')", [&](const SqlRow &r) {
                      HistoryRun &h = out->runs[at.value(r.integer(0))];
                      // The label picks which half of the run the row fills. A missing figure
                      // stays absent instead of turning into 0, so it cannot pull a median down.
                      const bool down = r.text(1) == u"DOWN";
                      (down ? h.downMbps : h.upMbps) = r.optionalReal(2);
                      (down ? h.downServer : h.upServer) = r.isNull(3) ? QString() : r.text(3);
                      (down ? h.downAddedMs : h.upAddedMs) = r.optionalReal(4);
                  });
    ok = ok && byRunIds(ids,
                        "SELECT run_id, code, severity, text, hop_number, address, clean_address "
                        "FROM verdict",
                        " ORDER BY run_id, seq", [&](const SqlRow &r) {
                            HistoryRun &h = out->runs[at.value(r.integer(0))];
                            Verdict v;
                            v.code = r.text(1);
                            v.severity = r.text(2);
                            v.text = r.text(3);
                            v.hop = r.isNull(4) ? 0 : int(r.integer(4));
                            v.address = r.isNull(5) ? QString() : r.text(5);
                            v.cleanAddress = r.isNull(6) ? QString() : r.text(6);
                            // Verdicts arrive in seq order, so the first loss_from_hop with a hop
                            // number sets the run's loss point and later ones leave it. Hop 0
                            // stands for none: such a verdict does not block a later one.
                            if (v.code == u"loss_from_hop" && h.lossHop == 0) {
                                h.lossHop = v.hop;
                                h.lossAddress = v.address;
                            }
                            h.verdicts << v;
                        });
    return ok || fail(QStringLiteral("cannot read the subscriber's runs"));
}

} // namespace nt::reader
