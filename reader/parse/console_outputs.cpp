#include "reader/parse/console_outputs.h"

#include "reader/parse/wireless_output.h"

#include <QStringList>

namespace nt::reader {

namespace {

// Each output text of the tools in a run (Run or const Run).
template <typename R, typename F> void forEachOutput(R &run, F f)
{
    for (auto &c : run.commands) {
        if (!c.failed)
            f(c.text);
    }
    f(run.trace.output);
    for (auto &h : run.trace.hops) {
        f(h.name);
        f(h.annotation);
    }
    f(run.counters.netstatOutput);
    f(run.wireless.output);
}

// Each with a letter beyond ASCII; a word no console page can write is passed over.
const QStringList &toolWords()
{
    static const QStringList words = {
        // Slovak: tracert, netstat -e, ipconfig
        QStringLiteral("maximálne"), QStringLiteral("smerovačov"),
        QStringLiteral("Vypršal časový limit žiadosti."),
        QStringLiteral("Trasovanie je dokončené."), QStringLiteral("Štatistika rozhrania"),
        QStringLiteral("Prijaté"), QStringLiteral("Odoslané"), QStringLiteral("jednosmerového"),
        QStringLiteral("Zahodené"), QStringLiteral("Konfigurácia IP"),
        QStringLiteral("Predvolená brána"), QStringLiteral("Prípona DNS"),
        // Slovak and Czech: netsh wlan show interfaces
        QStringLiteral("Fyzická adresa"), QStringLiteral("Rýchlosť príjmu"),
        QStringLiteral("Rychlost příjmu"), QStringLiteral("Pásmo"), QStringLiteral("Kanál"),
        // Czech
        QStringLiteral("maximálně"), QStringLiteral("Vypršel časový limit žádosti."),
        QStringLiteral("Statistika rozhraní"), QStringLiteral("Přijato"),
        QStringLiteral("Odesláno"), QStringLiteral("Výchozí brána"),
        // German
        QStringLiteral("über maximal"), QStringLiteral("Zeitüberschreitung der Anforderung."),
        // Russian
        QStringLiteral("Трассировка маршрута"), QStringLiteral("Трассировка завершена."),
        QStringLiteral("Превышен интервал ожидания"), QStringLiteral("Статистика интерфейса")};
    return words;
}

} // namespace

void reReadConsoleOutputs(Run &run, Encoding read, ConsolePage console)
{
    if (run.trace.tool == Tool::Linux)
        return;
    forEachOutput(run, [&](QString &text) { text = reReadAs(text, read, console); });
    Wireless &w = run.wireless;
    if (!w.failed && !w.noInterface && !w.output.isEmpty()) {
        w.links.clear();
        QString why;
        readWireless(w, &why);
    }
}

std::optional<ConsoleSign> consolePageSeen(const Run &run, Encoding read)
{
    if (run.trace.tool == Tool::Linux)
        return std::nullopt;
    QString all;
    forEachOutput(run, [&](const QString &text) { all += text; });
    bool beyondAscii = false;
    for (const QChar c : all)
        beyondAscii = beyondAscii || c.unicode() >= 0x80;
    if (!beyondAscii)
        return std::nullopt;
    // Several pages share many letters ("á" is 0xA0 in 437, 850 and 852): the page
    // that writes the most of the words found wins, 852 first on a tie.
    static const ConsolePage order[kConsolePageCount] = {ConsolePage::Cp852, ConsolePage::Cp850,
                                                         ConsolePage::Cp437, ConsolePage::Cp866,
                                                         ConsolePage::Cp775};
    std::optional<ConsoleSign> best;
    int bestCount = 0;
    for (const ConsolePage page : order) {
        int count = 0;
        QString first;
        for (const QString &word : toolWords()) {
            const auto seen = misreadAs(word, page, read);
            if (seen && *seen != word && all.contains(*seen)) {
                if (count++ == 0)
                    first = word;
            }
        }
        if (count > bestCount) {
            bestCount = count;
            best = ConsoleSign{page, first};
        }
    }
    return best;
}

} // namespace nt::reader
