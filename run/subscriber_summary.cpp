/*
 * Turns the text of a run's own records into the few Slovak sentences the subscriber gets at the
 * finish. judgeOwnRecords feeds the text to the report reader, which builds a run and has the
 * verdicts added through a hook; summaryLines then picks sentences from that run's diagnosis,
 * throughput and wireless values. Verdict words are matched exactly, so a word renamed on the
 * reader's side ends in a default sentence or drops out here without an error.
 */
#include "run/subscriber_summary.h"

#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"
#include "run/throughput_runs.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace nt {

namespace {

// The judgement's certainty as a subscriber says it.
QString certaintyWord(const QString &certainty)
{
    // The word is placed straight between "Problém je " and the location, so the non-empty ones
    // carry their own trailing space and certainty adds nothing. A word other than these two reads
    // as probable.
    if (certainty == u"sure")
        return QString();
    if (certainty == u"not sure")
        return QStringLiteral("možno ");
    return QStringLiteral("pravdepodobne ");
}

// summaryLines asks for this line only after judged() has accepted the place, so the last return
// is reached for "none" and not for a missing diagnosis.
QString placeLine(const reader::Diagnosis &d)
{
    const QString how = certaintyWord(d.certainty);
    if (d.place == u"home")
        return QStringLiteral("Problém je ") + how +
               QStringLiteral("vo vašej domácej sieti (Wi-Fi alebo router).");
    if (d.place == u"access")
        return QStringLiteral("Problém je ") + how +
               QStringLiteral("na linke vášho poskytovateľa internetu.");
    if (d.place == u"beyond")
        return QStringLiteral("Problém je ") + how +
               QStringLiteral("až ďalej v internete, mimo vašej linky.");
    return QStringLiteral("Nenašli sme žiadny problém.");
}

// A rate as a subscriber reads it: a decimal comma, no more digits than matter, and
// Gbit/s from a thousand Mbit/s on.
QString rateText(double mbps)
{
    const bool giga = mbps >= 1000;
    const double value = giga ? mbps / 1000 : mbps;
    // Two decimals below 1, one from 1, none from 100: 0.456 gives 0,46, 45.67 gives 45,7 and
    // 940.4 gives 940 Mbit/s, while 1234 becomes 1.234 and reads 1,2 Gbit/s.
    const int decimals = giga ? 1 : value >= 100 ? 0 : value >= 1 ? 1 : 2;
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(',')) +
           (giga ? QStringLiteral(" Gbit/s") : QStringLiteral(" Mbit/s"));
}

// What the PC received of a run: the receiver's figure, downwards measured at the PC.
std::optional<double> measured(const reader::Throughput &t)
{
    // No value, rather than zero, keeps a failed measurement from being told as a speed of 0.
    if (!t.present || t.failed || !t.understood)
        return std::nullopt;
    return t.receiverMbps;
}

QString ratesLine(const reader::Run &run)
{
    // The run table gives row 1 for the provider's download and row 0 for its upload; the backbone
    // runs do not enter the summary.
    const std::optional<double> down = measured(
        run.throughput[throughputRow(ThroughputServer::Provider, ThroughputDirection::Down)]);
    const std::optional<double> up = measured(
        run.throughput[throughputRow(ThroughputServer::Provider, ThroughputDirection::Up)]);
    if (!down && !up)
        return QStringLiteral("Rýchlosť sa nepodarilo zmerať.");
    const QString downText = down ? QStringLiteral("sťahovanie ") + rateText(*down)
                                  : QStringLiteral("sťahovanie sa nepodarilo zmerať");
    const QString upText = up ? QStringLiteral("odosielanie ") + rateText(*up)
                              : QStringLiteral("odosielanie sa nepodarilo zmerať");
    return QStringLiteral("Rýchlosť: ") + downText + QStringLiteral(", ") + upText +
           QLatin1Char('.');
}

// The subscriber's word for a word of the verdicts; empty for one not in the table.
QString wordFor(const QString &key,
                std::initializer_list<std::pair<QStringView, QStringView>> table)
{
    for (const auto &[from, to] : table) {
        if (key == from)
            return to.toString();
    }
    return QString();
}

// "Videohovory: dobre, online hry: priemerne, videá: slabo."; empty when
// nothing was rated.
QString useCasesLine(const reader::Diagnosis &d)
{
    QStringList parts;
    for (const reader::Diagnosis::UseCase &u : d.useCases) {
        const QString name = wordFor(u.name, {{u"video calls", u"videohovory"},
                                              {u"online games", u"online hry"},
                                              {u"streaming", u"videá"}});
        const QString rating =
            wordFor(u.rating, {{u"good", u"dobre"}, {u"fair", u"priemerne"}, {u"poor", u"slabo"}});
        // A pair with a word outside the tables is left out whole, so no half-translated entry is
        // shown.
        if (!name.isEmpty() && !rating.isEmpty())
            parts << name + QStringLiteral(": ") + rating;
    }
    if (parts.isEmpty())
        return QString();
    QString line = parts.join(QStringLiteral(", ")) + QLatin1Char('.');
    // The table's names are lower case for use inside the sentence, and whichever comes first is
    // raised here. At least one part exists by now, so index 0 is valid.
    line[0] = line[0].toUpper();
    return line;
}

// Whether the report's wireless record shows the PC on Wi-Fi; unset without a record.
std::optional<bool> onWifi(const reader::Wireless &w)
{
    // Unset and false lead to different advice in adviceLine: without a usable record the cable is
    // suggested conditionally, with no connected link the router is to be restarted.
    if (!w.present || w.failed)
        return std::nullopt;
    for (const reader::WirelessLink &link : w.links) {
        if (link.connected)
            return true;
    }
    return false;
}

QString adviceLine(const reader::Run &run)
{
    const QString &place = run.diagnosis.place;
    if (place == u"home") {
        const std::optional<bool> wifi = onWifi(run.wireless);
        if (!wifi)
            return QStringLiteral(
                "Ak ste na Wi-Fi, pripojte počítač káblom a spustite test znova.");
        if (*wifi)
            return QStringLiteral("Pripojte počítač k routeru káblom a spustite test znova.");
        return QStringLiteral("Reštartujte router a spustite test znova.");
    }
    if (place == u"access")
        return QStringLiteral("Odošlite výsledok testu, technická podpora linku preverí.");
    if (place == u"beyond")
        return QStringLiteral("Ak ťažkosti pretrvávajú, odošlite výsledok testu technickej "
                              "podpore.");
    return QStringLiteral("Ak máte aj tak ťažkosti, odošlite výsledok testu technickej "
                          "podpore.");
}

// A place outside these four counts as no diagnosis, and summaryLines then gives the speeds alone.
bool judged(const reader::Diagnosis &d)
{
    return d.place == u"home" || d.place == u"access" || d.place == u"beyond" || d.place == u"none";
}

} // namespace

reader::Run judgeOwnRecords(const QString &recordGroups, const RunJudge &judge)
{
    reader::ReadOptions options; // UTF-8: every character as the run wrote it
    options.finishRun = judge ? judge : reader::judging();
    // The report file's own line ends, so the text reads as the file does.
    QString text = recordGroups;
    // Each line feed gets a carriage return, so the groups have to come with bare line feeds; a
    // line already ending in CR LF would get a second CR.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    std::optional<reader::Run> run;
    // The callback moves the run into the local variable, a later run replacing an earlier one,
    // and the reader's messages are dropped. If no run is delivered, the caller gets a
    // default-constructed one.
    reader::readReport(
        QStringLiteral("TEST_OUTPUT.txt"), text.toUtf8(), options,
        [&](reader::Run &&r) { run = std::move(r); }, [](const reader::Message &) {});
    return run ? *std::move(run) : reader::Run{};
}

QStringList summaryLines(const reader::Run &run)
{
    if (!judged(run.diagnosis))
        return {ratesLine(run)};
    QStringList lines{placeLine(run.diagnosis), ratesLine(run)};
    if (const QString uses = useCasesLine(run.diagnosis); !uses.isEmpty())
        lines << uses;
    lines << adviceLine(run);
    return lines;
}

} // namespace nt
