// Removing subscribers' data: old runs (prune) and one subscriber's (forget), a batch
// of runs a transaction.

#include "reader/store/personal_data.h"
#include "reader/store/store.h"
#include "reader/text/search_keys.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>

namespace nt::reader::personal {

namespace {

// Every table whose rows are made of a run, keyed by its number. A table that keeps
// rows of runs adds itself here, or the runs it names could not go.
constexpr std::array kRunTables = {"hop",     "throughput", "stage_failure",
                                   "verdict", "name_word",  "run_mark"};

// "?, ?, ?" for n values.
QByteArray placeholders(qsizetype n)
{
    QByteArray s;
    for (qsizetype k = 0; k < n; ++k)
        s += k == 0 ? "?" : ", ?";
    return s;
}

// Rows a statement with RETURNING gave.
bool counted(Database &db, const QByteArray &sql, const QList<SqlValue> &values, int *n)
{
    *n = 0;
    return db.run(sql, values, [&](const SqlRow &) { ++*n; });
}

// One batch: the runs the selection names first (at most kRunsPerBatch), with every
// row made of them, in one transaction. The selection's columns: run_id, mail_file
// and the subscriber's key (or NULL). *files: the saved mail files of those runs that
// no run left names; *subscribers: their subscribers' keys. *more: the selection may
// name more.
bool removeBatch(Store &store, const QByteArray &select, const QList<SqlValue> &values,
                 Removed *batch, QStringList *files, QSet<QString> *subscribers, bool *more)
{
    Database &db = store.database();
    QList<SqlValue> ids;
    QSet<QString> mailFiles;
    bool ok = db.begin() && db.run(select + " LIMIT " + QByteArray::number(kRunsPerBatch), values,
                                   [&](const SqlRow &r) {
                                       ids << r.integer(0);
                                       if (!r.isNull(1))
                                           mailFiles.insert(r.text(1));
                                       if (!r.isNull(2))
                                           subscribers->insert(r.text(2));
                                   });
    *more = ids.size() == kRunsPerBatch;
    if (ok && !ids.isEmpty()) {
        const QByteArray in = " WHERE run_id IN (" + placeholders(ids.size()) + ") RETURNING 1";
        for (const char *table : kRunTables) {
            int n = 0;
            ok = ok && counted(db, QByteArray("DELETE FROM ") + table + in, ids, &n);
            batch->rows.append({QString::fromLatin1(table), n});
        }
        ok = ok && counted(db, "DELETE FROM run" + in, ids, &batch->runs);
    }
    if (ok && !mailFiles.isEmpty()) {
        const QList<SqlValue> names(mailFiles.cbegin(), mailFiles.cend());
        ok = db.run("SELECT DISTINCT mail_file FROM run WHERE mail_file IN (" +
                        placeholders(names.size()) + ")",
                    names, [&](const SqlRow &r) { mailFiles.remove(r.text(0)); });
    }
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    *files = QStringList(mailFiles.cbegin(), mailFiles.cend());
    return true;
}

// A saved mail, once no run names it. Only the files fetch --save-to writes (NAME.eml):
// the store names no other file to be removed.
void removeFiles(const QStringList &files, Removed *out)
{
    for (const QString &f : files) {
        QFile file(f);
        if (!f.endsWith(QStringLiteral(".eml")) || !QFileInfo(f).isAbsolute())
            out->filesLeft << QStringLiteral("%1: not a file fetch saved").arg(f);
        else if (file.remove())
            ++out->files;
        else if (file.exists())
            out->filesLeft << QStringLiteral("%1: %2").arg(f, file.errorString());
    }
}

// Every batch until the selection names no run. A lock conflict with another desk's
// transaction tries the batch again.
bool removeAll(Store &store, const QByteArray &select, const QList<SqlValue> &values, Removed *out,
               const BatchHandler &onBatch, QSet<QString> *subscribers)
{
    for (bool more = true; more;) {
        Removed batch;
        QStringList files;
        QElapsedTimer clock;
        clock.start();
        bool ok = false;
        for (int attempt = 1; attempt <= 5 && !ok; ++attempt) {
            batch = Removed{};
            QSet<QString> keys;
            ok = removeBatch(store, select, values, &batch, &files, &keys, &more);
            if (ok)
                *subscribers += keys;
            if (!ok && !store.database().conflict())
                break;
        }
        if (!ok)
            return false;
        batch.batches = 1;
        batch.longestBatchMs = clock.elapsed();
        removeFiles(files, &batch);
        out->add(batch);
        if (onBatch)
            onBatch(*out);
    }
    return true;
}

// The rows of one table that `where` names, in one statement (the skipped messages and
// an alert's subscribers are few beside the runs). *n: how many went.
bool removeWhere(Store &store, const char *table, const QByteArray &where,
                 const QList<SqlValue> &values, int *n)
{
    return counted(store.database(),
                   QByteArray("DELETE FROM ") + table + " WHERE " + where + " RETURNING 1", values,
                   n);
}

// What an alert keeps of a subscriber: the alert's own figures stay, its rows naming
// the subscriber go.
bool removeAlertParts(Store &store, const QByteArray &where, const QList<SqlValue> &values,
                      Removed *out)
{
    Removed parts;
    parts.rows.append({QStringLiteral("alert_subscriber"), 0});
    if (!removeWhere(store, "alert_subscriber", where, values, &parts.rows[0].second))
        return false;
    out->add(parts);
    return true;
}

bool removeSkipped(Store &store, const QByteArray &where, const QList<SqlValue> &values,
                   Removed *out)
{
    int n = 0;
    if (!removeWhere(store, "skipped_message", where, values, &n))
        return false;
    out->skipped += n;
    return true;
}

// The text as a LIKE pattern matches it exactly, with "\" as its escape.
QString likeEscaped(QString s)
{
    s.replace(u'\\', QStringLiteral("\\\\"));
    s.replace(u'%', QStringLiteral("\\%"));
    s.replace(u'_', QStringLiteral("\\_"));
    return s;
}

} // namespace

void Removed::add(const Removed &o)
{
    runs += o.runs;
    for (const auto &[table, n] : o.rows) {
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const QPair<QString, int> &r) { return r.first == table; });
        if (it == rows.end())
            rows.append({table, n});
        else
            it->second += n;
    }
    skipped += o.skipped;
    files += o.files;
    filesLeft += o.filesLeft;
    batches += o.batches;
    longestBatchMs = std::max(longestBatchMs, o.longestBatchMs);
    undated += o.undated;
}

Cutoff cutoffFor(const QDateTime &now, int days)
{
    return {now.toLocalTime().addDays(-days).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            now.toUTC().addDays(-days).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))};
}

bool prune(Store &store, const QString &before, const QString &skippedBefore, Removed *out,
           const BatchHandler &onBatch)
{
    *out = Removed{};
    QSet<QString> subscribers;
    // By the start-time index: each batch reads only the runs it removes. An alert's
    // subscriber whose newest run there is older goes with the runs.
    if (!removeAll(store,
                   "SELECT run_id, mail_file, NULL FROM run WHERE start_time < ? ORDER BY "
                   "start_time",
                   {before}, out, onBatch, &subscribers) ||
        !removeAlertParts(store, "last_run < ?", {before}, out) ||
        !removeSkipped(store, "skipped_at < ?", {skippedBefore}, out))
        return false;
    return store.database().run("SELECT COUNT(*) FROM run WHERE start_time IS NULL", {},
                                [&](const SqlRow &r) { out->undated = int(r.integer(0)); });
}

bool forget(Store &store, Subscriber by, const QString &value, Removed *out,
            const BatchHandler &onBatch)
{
    *out = Removed{};
    if (by == Subscriber::Run) {
        bool number = false;
        const std::int64_t id = value.toLongLong(&number);
        QString key;
        if (number && !store.database().run("SELECT subscriber_key FROM run WHERE run_id = ?", {id},
                                            [&](const SqlRow &r) {
                                                if (!r.isNull(0))
                                                    key = r.text(0);
                                            }))
            return false;
        return key.isEmpty() || forget(store, Subscriber::Key, key, out, onBatch);
    }
    const char *column = by == Subscriber::Email ? "email_key"
                         : by == Subscriber::Id  ? "subscriber_id"
                                                 : "subscriber_key";
    const QString key = by == Subscriber::Email ? emailKey(value) : value;
    if (key.isEmpty())
        return true;
    QSet<QString> subscribers;
    if (!removeAll(store,
                   QByteArray("SELECT run_id, mail_file, subscriber_key FROM run WHERE ") + column +
                       " = ?",
                   {key}, out, onBatch, &subscribers))
        return false;
    // An alert names its subscribers by a run's number only: the rows whose run went.
    if (!subscribers.isEmpty() &&
        !removeAlertParts(store,
                          "NOT EXISTS (SELECT 1 FROM run WHERE run.run_id = "
                          "alert_subscriber.last_run_id)",
                          {}, out))
        return false;
    // The sender as fetch keeps it: the bare address, or "Name <address>". A key of a
    // subscriber without an e-mail is "#ID", which no sender is.
    const QString address = by == Subscriber::Id      ? QString()
                            : by == Subscriber::Email ? key
                                                      : emailKey(key);
    if (address.isEmpty() || address.startsWith(u'#'))
        return true;
    return removeSkipped(store, "LOWER(sender) = ? OR LOWER(sender) LIKE ? ESCAPE '\\'",
                         {address, QStringLiteral("%<") + likeEscaped(address) + u'>'}, out);
}

} // namespace nt::reader::personal
