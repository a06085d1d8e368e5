// The live desk's lease on each mailbox, and how each mailbox's last fetch went.

#include "reader/store/live_store.h"
#include "reader/store/store.h"

namespace nt::reader::live {

namespace {

SqlValue orNull(const QString &v)
{
    return v.isEmpty() ? SqlValue() : SqlValue(v);
}

QString textOf(const SqlRow &r, int column)
{
    return r.isNull(column) ? QString() : r.text(column);
}

constexpr const char *kStatusColumns =
    "mailbox, tried_at, reason, failures, failing_since, worked_at, added, next_try";

FetchStatus statusOf(const SqlRow &r)
{
    return {r.text(0),    r.text(1),    textOf(r, 2), int(r.integer(3)),
            textOf(r, 4), textOf(r, 5), textOf(r, 7), int(r.integer(6))};
}

} // namespace

// The row is new, or its holder's own, or run out: only then does the update happen,
// and only then does the statement return it. Both engines take the row's lock for the
// statement, so two processes asking at once cannot both see it run out.
bool takeLease(Store &store, const QString &mailbox, const QString &holder, std::int64_t now,
               std::int64_t expires, bool *held)
{
    *held = false;
    return store.database().run(
        "INSERT INTO fetch_lease (mailbox, holder, expires) VALUES (?, ?, ?) ON CONFLICT "
        "(mailbox) DO UPDATE SET holder = excluded.holder, expires = excluded.expires WHERE "
        "fetch_lease.holder = excluded.holder OR fetch_lease.expires < ? RETURNING holder",
        {mailbox, holder, expires, now}, [&](const SqlRow &r) { *held = r.text(0) == holder; });
}

bool releaseLease(Store &store, const QString &mailbox, const QString &holder)
{
    return store.database().run("DELETE FROM fetch_lease WHERE mailbox = ? AND holder = ?",
                                {mailbox, holder});
}

bool setFetchStatus(Store &store, const FetchStatus &s)
{
    return store.database().run(
        "INSERT INTO fetch_status (" + QByteArray(kStatusColumns) +
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (mailbox) DO UPDATE SET tried_at = "
            "excluded.tried_at, reason = excluded.reason, failures = excluded.failures, "
            "failing_since = excluded.failing_since, worked_at = excluded.worked_at, added = "
            "excluded.added, next_try = excluded.next_try",
        {s.mailbox, s.triedAt, orNull(s.reason), std::int64_t(s.failures), orNull(s.failingSince),
         orNull(s.workedAt), std::int64_t(s.added), s.nextTry});
}

bool fetchStatus(Store &store, const QString &mailbox, FetchStatus *out, bool *found)
{
    *found = false;
    return store.database().run("SELECT " + QByteArray(kStatusColumns) +
                                    " FROM fetch_status WHERE mailbox = ?",
                                {mailbox}, [&](const SqlRow &r) {
                                    *out = statusOf(r);
                                    *found = true;
                                });
}

bool fetchStatuses(Store &store, QList<FetchStatus> *out)
{
    out->clear();
    return store.database().run("SELECT " + QByteArray(kStatusColumns) +
                                    " FROM fetch_status ORDER BY mailbox",
                                {}, [&](const SqlRow &r) { out->append(statusOf(r)); });
}

} // namespace nt::reader::live
