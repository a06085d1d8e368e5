// Reports made by builds that decoded the Windows tools' outputs in the ANSI code page
// although the tools wrote the console one: the console pages' tables, the outputs
// read again with --console-encoding, and the hint where the tools' own words show it.
// The 852 bytes of the Slovak texts are written here by hand from the code page's
// chart, apart from the tables under test.

#include "compose.h"
#include "read_back.h"

#include "reader/text/console_pages.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <map>

using namespace nt;
using namespace nt::reader;
using test::read;
using test::Read;
using test::ReaderRun;
using test::RunPlan;

namespace {

// The Slovak letters of the texts below, as cp852 writes them.
QByteArray cp852(const QString &text)
{
    static const std::map<char16_t, char> bytes = {
        {u'á', '\xA0'}, {u'č', '\x9F'}, {u'é', '\x82'}, {u'í', '\xA1'}, {u'ó', '\xA2'},
        {u'š', '\xE7'}, {u'ý', '\xEC'}, {u'ž', '\xA7'}, {u'ú', '\xA3'}, {u'ô', '\x93'},
        {u'ä', '\x84'}, {u'ľ', '\x96'}, {u'ť', '\x9C'}, {u'ň', '\xE5'}, {u'Š', '\xE6'}};
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out += char(c.unicode());
        else
            out += bytes.at(c.unicode());
    }
    return out;
}

TEST(ConsolePages, TablesHoldTheStandardMappings)
{
    struct Case {
        ConsolePage page;
        unsigned char byte;
        char16_t character;
    } cases[] = {
        {ConsolePage::Cp852, 0xEC, u'ý'}, {ConsolePage::Cp852, 0x9F, u'č'},
        {ConsolePage::Cp852, 0xE6, u'Š'}, {ConsolePage::Cp850, 0x81, u'ü'},
        {ConsolePage::Cp850, 0xE1, u'ß'}, {ConsolePage::Cp437, 0x9B, u'¢'},
        {ConsolePage::Cp437, 0xDB, u'█'}, {ConsolePage::Cp866, 0x80, u'А'},
        {ConsolePage::Cp866, 0xEF, u'я'}, {ConsolePage::Cp775, 0x80, u'Ć'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(consolePageName(c.page).toStdString());
        // Written in the console page, read as windows-1250 byte for byte, then back.
        const QString asAnsi = decodeCp1250(QByteArray(1, char(c.byte)));
        EXPECT_EQ(reReadAs(asAnsi, Encoding::Cp1250, c.page), QString(QChar(c.character)));
        EXPECT_EQ(misreadAs(QString(QChar(c.character)), c.page, Encoding::Cp1250), asAnsi);
    }
}

TEST(ConsolePages, NamesAndWhatStaysAsItIs)
{
    EXPECT_EQ(consolePageByName(QStringLiteral("cp852")), ConsolePage::Cp852);
    EXPECT_EQ(consolePageByName(QStringLiteral("IBM866")), ConsolePage::Cp866);
    EXPECT_EQ(consolePageByName(QStringLiteral("cp1250")), std::nullopt);
    EXPECT_EQ(consolePageNames(), QStringLiteral("cp437, cp775, cp850, cp852, cp866"));
    // ASCII stays; so does a character windows-1250 has no byte for.
    EXPECT_EQ(reReadAs(u"Trace 1 ms → 😀", Encoding::Cp1250, ConsolePage::Cp852),
              QStringLiteral("Trace 1 ms → 😀"));
    // The UTF-8 mode's fall-back reads windows-1250: the same.
    EXPECT_EQ(reReadAs(u"Vyprçal źasově", Encoding::Utf8, ConsolePage::Cp852),
              QStringLiteral("Vypršal časový"));
    EXPECT_EQ(misreadAs(u"Трассировка", ConsolePage::Cp852, Encoding::Cp1250), std::nullopt);
    // Russian: 866 bytes read as windows-1251.
    const auto russian = misreadAs(u"Трассировка", ConsolePage::Cp866, Encoding::Cp1251);
    ASSERT_TRUE(russian);
    EXPECT_NE(*russian, QStringLiteral("Трассировка"));
    EXPECT_EQ(reReadAs(*russian, Encoding::Cp1251, ConsolePage::Cp866),
              QStringLiteral("Трассировка"));
}

const QString kTrace =
    QStringLiteral("\n"
                   "Trasovanie smerovania k 8.8.8.8 cez maximálne 30 smerovačov\n"
                   "\n"
                   "  1     1 ms     1 ms     1 ms  192.168.1.1\n"
                   "  2     *        *        *     Vypršal časový limit žiadosti.\n"
                   "  3     7 ms     6 ms     7 ms  8.8.8.8\n"
                   "\n"
                   "Trasovanie je dokončené.\n");

// A Slovak Windows run with tracert's Slovak output, as the program writes it.
QString slovakRun()
{
    RunPlan plan;
    plan.hops = {{"192.168.1.1", 0}, {"8.8.8.8", 0}};
    QStringList groups = test::composeGroups(plan);
    for (QString &g : groups) {
        if (g.contains(QStringLiteral("Tracert to ")))
            g = records::trace(plan.destination, kTrace);
    }
    return groups.join(QString());
}

// The same run as an older build wrote it: the tracert output's 852 bytes went into
// the windows-1250 report unchanged.
QByteArray oldSlovakReport()
{
    QByteArray bytes = test::reportBytes(slovakRun(), true);
    const QByteArray right = test::reportBytes(kTrace, true);
    EXPECT_TRUE(bytes.contains(right));
    QByteArray written = cp852(kTrace);
    written.replace("\n", "\r\n");
    bytes.replace(right, written);
    return bytes;
}

TEST(ConsoleOutputs, TracertIn852ReadAs1250IsReadAgain)
{
    const QByteArray bytes = oldSlovakReport();
    ReadOptions options;
    options.encoding = Encoding::Cp1250;
    {
        const Read r = read(bytes, options);
        ASSERT_EQ(r.runs.size(), 1);
        // As written: the letters of the wrong code page, and the hint.
        EXPECT_TRUE(r.runs[0].trace.output.contains(QStringLiteral("Vyprçal źasově limit")));
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_FALSE(r.messages[0].error);
        EXPECT_EQ(r.messages[0].line, 1);
        EXPECT_TRUE(r.messages[0].text.contains(QStringLiteral("give --console-encoding cp852")))
            << r.messages[0].text.toStdString();
        EXPECT_TRUE(r.messages[0].text.contains(QStringLiteral("windows-1250")));
    }
    options.console = ConsolePage::Cp852;
    const Read r = read(bytes, options);
    ASSERT_EQ(r.runs.size(), 1);
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.value(0).text.toStdString();
    const ReaderRun &run = r.runs[0];
    EXPECT_EQ(run.trace.output, kTrace);
    ASSERT_EQ(run.trace.hops.size(), 3);
    EXPECT_EQ(run.trace.hops[1].annotation, QStringLiteral("Vypršal časový limit žiadosti."));
    EXPECT_TRUE(run.trace.reachedDestination);
    // The fixed texts of the report and the subscriber's name were right already.
    EXPECT_EQ(run.name, QStringLiteral("Jana Nováková"));
    // The same run, the same key, with or without the option.
    options.console.reset();
    EXPECT_EQ(run.key, read(bytes, options).runs.value(0).key);
}

TEST(ConsoleOutputs, TheUtf8ModesFallBackIsReadAgainToo)
{
    ReadOptions options;
    options.console = ConsolePage::Cp852;
    const Read r = read(oldSlovakReport(), options);
    ASSERT_EQ(r.runs.size(), 1);
    EXPECT_EQ(r.runs[0].trace.output, kTrace);
}

TEST(ConsoleOutputs, TheWirelessLinkIsReadFromTheCorrectedText)
{
    const QString netsh = QStringLiteral("\nV systéme je 1 rozhranie:\n\n"
                                         "    Názov                  : Wi-Fi\n"
                                         "    Fyzická adresa         : 30:24:32:8b:11:5f\n"
                                         "    Stav                   : pripojené\n"
                                         "    SSID                   : Chata Ťažká\n"
                                         "    BSSID                  : d8:07:b6:42:9c:30\n"
                                         "    Kanál                  : 6\n"
                                         "    Rýchlosť príjmu (Mb/s) : 72,2\n"
                                         "    Rýchlosť odosielania (Mb/s) : 65\n"
                                         "    Signál                 : 46 %\n\n");
    const QString misread = *misreadAs(netsh, ConsolePage::Cp852, Encoding::Cp1250);
    RunPlan plan;
    plan.hops = {{"8.8.8.8", 0}};
    plan.wireless =
        test::WirelessPlan{{{QStringLiteral("netsh wlan show interfaces"), misread}}, {}, {}, {}};
    ReadOptions options;
    options.encoding = Encoding::Cp1250;
    options.console = ConsolePage::Cp852;
    const Read r = read(test::reportBytes(test::composeRun(plan), true), options);
    ASSERT_EQ(r.runs.size(), 1);
    const Wireless &w = r.runs[0].wireless;
    ASSERT_EQ(w.links.size(), 1);
    EXPECT_EQ(w.links[0].state, QStringLiteral("pripojené"));
    EXPECT_EQ(w.links[0].ssid, QStringLiteral("Chata Ťažká"));
    EXPECT_EQ(w.links[0].signalPercent, 46);
}

TEST(ConsoleOutputs, ALinuxRunStaysAsItIs)
{
    RunPlan plan;
    plan.windows = false;
    plan.hops = {{"192.168.1.1", 0}};
    plan.subscriber.meno = QStringLiteral("Ľudmila Ďurčová");
    const QByteArray bytes = test::reportBytes(test::composeRun(plan));
    ReadOptions options;
    options.console = ConsolePage::Cp852;
    const Read with = read(bytes, options);
    const Read without = read(bytes);
    ASSERT_EQ(with.runs.size(), 1);
    EXPECT_EQ(with.runs[0].trace.output, without.runs.value(0).trace.output);
    EXPECT_EQ(with.runs[0].commands[0].text, without.runs.value(0).commands[0].text);
    EXPECT_TRUE(without.messages.isEmpty());
}

TEST(ConsoleOutputs, AReportOfAFixedBuildGetsNoHint)
{
    ReadOptions options;
    options.encoding = Encoding::Cp1250;
    const Read r = read(test::reportBytes(slovakRun(), true), options);
    ASSERT_EQ(r.runs.size(), 1);
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.value(0).text.toStdString();
    EXPECT_EQ(r.runs[0].trace.output, kTrace);
}

} // namespace
