#include "run/records.h"

#include "run/record_texts.h"
#include "run/renderings.h"

namespace nt::records {

namespace {

const QChar nl = QLatin1Char('\n');

// Record texts are concatenated, never passed through QString::arg: captured output
// and failure descriptions may hold "%1" and the like.
QString shortLine()
{
    return shortRule() + nl;
}

QString longLine()
{
    return longRule() + nl;
}

} // namespace

QString longRule()
{
    return QString(79, QLatin1Char('='));
}

QString shortRule()
{
    return QString(63, QLatin1Char('='));
}

QString runHeader(const Subscriber &s, const QString &startStamp)
{
    QString r;
    r += QStringLiteral("\n\n");
    r += nl + longLine();
    r += record_texts::id() + s.id + nl;
    r += record_texts::email() + s.email + record_texts::name() + s.meno + record_texts::phone() +
         s.cislo + nl;
    r += nl + longLine();
    r += record_texts::start() + startStamp + nl;
    r += nl + longLine();
    return r;
}

QString lookup(const QString &rendering)
{
    return longLine() + record_texts::lookup() + nl + rendering + nl;
}

QString lookupFailure(const Failure &f)
{
    return longLine() + record_texts::lookupFailure() + f.description + nl + chybovka(f);
}

QString command(const QString &out)
{
    return shortLine() + out + nl;
}

QString commandFailure(const QString &failureLabel, const Failure &f)
{
    return shortLine() + record_texts::commandFailure() + failureLabel + QStringLiteral(": ") +
           f.description + nl + chybovka(f);
}

QString trace(const QString &destination, const QString &out)
{
    return nl + record_texts::trace() + destination + QStringLiteral(":\n") + out +
           QStringLiteral("\n\n") + longLine();
}

QString traceFailure(const QString &destination, const QString &err, const Failure &f)
{
    return shortLine() + record_texts::traceFailure() + destination + QStringLiteral(": ") + err +
           nl + chybovka(f);
}

QString ping(const QString &out)
{
    return shortLine() + out + nl;
}

QString pingFailure(const Failure &f)
{
    return shortLine() + record_texts::pingFailure() + f.description + nl + chybovka(f);
}

QString throughputStart(const QString &stamp)
{
    return shortLine() + stamp + nl;
}

QString throughput(const QString &label, const QString &out)
{
    return shortLine() + record_texts::throughput() + label + QStringLiteral("\n\n") + out + nl;
}

QString throughputFailure(const QString &label, const Failure &f, const QString &err,
                          const QString &out)
{
    QString r = shortLine() + record_texts::throughputFailure() + label + QStringLiteral(": ") +
                f.description + nl + record_texts::errorOutput() + err + nl;
    if (!out.isEmpty())
        r += record_texts::output() + out + nl;
    return r + chybovka(f);
}

QString throughputBusy(const QString &label, int port, const QString &description,
                       const QString &err)
{
    return shortLine() + record_texts::throughputBusy() + label + QStringLiteral(", port ") +
           QString::number(port) + QStringLiteral(": ") + description + nl +
           record_texts::errorOutput() + err + nl;
}

QString latencyIdleHeading(const QString &server)
{
    return record_texts::latencyIdle() + server;
}

QString latencyLoadedHeading(const QString &label, const QString &server)
{
    return record_texts::latencyLoaded() + label + record_texts::latencyServer() + server;
}

QString latency(const QString &heading, const QString &out)
{
    return shortLine() + heading + QStringLiteral("\n\n") + out + nl;
}

QString latencyFailure(const QString &heading, const Failure &f, const QString &out)
{
    return shortLine() + record_texts::latencyFailure() + heading + QStringLiteral(": ") +
           f.description + nl + record_texts::output() + out + nl + chybovka(f);
}

QString wirelessPart(const QString &commandLine, const QString &out)
{
    return commandLine + QStringLiteral(":\n") + out + nl;
}

QString wireless(const QString &parts)
{
    return shortLine() + record_texts::wireless() + nl + parts;
}

QString wirelessNone()
{
    return shortLine() + record_texts::wireless() + nl + record_texts::wirelessNone() + nl;
}

QString wirelessFailure(const Failure &f, const QString &err, const QString &out)
{
    // netsh says why on its standard output, iw on its standard error.
    QString r = shortLine() + record_texts::wirelessFailure() + f.description + nl +
                record_texts::errorOutput() + err + nl;
    if (!out.isEmpty())
        r += record_texts::output() + out + nl;
    return r + chybovka(f);
}

QString closingCounters(const QString &out,
                        const std::optional<std::array<std::int64_t, 6>> &differences)
{
    QString r = shortLine() + out + nl + shortLine();
    for (int i = 0; i < 6; ++i) {
        r += record_texts::differenceLabels()[i];
        // Without both snapshots no difference can be formed. The netstat output is
        // still recorded, and each label says so instead of showing a made-up number.
        r += differences ? QString::number((*differences)[i]) : record_texts::unavailable();
        r += nl;
    }
    r += shortLine();
    return r;
}

QString closingFailure(const Failure &f)
{
    return shortLine() + record_texts::closingFailure() + f.description + nl + chybovka(f);
}

QString totalTime(const QString &duration)
{
    return record_texts::totalTime() + duration + nl + shortLine() + shortLine();
}

QString summary(const QStringList &lines)
{
    QString r = record_texts::summary() + nl;
    for (const QString &line : lines)
        r += line + nl;
    return r;
}

QString mailFailure(const Failure &f)
{
    return shortLine() + record_texts::mailFailure() + f.description + nl +
           record_texts::errorOutput() + f.description + nl + chybovka(f) + shortLine() +
           shortLine();
}

} // namespace nt::records
