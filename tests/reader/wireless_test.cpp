// The wireless link record read into its links. The netsh outputs are written by hand
// in its documented layout: English and Slovak (the program's own stage fixtures),
// and Czech and German, whose labels no rule knows, read by the shapes of the values
// alone; the Linux ones are iw 5.x and nmcli's terse lists as they print. Then whole
// reports put together with the program's record writer, in every form of the record.

#include "compose.h"
#include "read_back.h"

#include "reader/parse/wireless_output.h"
#include "reader/render/render_html.h"
#include "reader/render/render_json.h"
#include "reader/render/render_text.h"

#include "support/qt_print.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace nt;
using namespace nt::reader;
using test::read;
using test::Read;
using test::ReaderRun;
using test::RunPlan;
using test::WirelessPlan;

namespace {

// Reads a fixture below the tests' directory. A missing file gives a text that names it instead of
// a failed assertion, because some calls are made while the constants below are initialised,
// before any test runs; the path then turns up in the mismatch of the test that uses it.
QString fixture(const char *path)
{
    // NT_TEST_SOURCE_DIR has to be a string literal, since it is joined to the next one at compile
    // time.
    QFile f(QStringLiteral(NT_TEST_SOURCE_DIR "/tests/") + QLatin1String(path));
    // Opened without the text flag, so line ends come through just as they are stored.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("fixture missing: ") + QLatin1String(path);
    // The fixtures are stored as UTF-8 whatever encoding a test's report uses; the change to the
    // report's encoding happens later, when its bytes are made.
    return QString::fromUtf8(f.readAll());
}

// Paths only: the contents are read anew at each use, unlike kIwDev below, which holds the text
// itself.
const char *const kNetshEn = "probes/stages/fixtures/wireless/netsh_en.txt";
const char *const kNetshSk = "probes/stages/fixtures/wireless/netsh_sk.txt";
// The command line that heads an output in the record. It must stay defined above kCases, which
// copies it: constants of one file are initialised from top to bottom.
const QString kNetsh = QStringLiteral("netsh wlan show interfaces");

const QString kIwDev = fixture("probes/stages/fixtures/wireless/iw_dev.txt");
// iw prints neither the channel nor the radio type as such, so they have to be derived: 5180 MHz
// is channel 36, as (5180 - 5000) / 5, and VHT means 802.11ac. In the next text 2437.0 MHz gives
// channel 6, as (2437 - 2407) / 5, and HE means 802.11ax although its transmit rate is a legacy
// one.
const QString kIwLink =
    QStringLiteral("Connected to 7c:10:c9:3a:04:e1 (on wlp2s0)\n"
                   "\tSSID: Kelmorav-Doma\n"
                   "\tfreq: 5180\n"
                   "\tRX: 48213562 bytes (40127 packets)\n"
                   "\tTX: 3180456 bytes (15092 packets)\n"
                   "\tsignal: -67 dBm\n"
                   "\trx bitrate: 866.7 MBit/s VHT-MCS 9 80MHz short GI VHT-NSS 2\n"
                   "\ttx bitrate: 780.0 MBit/s VHT-MCS 8 80MHz short GI VHT-NSS 2\n"
                   "\n"
                   "\tbss flags:\tshort-slot-time\n"
                   "\tdtim period:\t1\n"
                   "\tbeacon int:\t100\n");
// iw 6.x: the frequency with a decimal, 802.11ax, a 2.4 GHz channel.
const QString kIwLinkHe = QStringLiteral("Connected to d8:07:b6:42:9c:30 (on wlan0)\n"
                                         "\tSSID: Byt 12\n"
                                         "\tfreq: 2437.0\n"
                                         "\tsignal: -81 dBm\n"
                                         "\trx bitrate: 28.8 MBit/s HE-MCS 2 HE-NSS 1 HE-GI 0\n"
                                         "\ttx bitrate: 6.0 MBit/s\n");
// Only the device of type wifi may become a link; the cable and the loopback are there to be
// passed over.
const QString kNmcliDevices = QStringLiteral("enp3s0:ethernet\nwlp2s0:wifi\nlo:loopback\n");
// The rows do not name their interface, so wlp2s0 is to be found in this command line or in the
// device list. The column names give the order of the fields in a row.
const QString kNmcliList = QStringLiteral("nmcli -t -f IN-USE,SSID,BSSID,CHAN,FREQ,RATE,SIGNAL,"
                                          "SECURITY device wifi list ifname wlp2s0 --rescan no");
// In terse output a colon inside a field is escaped by a backslash, so "Kelmorav\:Doma" is one
// field and must be read as "Kelmorav:Doma". The row with the star is the network in use; it
// stands second here, so taking the first row would give the wrong network. The row's 540 Mbit/s
// is expected in neither link rate.
const QString kNmcliNetworks = QStringLiteral(
    " :Byt 12:D8\\:07\\:B6\\:42\\:9C\\:30:6:2437 MHz:130 Mbit/s:40:WPA2\n"
    "*:Kelmorav\\:Doma:7C\\:10\\:C9\\:3A\\:04\\:E1:36:5180 MHz:540 Mbit/s:84:WPA2\n");

// The link expected. A text that the output does not give is empty and a missing number has no
// value, so that "not printed" is never mixed up with 0.
struct LinkCase {
    const char *name, *state;
    // Kept apart from the state, which stays in the language of the output: "pripojené" and
    // "Verbunden" both have to come out as connected.
    bool connected;
    const char *ssid, *radio, *band, *channel;
    std::optional<double> rx, tx;
    // Percent comes from netsh and nmcli, dBm from iw. One is not worked out from the other, so no
    // row here has both.
    std::optional<int> percent;
    std::optional<double> dbm;
};

// One record as commands with their outputs, and the links it has to give, in order.
struct WirelessCase {
    const char *what;
    // A list of pairs and not a map, because the order of the commands is part of the record.
    QList<std::pair<QString, QString>> outputs; // command line, output
    std::vector<LinkCase> links;
    // False where the reader has to give a reason for not understanding the output; the links are
    // then empty.
    bool understood = true;
};

const auto none = std::nullopt;

// Values are kept as printed: the Slovak band stays "2,4 GHz" with its comma, while its rates
// become numbers. An interface that is not connected still gets its own entry, with a name and a
// state and nothing else. The last two rows differ from that: no link at all, and a reason why.
const WirelessCase kCases[] = {
    {"netsh, English",
     {{kNetsh, fixture(kNetshEn)}},
     {{"Wi-Fi", "connected", true, "Kelmorav-Doma", "802.11ax", "5 GHz", "36", 1201, 864.5, 84,
       none}}},
    {"netsh, English, Windows 11 (AP BSSID, Link Speed, Rssi)",
     {{kNetsh, fixture("reader/fixtures/wireless/netsh_en_win11.txt")}},
     {{"Wi-Fi", "connected", true, "Kelmorav-Doma", "802.11n", "2.4 GHz", "1", 144.4, 144.4, 42,
       none}}},
    {"netsh, Slovak, two interfaces, one not connected",
     {{kNetsh, fixture(kNetshSk)}},
     {{"Wi-Fi", "pripojené", true, "Byt 12: Nováková", "802.11n", "2,4 GHz", "6", 72.2, 65, 46,
       none},
      {"Wi-Fi 2", "odpojené", false, "", "", "", "", none, none, none, none}}},
    {"netsh, Czech, by the values' shapes",
     {{kNetsh, fixture("reader/fixtures/wireless/netsh_cs.txt")}},
     {{"Wi-Fi", "připojeno", true, "Chalupa", "802.11n", "", "11", 28.9, 19.5, 31, none}}},
    {"netsh, Czech, not connected",
     {{kNetsh, fixture("reader/fixtures/wireless/netsh_cs_disconnected.txt")}},
     {{"Wi-Fi", "odpojeno", false, "", "", "", "", none, none, none, none}}},
    {"netsh, German, Windows 11, by the values' shapes",
     {{kNetsh, fixture("reader/fixtures/wireless/netsh_de_win11.txt")}},
     {{"WLAN", "Verbunden", true, "FRITZ!Box 7590 XY", "802.11ax", "5 GHz", "44", 1201, 960, 92,
       none}}},
    {"iw dev, then each interface's link",
     {{"iw dev", kIwDev},
      {"iw dev wlp2s0 link", kIwLink},
      {"iw dev wlx503eaa07c219 link", "Not connected.\n"}},
     {{"wlp2s0", "connected", true, "Kelmorav-Doma", "802.11ac", "5 GHz", "36", 866.7, 780, none,
       -67},
      {"wlx503eaa07c219", "not connected", false, "", "", "", "", none, none, none, none}}},
    {"iw 6, 802.11ax at 2.4 GHz, a legacy transmit rate",
     {{"iw dev", "phy#0\n\tInterface wlan0\n\t\ttype managed\n"}, {"iw dev wlan0 link", kIwLinkHe}},
     {{"wlan0", "connected", true, "Byt 12", "802.11ax", "2.4 GHz", "6", 28.8, 6.0, none, -81}}},
    {"iw dev, an access point's interface",
     {{"iw dev", "phy#0\n\tInterface wlan1\n\t\ttype AP\n"},
      {"iw dev wlan1 link", "Not connected.\n"}},
     {{"wlan1", "not connected", false, "", "", "", "", none, none, none, none}}},
    {"nmcli, the device list, then the networks of the last scan",
     {{"nmcli -t -f DEVICE,TYPE device status", kNmcliDevices}, {kNmcliList, kNmcliNetworks}},
     {{"wlp2s0", "connected", true, "Kelmorav:Doma", "", "5 GHz", "36", none, none, 84, none}}},
    {"a command no reader knows", {{"iw phy", "Wiphy phy0\n"}}, {}, false},
    {"netsh output that lists no interface",
     {{kNetsh, "\nThe Wireless AutoConfig Service (wlansvc) is not running.\n"}},
     {},
     false},
};

// GoogleTest finds this through the type's namespace, so it has to stay next to WirelessCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const WirelessCase &c, std::ostream *os)
{
    *os << c.what;
}

// Holds nothing itself; it only ties the tests below to the table's rows.
class WirelessOutputs : public ::testing::TestWithParam<WirelessCase> {};

// Hands the record's body straight to readWireless(), without a report around it, so a failure
// here lies in reading the command output and not in splitting the report.
TEST_P(WirelessOutputs, LinksOfEachForm)
{
    const WirelessCase &c = GetParam();
    Wireless w;
    // Each part is the command line with a colon, its output and an empty line. For "iw phy" this
    // gives "iw phy:\nWiphy phy0\n\n", and the chop below takes off the last line end.
    for (const auto &[line, out] : c.outputs)
        w.output += line + QStringLiteral(":\n") + out + u'\n';
    w.output.chop(1); // as the record's body: without its last empty line
    // Stays empty when the output is understood; otherwise it receives the reason.
    QString why;
    readWireless(w, &why);
    EXPECT_EQ(why.isEmpty(), c.understood) << why.toStdString();
    // Fatal, as the loop below indexes w.links by the number of links expected. The cast brings
    // the vector's unsigned size to Qt's signed one.
    ASSERT_EQ(w.links.size(), qsizetype(c.links.size()));
    for (std::size_t k = 0; k < c.links.size(); ++k) {
        const LinkCase &e = c.links[k];
        const WirelessLink &l = w.links[qsizetype(k)];
        SCOPED_TRACE(e.name);
        // Decoded as UTF-8 because names and states carry letters such as "á" and "ř", which a
        // Latin-1 reading of the literals would spoil.
        EXPECT_EQ(l.interfaceName, QString::fromUtf8(e.name));
        EXPECT_EQ(l.state, QString::fromUtf8(e.state));
        EXPECT_EQ(l.connected, e.connected);
        EXPECT_EQ(l.ssid, QString::fromUtf8(e.ssid));
        EXPECT_EQ(l.radioType, QString::fromUtf8(e.radio));
        EXPECT_EQ(l.band, QString::fromUtf8(e.band));
        EXPECT_EQ(l.channel, QString::fromUtf8(e.channel));
        // Optionals are compared as such: a missing value equals only a missing value. Exact
        // comparison of the rates works because the same decimal text, such as 864.5, gives the
        // same double on both sides.
        EXPECT_EQ(l.receiveMbps, e.rx);
        EXPECT_EQ(l.transmitMbps, e.tx);
        EXPECT_EQ(l.signalPercent, e.percent);
        EXPECT_EQ(l.signalDbm, e.dbm);
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so the descriptions, with
// their spaces and commas, cannot serve; the index follows the table's order, from case_0.
INSTANTIATE_TEST_SUITE_P(Forms, WirelessOutputs, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return "case_" + std::to_string(info.index); });

// ---- whole reports ----

const ReaderRun &onlyRun(const Read &r)
{
    // The function returns a reference, so the fallback for a report without runs must outlive the
    // call. In the normal case the reference points into r, which the caller has to keep alive.
    static const ReaderRun empty;
    // Not fatal, since a fatal assertion cannot be used in a function that returns a value. Hence
    // the check for an empty list at the return.
    EXPECT_EQ(r.runs.size(), 1);
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.value(0).text.toStdString();
    return r.runs.isEmpty() ? empty : r.runs[0];
}

// Kept out of onlyRun() because a test such as AfterTheTraceItStandsOutOfPlace expects a note.
void expectNoNotes(const ReaderRun &run)
{
    EXPECT_TRUE(run.notes.isEmpty()) << run.notes.value(0).part.toStdString() << ": "
                                     << run.notes.value(0).message.toStdString();
    EXPECT_FALSE(run.interleaved());
}

// A sound three-hop run with a wireless record in it. An empty WirelessPlan still writes a record,
// the one that says there is no interface; for a run with no record at all the caller has to reset
// plan.wireless afterwards.
RunPlan planWith(bool windows, WirelessPlan w)
{
    RunPlan plan;
    plan.windows = windows;
    plan.hops = {{"192.168.1.1", 0}, {"10.20.0.1", 0}, {"8.8.8.8", 0}};
    plan.wireless = std::move(w);
    return plan;
}

TEST(WirelessReport, SlovakNetshInCp1250)
{
    // The plan's fields are, in order, the commands with their outputs, the description of a
    // failure, the error output and the failed command's output. A run that succeeded fills only
    // the first.
    const RunPlan plan = planWith(true, {{{kNetsh, fixture(kNetshSk)}}, {}, {}, {}});
    ReadOptions options;
    // Has to match the way the bytes are made below: the reader is told the encoding here, and the
    // second argument of reportBytes() goes with it.
    options.encoding = Encoding::Cp1250;
    const Read r = read(test::reportBytes(test::composeRun(plan), true), options);
    const ReaderRun &run = onlyRun(r);
    expectNoNotes(run);
    const Wireless &w = run.wireless;
    EXPECT_TRUE(w.present && !w.failed && !w.noInterface);
    // The text must come back whole, with its command line and its Slovak letters, besides being
    // split into links.
    EXPECT_EQ(w.output, kNetsh + ":\n" + fixture(kNetshSk));
    ASSERT_EQ(w.links.size(), 2);
    EXPECT_EQ(w.links[0].ssid, QStringLiteral("Byt 12: Nováková"));
    EXPECT_EQ(w.links[0].signalPercent, 46);
    // The record's place in the report: it stands after the line on which the run begins.
    EXPECT_GT(w.line, run.firstLine);
    // The records around it are read as before.
    EXPECT_TRUE(run.commands[4].present);
    // The trace follows the wireless record, so it would be the first to suffer if the record's
    // end were misread.
    EXPECT_TRUE(run.trace.understood);
    EXPECT_TRUE(run.complete);
    EXPECT_TRUE(run.failures.isEmpty());
}

TEST(WirelessReport, LinuxIwInUtf8)
{
    // Three commands, but two links: the list of interfaces and the answers for each of them have
    // to be joined by the interface's name.
    const RunPlan plan = planWith(false, {{{"iw dev", kIwDev},
                                           {"iw dev wlp2s0 link", kIwLink},
                                           {"iw dev wlx503eaa07c219 link", "Not connected.\n"}},
                                          {},
                                          {},
                                          {}});
    // Read with default options, in contrast to the Cp1250 tests.
    const Read r = read(test::reportBytes(test::composeRun(plan)));
    const ReaderRun &run = onlyRun(r);
    expectNoNotes(run);
    ASSERT_EQ(run.wireless.links.size(), 2);
    EXPECT_EQ(run.wireless.links[0].signalDbm, -67);
    EXPECT_EQ(run.wireless.links[0].receiveMbps, 866.7);
    // The second interface keeps its entry although it is not connected; dropping it would hide
    // that it exists.
    EXPECT_FALSE(run.wireless.links[1].connected);
}

TEST(WirelessReport, NoInterface)
{
    ReadOptions options;
    options.encoding = Encoding::Cp1250;
    const Read r = read(test::reportBytes(test::composeRun(planWith(true, {})), true), options);
    const ReaderRun &run = onlyRun(r);
    expectNoNotes(run);
    // Having no wireless interface is a finding of its own, so it is neither an absent record nor
    // a failed one.
    EXPECT_TRUE(run.wireless.present && run.wireless.noInterface && !run.wireless.failed);
    EXPECT_TRUE(run.wireless.links.isEmpty());
    // It must not be listed among the failed stages either, or each PC without Wi-Fi would seem to
    // have a broken check.
    EXPECT_TRUE(run.failures.isEmpty());
}

TEST(WirelessReport, FailureIsAStageFailure)
{
    const QString description =
        QStringLiteral("Command 'netsh wlan show interfaces' returned non-zero exit status 1.");
    // No outputs, then the description, no error output, and last what the command printed before
    // it failed.
    const RunPlan plan = planWith(
        true, {{},
               description,
               {},
               QStringLiteral("The Wireless AutoConfig Service (wlansvc) is not running.\n")});
    const Read r = read(test::reportBytes(test::composeRun(plan)));
    const ReaderRun &run = onlyRun(r);
    expectNoNotes(run);
    EXPECT_TRUE(run.wireless.present && run.wireless.failed);
    EXPECT_EQ(run.wireless.failure, description);
    // What the failed command printed is kept without its last line end.
    EXPECT_EQ(run.wireless.output,
              QStringLiteral("The Wireless AutoConfig Service (wlansvc) is not running."));
    // Fatal, since the first failure is looked into below.
    ASSERT_EQ(run.failures.size(), 1);
    EXPECT_EQ(run.failures[0].stage, QStringLiteral("wireless"));
    EXPECT_EQ(run.failures[0].description, description);
    EXPECT_TRUE(run.failures[0].details.contains(QStringLiteral("wireless link")));
    // A failed wireless stage must not spoil the reading of the trace after it.
    EXPECT_TRUE(run.trace.understood);
}

TEST(WirelessReport, IwErrorOutputOnly)
{
    // Here the text is in the third field, the error output, and the fourth is empty: the reverse
    // of the test above.
    const RunPlan plan =
        planWith(false, {{},
                         QStringLiteral("Command 'iw dev wlp2s0 link' returned non-zero exit "
                                        "status 237."),
                         QStringLiteral("command failed: No such device (-19)\n"),
                         {}});
    const Read r = read(test::reportBytes(test::composeRun(plan)));
    const ReaderRun &run = onlyRun(r);
    expectNoNotes(run);
    // Error output lands in the same field as ordinary output, so whoever shows a failure has one
    // place to look.
    EXPECT_EQ(run.wireless.output, QStringLiteral("command failed: No such device (-19)"));
    ASSERT_EQ(run.failures.size(), 1);
    EXPECT_EQ(run.failures[0].stage, QStringLiteral("wireless"));
}

// The record read is what the place of the fault is judged on: a weak Slovak link
// (46 %) puts it at home, with the link named in the evidence.
TEST(WirelessReport, AWeakLinkIsJudgedAtHome)
{
    // Of the two interfaces in this fixture only the first is connected. Its 46% lies below the
    // limit of 66% and is the one sign of a fault in the plan, whose hops lose nothing.
    const RunPlan plan = planWith(true, {{{kNetsh, fixture(kNetshSk)}}, {}, {}, {}});
    ReadOptions options;
    options.encoding = Encoding::Cp1250;
    const Read r = read(test::reportBytes(test::composeRun(plan), true), options);
    const ReaderRun &run = onlyRun(r);
    EXPECT_EQ(run.diagnosis.place, QStringLiteral("home"));
    // Joined into one text because only part of a line is looked for; contains() on the list
    // itself would want the whole line.
    EXPECT_TRUE(run.diagnosis.evidence.join(u'\n').contains(
        QStringLiteral("wireless link Wi-Fi (Byt 12: Nováková): signal 46%")))
        << run.diagnosis.evidence.join(u'\n').toStdString();
}

TEST(WirelessReport, WithoutTheRecordNothingChanges)
{
    RunPlan plan = planWith(true, {});
    // Needed because planWith() always sets a record, and an empty one would be written as "no
    // interface".
    plan.wireless.reset();
    const Read r = read(test::reportBytes(test::composeRun(plan)));
    const ReaderRun &run = onlyRun(r);
    expectNoNotes(run);
    EXPECT_FALSE(run.wireless.present);
}

TEST(WirelessReport, AfterTheTraceItStandsOutOfPlace)
{
    const RunPlan plan = planWith(true, {});
    // The report as a list of its parts, so that one of them can be moved before they are joined
    // again.
    QStringList groups = test::composeGroups(plan);
    const qsizetype at = groups.indexOf(records::wirelessNone());
    // indexOf() gives -1 when the part is not found, and moving from there would be invalid; so
    // the test stops here in that case.
    ASSERT_GT(at, 0);
    // The part moves behind the two that followed it: W, A, B becomes A, B, W.
    groups.move(at, at + 2); // after the trace
    const Read r = read(test::reportBytes(groups.join(QString())));
    const ReaderRun &run = onlyRun(r);
    ASSERT_FALSE(run.notes.isEmpty());
    // The record is noted as out of place, but it is still read, as the next check shows: a wrong
    // order costs a note and not the data.
    EXPECT_EQ(run.notes[0].part, QStringLiteral("wireless"));
    EXPECT_TRUE(run.wireless.noInterface);
}

// ---- renderings ----

QString summaryLine(const ReaderRun &run)
{
    // Takes the first line that opens with the label. When there is none the result is empty, so
    // the comparison in the test fails and shows the line that was expected.
    for (const QString &line : textSummary(run).split(u'\n')) {
        if (line.startsWith(u"Wi-Fi: "))
            return line;
    }
    return {};
}

// Checks the three renderings on every form of the record: connected, not connected, no interface
// and failed. The same run goes through all of them, so they have to agree on whether there is a
// wireless record.
TEST(WirelessRenderings, OneLineInTheSummaryAMemberAndASection)
{
    struct Case {
        const char *what;
        bool windows;
        WirelessPlan plan;
        // The whole line, not just its start. The signal keeps the unit of its source, percent or
        // dBm, only the receive rate is given, and interfaces that are not connected are left out
        // unless none is connected.
        const char *line;
    };
    const Case cases[] = {
        {"netsh, Windows 11",
         true,
         {{{kNetsh, fixture("reader/fixtures/wireless/netsh_en_win11.txt")}}, {}, {}, {}},
         "Wi-Fi: Kelmorav-Doma, signal 42 %, 2.4 GHz, rx 144.4 Mbit/s"},
        {"netsh, Slovak: the connected interface only",
         true,
         {{{kNetsh, fixture(kNetshSk)}}, {}, {}, {}},
         "Wi-Fi: Byt 12: Nováková, signal 46 %, 2,4 GHz, rx 72.2 Mbit/s"},
        {"iw",
         false,
         {{{"iw dev", kIwDev},
           {"iw dev wlp2s0 link", kIwLink},
           {"iw dev wlx503eaa07c219 link", "Not connected.\n"}},
          {},
          {},
          {}},
         "Wi-Fi: Kelmorav-Doma, signal -67 dBm, 5 GHz, rx 866.7 Mbit/s"},
        {"iw, not connected",
         false,
         {{{"iw dev", "phy#0\n\tInterface wlan0\n\t\ttype managed\n"},
           {"iw dev wlan0 link", "Not connected.\n"}},
          {},
          {},
          {}},
         "Wi-Fi: not connected"},
        {"no interface", true, {}, "Wi-Fi: no wireless interface"},
        {"failed",
         true,
         {{}, "Command 'netsh wlan show interfaces' returned non-zero exit status 1.", {}, {}},
         "Wi-Fi: the wireless check failed: Command 'netsh wlan show interfaces' returned "
         "non-zero exit status 1."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(test::reportBytes(test::composeRun(planWith(c.windows, c.plan))));
        const ReaderRun &run = onlyRun(r);
        // Equality, so a trailing addition or a second network on the line would fail as well.
        EXPECT_EQ(summaryLine(run), QString::fromUtf8(c.line));
        const QByteArray json = jsonLine(run);
        // The member is looked for with its first key, which is there in every form, also when an
        // interface was found.
        EXPECT_TRUE(json.contains("\"wireless\":{\"no_interface\":")) << json.toStdString();
        const QByteArray page = htmlPage({run}, {});
        // The section has to appear for a failed check or a missing interface too, not only for a
        // link.
        EXPECT_TRUE(page.contains("<h3>Wi-Fi</h3>"));
    }
}

TEST(WirelessRenderings, NothingForARunWithoutTheRecord)
{
    RunPlan plan = planWith(true, {});
    // Takes the record out altogether; left in, it would give the line "no wireless interface".
    plan.wireless.reset();
    const Read r = read(test::reportBytes(test::composeRun(plan)));
    const ReaderRun &run = onlyRun(r);
    // The summary may not hold the word anywhere. In the page only the heading is looked for, so
    // this check would not notice the word in other text.
    EXPECT_FALSE(textSummary(run).contains(u"Wi-Fi"));
    EXPECT_FALSE(jsonLine(run).contains("\"wireless\""));
    EXPECT_FALSE(htmlPage({run}, {}).contains("Wi-Fi</h3>"));
}

} // namespace
