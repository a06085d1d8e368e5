// The outage detection's cost per arriving run on a large store: a store of N runs
// (1,000 subscribers behind 20 access routers over 90 days, a few with loss starting
// somewhere) written straight into its tables, then runs arriving one at a time at the
// newest end, each followed by Store::detectOutages, as the live desk does after a batch.
//
// Usage: outage_bench TARGET [RUNS] [ARRIVALS]
//   TARGET  an SQLite file (made anew) or an empty PostgreSQL database's URI
// Prints the median and the 95th percentile of one detection pass, in ms.

#include "reader/store/database.h"
#include "reader/store/store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace nt::reader;

namespace {

constexpr int kSubscribers = 1000, kRouters = 20, kDays = 90;

QString startOf(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000000"));
}

// Rows of one table gathered and written many to a statement: a round trip a row would
// make filling a PostgreSQL store take most of an hour.
struct Rows {
    Rows(QByteArray head, QByteArray one) : head(std::move(head)), one(std::move(one)) {}
    QByteArray head; // INSERT INTO t (columns) VALUES
    QByteArray one;  // (?, ?, ...) of a row
    QList<SqlValue> values;
    int count = 0;
    bool add(Database &db, const QList<SqlValue> &row)
    {
        values += row;
        return ++count < 200 || flush(db);
    }
    bool flush(Database &db)
    {
        if (count == 0)
            return true;
        QByteArray sql = head;
        for (int k = 0; k < count; ++k)
            sql += (k ? "," : "") + one;
        const bool ok = db.run(sql, values);
        values.clear();
        count = 0;
        return ok;
    }
};

struct Tables {
    Rows run{"INSERT INTO run (run_id, run_key, source_path, first_line, last_line, "
             "subscriber_id, email, name, phone, start_time, complete, access_address, "
             "email_key, subscriber_key) VALUES ",
             "(?, ?, 'bench', 1, 2, ?, ?, 'Bench', '', ?, 1, ?, ?, ?)"};
    Rows hop{"INSERT INTO hop (run_id, hop_number, address, silent, sent, received, "
             "loss_percent) VALUES ",
             "(?, ?, ?, 0, 100, 100, 0)"};
    Rows verdict{"INSERT INTO verdict (run_id, seq, code, severity, text, hop_number, address) "
                 "VALUES ",
                 "(?, 1, 'loss_from_hop', 'fault', 'loss', ?, ?)"};
    Rows throughput{"INSERT INTO throughput (run_id, label, present, failed, added_latency_ms) "
                    "VALUES ",
                    "(?, ?, 1, 0, ?)"};
    bool flush(Database &db)
    {
        // The runs first: the other rows name them.
        return run.flush(db) && hop.flush(db) && verdict.flush(db) && throughput.flush(db);
    }
};

bool addRun(Database &db, Tables &t, std::int64_t id, std::int64_t start, QRandomGenerator &random)
{
    const int who = int(random.bounded(kSubscribers));
    const int router = who % kRouters;
    const QString email = QStringLiteral("s%1@example.sk").arg(who);
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(qlonglong(id)), QCryptographicHash::Sha256)
            .toHex());
    const QString access = QStringLiteral("10.%1.0.1").arg(router);
    // A table's rows go out when the runs before them have.
    const auto add = [&](Rows &rows, const QList<SqlValue> &row) {
        if (rows.count + 1 >= 200 && !t.run.flush(db))
            return false;
        return rows.add(db, row);
    };
    bool ok =
        add(t.run, {id, key, QString::number(who), email, startOf(start), access, email, email});
    const QString hops[] = {QStringLiteral("192.168.1.1"), access,
                            QStringLiteral("10.%1.1.1").arg(router % 4),
                            QStringLiteral("10.200.0.1"), QStringLiteral("198.18.3.2")};
    for (int h = 0; ok && h < 5; ++h)
        ok = add(t.hop, {id, std::int64_t(h + 1), hops[h]});
    if (ok && random.bounded(20) == 0) { // one run in 20 has loss starting somewhere
        const int h = 1 + int(random.bounded(4));
        ok = add(t.verdict, {id, std::int64_t(h + 1), hops[h]});
    }
    for (const char *label : {"UP", "DOWN"})
        ok = ok && add(t.throughput, {id, QString::fromLatin1(label), 5 + random.bounded(20.0)});
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: outage_bench TARGET [RUNS] [ARRIVALS]\n");
        return 2;
    }
    const QString target = args[1];
    const int runs = args.size() > 2 ? args[2].toInt() : 100000;
    const int arrivals = args.size() > 3 ? args[3].toInt() : 50;
    if (!Store::isPostgres(target))
        QFile::remove(target);
    Store store;
    if (!store.open(target, true)) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error()));
        return 1;
    }
    QString error;
    std::unique_ptr<Database> db = Store::isPostgres(target) ? openPostgres(target, &error)
                                                             : openSqlite(target, false, &error);
    QRandomGenerator random(7);
    const std::int64_t end =
        QDateTime(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    const std::int64_t first = end - std::int64_t(kDays) * 86400;
    const std::int64_t step = (end - first) / runs;
    Tables tables;
    bool ok = db != nullptr;
    // In transactions of 5,000 runs, the tables' figures taken after the first: a
    // PostgreSQL planner that still thinks them empty checks each row's run by a scan.
    for (int k = 0; ok && k < runs; ++k) {
        ok = (k % 5000 != 0 || db->begin()) && addRun(*db, tables, k + 1, first + k * step, random);
        if (ok && (k % 5000 == 4999 || k == runs - 1))
            ok = tables.flush(*db) && db->commit() &&
                 (k != 4999 || !Store::isPostgres(target) || db->script("ANALYZE"));
    }
    ok = ok && (!Store::isPostgres(target) || db->script("ANALYZE"));
    if (!ok) {
        std::fprintf(stderr, "cannot fill the store: %s\n", qPrintable(db ? db->error() : error));
        return 1;
    }
    QList<double> ms;
    for (int k = 0; k < arrivals; ++k) {
        ok = db->begin() && addRun(*db, tables, runs + k + 1, end + 60 * k, random) &&
             tables.flush(*db) && db->commit();
        QElapsedTimer t;
        t.start();
        ok = ok && store.detectOutages(QStringLiteral("2026-12-20T12:00:00Z"));
        ms << t.nsecsElapsed() / 1e6;
        if (!ok) {
            std::fprintf(stderr, "%s\n", qPrintable(store.error()));
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("outage detection per arriving run, %d runs stored (%s): median %.1f ms, 95th "
                "percentile %.1f ms, over %d arrivals\n",
                store.runCount(), Store::isPostgres(target) ? "PostgreSQL" : "SQLite",
                ms[ms.size() / 2], ms[std::min<qsizetype>(ms.size() - 1, ms.size() * 95 / 100)],
                arrivals);
    return 0;
}
