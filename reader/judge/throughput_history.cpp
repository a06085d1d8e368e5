/*
 * Finds the server name in a throughput run's output and flags a run whose rate dropped against
 * earlier ones. The rates and server names come in through RatePoint entries; nothing is kept
 * between calls, so each call gathers and sorts the earlier rates anew.
 */
#include "reader/judge/throughput_history.h"

#include "reader/judge/verdict_codes.h"
#include "reader/judge/verdicts.h"
#include "reader/text/figures.h"

#include <QRegularExpression>

#include <algorithm>

namespace nt::reader {

QString throughputServer(const Throughput &t)
{
    // The capture stops at a comma or white space; without a match captured(1) is an empty string.
    static const QRegularExpression host(QStringLiteral(R"(Connecting to host ([^,\s]+), port)"));
    return host.match(t.output).captured(1);
}

QList<Verdict> throughputDrops(const QList<RatePoint> &runs, qsizetype index)
{
    QList<Verdict> out;
    // The index must lie within runs; it is not checked here.
    const RatePoint &now = runs[index];
    for (const bool down : {true, false}) {
        const std::optional<double> rate = down ? now.downMbps : now.upMbps;
        // Empty names equal each other, so runs with an unknown server are compared among
        // themselves.
        const QString &server = down ? now.downServer : now.upServer;
        if (!rate)
            continue;
        QList<double> earlier;
        for (qsizetype k = 0; k < index; ++k) {
            const std::optional<double> r = down ? runs[k].downMbps : runs[k].upMbps;
            if (r && (down ? runs[k].downServer : runs[k].upServer) == server)
                earlier << *r;
        }
        if (earlier.size() < thresholds::kDropEarlierRuns)
            continue;
        // The median needs sorted rates: 120, 90, 110, 100 become 90, 100, 110, 120 and give 105.
        // The evidence below therefore lists them ascending, not in time order.
        std::sort(earlier.begin(), earlier.end());
        const qsizetype n = earlier.size();
        const double median = n % 2 ? earlier[n / 2] : (earlier[n / 2 - 1] + earlier[n / 2]) / 2;
        if (!(*rate < thresholds::kDropShare * median))
            continue;
        Verdict v = makeVerdict(VerdictCode::ThroughputDrop, Severity::Fault);
        const QString against = server.isEmpty() ? QStringLiteral("the same server")
                                                 : QStringLiteral("server ") + server;
        v.text = QStringLiteral("%1 fell to %2 Mbit/s, below half of the median %3 Mbit/s of this "
                                "subscriber's %4 earlier runs against %5")
                     .arg(down ? QStringLiteral("download") : QStringLiteral("upload"),
                          figure(*rate), figure(median), QString::number(n), against);
        v.evidence << QStringLiteral("earlier rates: %1 Mbit/s").arg([&] {
            QStringList s;
            for (const double r : earlier)
                s << figure(r);
            return s.join(QStringLiteral(", "));
        }());
        out << v;
    }
    return out;
}

} // namespace nt::reader
