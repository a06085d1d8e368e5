#include "run/records.h"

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
    r += QStringLiteral("ID: ") + s.id + nl;
    r += QStringLiteral("Email: ") + s.email + QStringLiteral("; Meno a priezvisko: ") + s.meno +
         QStringLiteral("; Číslo: ") + s.cislo + nl;
    r += nl + longLine();
    r += QStringLiteral("Začiatok testu: ") + startStamp + nl;
    r += nl + longLine();
    return r;
}

QString lookup(const QString &rendering)
{
    return longLine() + QStringLiteral("IP address:\n") + rendering + nl;
}

QString lookupFailure(const Failure &f)
{
    return longLine() + QStringLiteral("Chyba pri vykonani žiadosti o IP addressu: ") +
           f.description + nl + chybovka(f);
}

QString command(const QString &out)
{
    return shortLine() + out + nl;
}

QString commandFailure(const QString &failureLabel, const Failure &f)
{
    return shortLine() + QStringLiteral("Chyba pri spúšťaní powershellu ") + failureLabel +
           QStringLiteral(": ") + f.description + nl + chybovka(f);
}

QString trace(const QString &destination, const QString &out)
{
    return nl + QStringLiteral("Tracert to ") + destination + QStringLiteral(":\n") + out +
           QStringLiteral("\n\n") + longLine();
}

QString traceFailure(const QString &destination, const QString &err, const Failure &f)
{
    return shortLine() + QStringLiteral("Error during tracert to ") + destination +
           QStringLiteral(": ") + err + nl + chybovka(f);
}

QString ping(const QString &out)
{
    return shortLine() + out + nl;
}

QString pingFailure(const Failure &f)
{
    return shortLine() + QStringLiteral("Chyba pri spúšťaní Fping: ") + f.description + nl +
           chybovka(f);
}

QString throughputStart(const QString &stamp)
{
    return shortLine() + stamp + nl;
}

QString throughput(const QString &label, const QString &out)
{
    return shortLine() + QStringLiteral("Úspešne vykonaný test: Iperfu ") + label +
           QStringLiteral("\n\n") + out + nl;
}

QString throughputFailure(const QString &label, const Failure &f, const QString &err)
{
    return shortLine() + QStringLiteral("Chyba pri Iperf teste ") + label + QStringLiteral(": ") +
           f.description + nl + QStringLiteral("Chybový výstup: ") + err + nl + chybovka(f);
}

QString closingCounters(const QString &out,
                        const std::optional<std::array<std::int64_t, 6>> &differences)
{
    static const char16_t *const labels[6] = {
        u"Bytes_IN rozdiel: ",     u"Bytes_OUT rozdiel: ", u"Discards_IN rozdiel: ",
        u"Discards_OUT rozdiel: ", u"Errors_IN rozdiel: ", u"Errors_OUT rozdiel: ",
    };
    QString r = shortLine() + out + nl + shortLine();
    for (int i = 0; i < 6; ++i) {
        r += QString::fromUtf16(labels[i]);
        // Without both snapshots no difference can be formed. The netstat output is
        // still recorded, and each label says so instead of showing a made-up number.
        r += differences ? QString::number((*differences)[i]) : QStringLiteral("nedostupné");
        r += nl;
    }
    r += shortLine();
    return r;
}

QString closingFailure(const Failure &f)
{
    return shortLine() + QStringLiteral("Chyba pri spúšťaní powershellu: ") + f.description + nl +
           chybovka(f);
}

QString totalTime(const QString &duration)
{
    return QStringLiteral("Celkový čas trvania testu: ") + duration + nl + shortLine() +
           shortLine();
}

QString mailFailure(const Failure &f)
{
    return shortLine() + QStringLiteral("Chyba pri odosielaní mailu: ") + f.description + nl +
           QStringLiteral("Chybový výstup: ") + f.description + nl + chybovka(f) + shortLine() +
           shortLine();
}

} // namespace nt::records
