#pragma once

#include <QList>
#include <QString>

#include <array>

namespace nt::record_texts {

// The fixed texts of the report's record groups. The report writer puts them in and
// the report reader (network-test-report) finds the groups by them, so both take
// them from here.

inline QString id()
{
    return QStringLiteral("ID: ");
}
inline QString email()
{
    return QStringLiteral("Email: ");
}
inline QString name()
{
    return QStringLiteral("; Meno a priezvisko: ");
}
inline QString phone()
{
    return QStringLiteral("; Číslo: ");
}
inline QString start()
{
    return QStringLiteral("Začiatok testu: ");
}
inline QString lookup()
{
    return QStringLiteral("IP address:");
}
// "vykonani" without its accent and "addressu" with two d's: the system's own text,
// exactly as it must appear (so are the other odd spellings below).
inline QString lookupFailure()
{
    return QStringLiteral("Chyba pri vykonani žiadosti o IP addressu: ");
}
// Followed by the command's failure label and ": ". "powershellu" on every platform:
// the system's own text, exactly as it must appear.
inline QString commandFailure()
{
    return QStringLiteral("Chyba pri spúšťaní powershellu ");
}
inline QString trace()
{
    return QStringLiteral("Tracert to ");
}
inline QString traceFailure()
{
    return QStringLiteral("Error during tracert to ");
}
inline QString pingFailure()
{
    return QStringLiteral("Chyba pri spúšťaní Fping: ");
}
// "Iperfu": the system's own text, exactly as it must appear.
inline QString throughput()
{
    return QStringLiteral("Úspešne vykonaný test: Iperfu ");
}
inline QString throughputFailure()
{
    return QStringLiteral("Chyba pri Iperf teste ");
}
inline QString errorOutput()
{
    return QStringLiteral("Chybový výstup: ");
}
// Followed by the run's label, ", port ", the port and ": ".
inline QString throughputBusy()
{
    return QStringLiteral("Obsadený server pri Iperf teste ");
}
// The ping series beside the throughput runs. The idle one's heading is this text
// and the server; the loaded one's this text, the run's label, " na " and the server.
inline QString latencyIdle()
{
    return QStringLiteral("Odozva bez zaťaženia na ");
}
inline QString latencyLoaded()
{
    return QStringLiteral("Odozva pri zaťažení Iperfu ");
}
inline QString latencyServer()
{
    return QStringLiteral(" na ");
}
// Followed by the series' heading, ": " and the failure description.
inline QString latencyFailure()
{
    return QStringLiteral("Chyba pri meraní: ");
}
// What a command that failed had printed: in a throughput failure record, after the
// error output, the interval lines of a run ended at its time limit; in a latency
// failure record, the series' output.
inline QString output()
{
    return QStringLiteral("Výstup: ");
}
// "powershellu" on every platform, as in commandFailure().
inline QString closingFailure()
{
    return QStringLiteral("Chyba pri spúšťaní powershellu: ");
}
inline QString totalTime()
{
    return QStringLiteral("Celkový čas trvania testu: ");
}
inline QString mailFailure()
{
    return QStringLiteral("Chyba pri odosielaní mailu: ");
}
// "Traceback" in a program with no tracebacks: the system's own text, exactly as it
// must appear.
inline QString details()
{
    return QStringLiteral("Traceback details:");
}
// In place of a counter difference that could not be formed.
inline QString unavailable()
{
    return QStringLiteral("nedostupné");
}

// The failure labels of the five system commands, in their order.
inline const std::array<QString, 5> &commandLabels()
{
    static const std::array<QString, 5> labels = {
        QStringLiteral("IP_address"), QStringLiteral("Network_adapter"), QStringLiteral("Route"),
        QStringLiteral("MTU"), QStringLiteral("ERR")};
    return labels;
}

// The labels of the six counter differences, in their order.
inline const std::array<QString, 6> &differenceLabels()
{
    static const std::array<QString, 6> labels = {
        QStringLiteral("Bytes_IN rozdiel: "),    QStringLiteral("Bytes_OUT rozdiel: "),
        QStringLiteral("Discards_IN rozdiel: "), QStringLiteral("Discards_OUT rozdiel: "),
        QStringLiteral("Errors_IN rozdiel: "),   QStringLiteral("Errors_OUT rozdiel: ")};
    return labels;
}

// Every fixed text above that opens a line, in the order of the records.
inline const QList<QString> &lineOpenings()
{
    static const QList<QString> texts =
        QList<QString>{id(),
                       email(),
                       start(),
                       lookup(),
                       lookupFailure(),
                       commandFailure(),
                       trace(),
                       traceFailure(),
                       pingFailure(),
                       throughput(),
                       throughputFailure(),
                       throughputBusy(),
                       errorOutput(),
                       latencyIdle(),
                       latencyLoaded(),
                       latencyFailure(),
                       output(),
                       closingFailure(),
                       totalTime(),
                       mailFailure(),
                       details()} +
        QList<QString>(differenceLabels().begin(), differenceLabels().end());
    return texts;
}

// The report file's name in the working folder, also the name of the mail's attachment
// that carries it; the reader finds the attachment by it.
inline QString reportFileName()
{
    return QStringLiteral("TEST_OUTPUT.txt");
}

// The end of the failure description of a command that ended with a non-zero exit
// status, the whole of which is "Command 'LINE' returned non-zero exit status N.". The
// reader tells a ping series that got no answer at all by its status 1.
inline QString nonZeroExitStatus(const QString &status)
{
    return QStringLiteral("non-zero exit status ") + status + QLatin1Char('.');
}
// Concatenated, not through QString::arg: the line may hold "%1" and the like.
inline QString commandReturned(const QString &line, const QString &status)
{
    return QStringLiteral("Command '") + line + QStringLiteral("' returned ") +
           nonZeroExitStatus(status);
}

// The ping programs as the command lines in the failure descriptions name them: the
// Linux distribution's fping, whose line begins with it, and the Windows Fping program
// carried with the program, whose line names its path in the working folder. The
// reader tells the two series' outputs apart by them.
inline QString linuxPingProgram()
{
    return QStringLiteral("fping");
}
inline QString windowsPingProgram()
{
    return QStringLiteral("Fping.exe");
}

} // namespace nt::record_texts
