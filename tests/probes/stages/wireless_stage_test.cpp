// The wireless link after the system commands: netsh's output (English and Slovak
// Windows) through the scripted runner, and the Linux profile with real children: iw
// and nmcli stand-ins for the interfaces this machine lacks, and the real iw, which
// in a namespace without a wireless device finds none.

#include "probes/wireless_stage.h"

#include "probes/process_runner.h"
#include "run/records.h"

#include "stage_fixture.h"

#include <QFile>
#include <QStandardPaths>

namespace nt {
namespace {

using test::ScriptedRunner;
using test::StageFixture;

const QString kNetsh = QStringLiteral("netsh wlan show interfaces");
// The long rule goes to the window and the short one below to the report, so the same result is
// framed differently in the two places.
const QString kRule(79, u'=');
const QString kShortRule(63, u'=');
// Heading shared by the found and not-found results; a failure does not use it. What follows it in
// the same queue call depends on the result.
const QString kShown = QStringLiteral("queue|") + QString(17, u' ') +
                       QStringLiteral("Výsledok powershellu (WiFi_check):\n");
const QString kStatus = QStringLiteral("statusAppend|Úspešne vykonaný test: WiFi_check\n");

// Called while globals and test cases are being set up, when no test is running that could fail. A
// missing file therefore comes back as text naming it, which then turns up in the failed
// comparison.
QString fixture(const char *name)
{
    QFile f(QStringLiteral(NT_TEST_SOURCE_DIR "/tests/probes/stages/fixtures/wireless/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("fixture missing: ") + name;
    return QString::fromUtf8(f.readAll());
}

// Turns the probe on for all tests built on it; the one for the switched-off case turns it back
// off.
struct Wireless : StageFixture {
    Wireless() { settings.wireless = true; }
};

// netsh's answers and what the stage makes of them.
struct NetshCase {
    const char *name;
    ScriptedRunner::Reply reply;
    // The expected result is listed per case and not derived from the exit status, because status
    // 1 can mean either no interface or a failure.
    enum { Shown, NoInterface, Failed } outcome;
};

void PrintTo(const NetshCase &c, std::ostream *os)
{
    *os << c.name;
}

class NetshAnswers : public Wireless, public ::testing::WithParamInterface<NetshCase> {};

TEST_P(NetshAnswers, RecordAndWindow)
{
    const NetshCase &c = GetParam();
    // A case that cannot start leaves its line unscripted. The Failed branch prepares its second
    // runner in the same way, so both runners give the same result.
    if (!c.reply.cannotStart)
        runner.script(kNetsh, c.reply);
    wirelessStage(*ctx);

    // One command in every case, even with two interfaces listed: on Windows no further question
    // per interface follows.
    EXPECT_EQ(runner.lines, QStringList{kNetsh});
    const QString out = c.reply.out;
    switch (c.outcome) {
    case NetshCase::Shown: {
        // The command line, a colon and the output exactly as printed, then a newline. The window
        // adds one more newline to this block, the report does not.
        const QString parts = kNetsh + QStringLiteral(":\n") + out + u'\n';
        EXPECT_EQ(ui.calls(),
                  (QStringList{"queue|" + kRule + "\n", kShown + parts + "\n", kStatus}));
        // The layout itself, byte for byte.
        QString expected = kShortRule + QStringLiteral("\nBezdrôtové pripojenie:\n") + parts;
        EXPECT_EQ(reportBytes(), encodeForReport(expected));
        // The comparison above fixes the bytes by hand, this one ties them to the record builder.
        // Together they show whether the layout or the stage's use of it has changed.
        EXPECT_EQ(reportBytes(),
                  expectedReport({records::wireless(records::wirelessPart(kNetsh, out))}));
        break;
    }
    // Finding no interface counts as a completed test: the rule, heading and status line are the
    // same as for a found one, and only the text under the heading differs.
    case NetshCase::NoInterface:
        EXPECT_EQ(ui.calls(),
                  (QStringList{"queue|" + kRule + "\n",
                               kShown + QStringLiteral("Bezdrôtové rozhranie nebolo nájdené\n\n"),
                               kStatus}));
        EXPECT_EQ(
            reportBytes(),
            encodeForReport(kShortRule + QStringLiteral("\nBezdrôtové pripojenie:\n"
                                                        "Bezdrôtové rozhranie nebolo nájdené\n")));
        break;
    case NetshCase::Failed: {
        // A second runner answers the same reply to obtain the description and kind, so the test
        // does not repeat the wording of every failure. It is separate so that runner.lines and
        // the window calls stay as the stage left them.
        const CommandResult r = [&] {
            ScriptedRunner again;
            if (!c.reply.cannotStart)
                again.script(kNetsh, c.reply);
            return again.run(Command::shell(kNetsh));
        }();
        // No status line, as for a failed system command.
        EXPECT_EQ(ui.calls(), (QStringList{"queue|Chyba pri zisťovaní bezdrôtového pripojenia: " +
                                           r.description + "\n"}));
        const Failure f = r.failure(QStringLiteral("wireless link"));
        EXPECT_EQ(reportBytes(), expectedReport({records::wirelessFailure(f, r.err, r.out)}));
        // What netsh said stands after "Výstup: "; nothing when it printed nothing.
        const QString printed = out.isEmpty() ? QString() : "Výstup: " + out + "\n";
        // The error output line is present but empty, since the failing cases print nothing there.
        // The service message arrives on standard output and so stands in its own line, which is
        // left out entirely when there is no output.
        EXPECT_EQ(reportBytes(),
                  encodeForReport(kShortRule + "\nChyba pri zisťovaní bezdrôtového pripojenia: " +
                                  r.description + "\nChybový výstup: \n" + printed +
                                  "Traceback details:\n  Where: wireless link\n" + f.kind + ": " +
                                  r.description + "\n\n"));
        break;
    }
    }
}

// The two cases with exit status 1 end differently: the no-interface text gives NoInterface, the
// stopped service gives Failed. With status 0, an output that lists no interface is enough for
// NoInterface, whatever its language.
INSTANTIATE_TEST_SUITE_P(
    Windows, NetshAnswers,
    ::testing::Values(
        NetshCase{"english", {0, fixture("netsh_en.txt"), ""}, NetshCase::Shown},
        NetshCase{"slovak_two_interfaces", {0, fixture("netsh_sk.txt"), ""}, NetshCase::Shown},
        NetshCase{"no_interface", {0, fixture("netsh_none_en.txt"), ""}, NetshCase::NoInterface},
        NetshCase{
            "no_interface_exit_1", {1, fixture("netsh_none_en.txt"), ""}, NetshCase::NoInterface},
        // A Windows in another language says it in its own words, listing nothing.
        NetshCase{"no_interface_other_language",
                  {0, QStringLiteral("\nV systéme nie je žiadne bezdrôtové rozhranie.\n"), ""},
                  NetshCase::NoInterface},
        NetshCase{
            "service_not_running",
            {1, QStringLiteral("The Wireless AutoConfig Service (wlansvc) is not running.\n"), ""},
            NetshCase::Failed},
        NetshCase{"cannot_start", {0, "", "", true}, NetshCase::Failed}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Wireless, SwitchedOffNothingRunsAndNothingIsWritten)
{
    settings.wireless = false;
    // A good answer is scripted so that a stage ignoring the switch would leave visible traces.
    // The report file must not even be created.
    runner.script(kNetsh, {0, fixture("netsh_en.txt"), ""});
    wirelessStage(*ctx);
    EXPECT_TRUE(runner.lines.isEmpty());
    EXPECT_TRUE(ui.calls().isEmpty());
    EXPECT_FALSE(QFile::exists(settings.cesta_k_vystupnemu_suboru));
}

TEST(NetshInterfaces, NamedInTheSystemsLanguage)
{
    const WirelessProbe probe = makeWindowsPlatform()->wireless();
    EXPECT_EQ(probe.list.line, kNetsh);
    EXPECT_TRUE(probe.list.program.isEmpty()); // through cmd.exe, like the system commands
    // No link command is set, as netsh's single output already holds the details of the
    // interfaces. The Linux profile differs here: it asks again for each interface.
    EXPECT_FALSE(probe.link);
    // Wraps plain text in a successful result, which is what the probe's parser takes, so the
    // parsing can be checked without running anything.
    const auto names = [&](const QString &out) {
        CommandResult r;
        r.status = CommandResult::Status::Success;
        r.out = out;
        return probe.interfaces(r);
    };
    EXPECT_EQ(names(fixture("netsh_en.txt")), QStringList{"Wi-Fi"});
    EXPECT_EQ(names(fixture("netsh_sk.txt")), (QStringList{"Wi-Fi", "Wi-Fi 2"}));
    EXPECT_EQ(names(fixture("netsh_none_en.txt")), QStringList{});
}

// The Linux profile with real children, started from a folder of stand-in tools.
struct LinuxWireless : Wireless {
    test::TempFolder tools;
    ProcessRunner real;
    std::unique_ptr<Platform> profile;
    // Built from *profile and declared after it, so it is destroyed first.
    std::unique_ptr<RunContext> linuxCtx;

    // Must be called before the stage, since profile and linuxCtx are null until then. A test may
    // call it again; the context is remade right after the profile because the old one was made
    // from the profile just replaced.
    void useTools(const QStringList &dirs)
    {
        LinuxTuning tuning;
        tuning.wirelessToolDirs = dirs;
        profile = makeLinuxPlatform(tuning);
        linuxCtx = std::make_unique<RunContext>(
            RunContext{settings, ui, real, *report, *profile, state, stopping});
    }
    // A shell script named name among the tools: its answer to each argument list.
    void tool(const QString &name, const QString &body)
    {
        const QString path = tools.file(name);
        writeFile(path, ("#!/bin/sh\n" + body).toUtf8());
        // A newly written file is not executable by default, and the runner starts these scripts
        // as real programs.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
};

const QString kIwDev = fixture("iw_dev.txt");
const QString kIwLink =
    QStringLiteral("Connected to 7c:10:c9:3a:04:e1 (on wlp2s0)\n"
                   "\tSSID: Kelmorav-Doma\n"
                   "\tfreq: 5180\n"
                   "\tRX: 48213562 bytes (40127 packets)\n"
                   "\tTX: 3180456 bytes (15092 packets)\n"
                   "\tsignal: -52 dBm\n"
                   "\trx bitrate: 866.7 MBit/s VHT-MCS 9 80MHz short GI VHT-NSS 2\n"
                   "\ttx bitrate: 780.0 MBit/s VHT-MCS 8 80MHz short GI VHT-NSS 2\n");

// The quoted 'EOF' stops the shell from expanding anything in the text, so the backslashes in
// "7C\:10" reach the output unchanged. The text must end with a newline, or the closing EOF would
// not stand on a line of its own.
QString heredoc(const QString &text)
{
    return "cat <<'EOF'\n" + text + "EOF\n";
}

TEST_F(LinuxWireless, IwListsTheInterfacesThenEachOnesLink)
{
    // "$*" joins the arguments with spaces, so a branch matches the complete argument list.
    // Anything unexpected exits with 2 and would turn the record into a failure.
    tool("iw", "case \"$*\" in\n"
               "'dev') " +
                   heredoc(kIwDev) +
                   ";;\n"
                   "'dev wlp2s0 link') " +
                   heredoc(kIwLink) +
                   ";;\n"
                   "'dev wlx503eaa07c219 link') echo 'Not connected.' ;;\n"
                   "*) echo \"unexpected: $*\" >&2; exit 2 ;;\n"
                   "esac\n");
    // Present but failing, so the test also shows that nmcli is not consulted when iw is there.
    tool("nmcli", "echo 'not the one to ask' >&2; exit 3\n");
    useTools({tools.path()});
    wirelessStage(*linuxCtx);

    // One part per command, with a blank line after each. "Not connected." is an ordinary answer
    // and is recorded like a link; the two newlines after it are the one echo prints and the one
    // that ends the part.
    const QString parts = "iw dev:\n" + kIwDev + "\niw dev wlp2s0 link:\n" + kIwLink +
                          "\niw dev wlx503eaa07c219 link:\nNot connected.\n\n";
    EXPECT_EQ(reportBytes(),
              encodeForReport(kShortRule + QStringLiteral("\nBezdrôtové pripojenie:\n") + parts));
    EXPECT_EQ(ui.calls(), (QStringList{"queue|" + kRule + "\n", kShown + parts + "\n", kStatus}));
}

TEST_F(LinuxWireless, NmcliWhereIwIsMissing)
{
    // The folder holds no iw. Of the three devices only wlp2s0 has the type wifi, and a question
    // about enp3s0 or lo would reach the last branch, exit with 2 and cost the stage its status
    // line.
    tool("nmcli",
         "case \"$*\" in\n"
         "'-t -f DEVICE,TYPE device status') " +
             heredoc("enp3s0:ethernet\nwlp2s0:wifi\nlo:loopback\n") +
             ";;\n"
             "'-t -f IN-USE,SSID,BSSID,CHAN,FREQ,RATE,SIGNAL,SECURITY device wifi list "
             "ifname wlp2s0 --rescan no') " +
             heredoc("*:Kelmorav-Doma:7C\\:10\\:C9\\:3A\\:04\\:E1:36:5180 MHz:540 Mbit/s:84:WPA2\n"
                     " :Byt 12:D8\\:07\\:B6\\:42\\:9C\\:30:6:2437 MHz:130 Mbit/s:40:WPA2\n") +
             ";;\n"
             "*) echo \"unexpected: $*\" >&2; exit 2 ;;\n"
             "esac\n");
    useTools({tools.path()});
    wirelessStage(*linuxCtx);

    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_TRUE(report.startsWith(kShortRule + "\r\nBezdrôtové pripojenie:\r\n"
                                               "nmcli -t -f DEVICE,TYPE device status:\r\n"
                                               "enp3s0:ethernet\r\n"))
        << report.toStdString();
    // The blank line before the second command separates the parts, and the report uses \r\n
    // although the tools print \n. The first network line follows at once, with its leading "*"
    // kept.
    EXPECT_TRUE(
        report.contains("\r\n\r\nnmcli -t -f IN-USE,SSID,BSSID,CHAN,FREQ,RATE,SIGNAL,SECURITY "
                        "device wifi list ifname wlp2s0 --rescan no:\r\n*:Kelmorav-Doma:"))
        << report.toStdString();
    EXPECT_TRUE(ui.calls().contains(kStatus));
}

TEST_F(LinuxWireless, NeitherToolMeansNoInterface)
{
    // The folder is empty, so there is no command to run. This is treated like an empty list of
    // interfaces and not as a failed start.
    useTools({tools.path()});
    wirelessStage(*linuxCtx);
    EXPECT_EQ(reportBytes(), expectedReport({records::wirelessNone()}));
    EXPECT_TRUE(ui.calls().contains(kStatus));
}

// What iw says on a machine without a wireless device: nothing with the kernel's
// wireless layer loaded, that nl80211 is missing without it.
TEST_F(LinuxWireless, IwWithoutAWirelessDeviceMeansNoInterface)
{
    // The second answer exits with 1 and still means no interface, so it is the message that sets
    // it apart from a real failure such as the one in the next test.
    for (const QString &answer :
         {QStringLiteral("exit 0\n"), QStringLiteral("echo 'nl80211 not found.' >&2; exit 1\n")}) {
        SCOPED_TRACE(answer.toStdString());
        // Removes the record of the previous answer, because the comparison expects a report with
        // exactly one record.
        QFile::remove(settings.cesta_k_vystupnemu_suboru);
        tool("iw", answer);
        useTools({tools.path()});
        wirelessStage(*linuxCtx);
        EXPECT_EQ(reportBytes(), expectedReport({records::wirelessNone()}));
    }
}

TEST_F(LinuxWireless, AFailedLinkIsTheRecordsFailure)
{
    // Listing the interfaces succeeds and only the link question fails. The report then opens with
    // the failure and names the first interface's command, so the good list does not lead to a
    // normal record. The status 237 is -19 kept in eight bits: 256 - 19.
    tool("iw", "case \"$*\" in\n"
               "'dev') " +
                   heredoc(kIwDev) +
                   ";;\n"
                   "*) echo 'command failed: No such device (-19)' >&2; exit 237 ;;\n"
                   "esac\n");
    useTools({tools.path()});
    wirelessStage(*linuxCtx);
    const QString report = QString::fromUtf8(reportBytes());
    EXPECT_TRUE(report.startsWith(kShortRule +
                                  "\r\nChyba pri zisťovaní bezdrôtového pripojenia: Command 'iw "
                                  "dev wlp2s0 link' returned non-zero exit status 237.\r\n"
                                  "Chybový výstup: command failed: No such device (-19)\r\n\r\n"
                                  "Traceback details:\r\n"))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith("\r\n\r\n"));
    // As with netsh, a failure leaves out the status line, which marks completed tests only.
    EXPECT_FALSE(ui.calls().contains(kStatus));
}

// The real iw, where this machine has it, in a namespace with no wireless device
// (ctest runs in one of its own): an empty list, or no nl80211 at all without a
// wireless driver, and the record says no interface was found.
TEST_F(LinuxWireless, RealIwFindsNoInterfaceInAPrivateNamespace)
{
    QFile dev(QStringLiteral("/proc/self/net/dev"));
    ASSERT_TRUE(dev.open(QIODevice::ReadOnly));
    // The table starts with two heading rows, dropped by mid(2), followed by one row per device.
    // Exactly one row, starting with "lo:", means that no other device could be found by iw.
    const QList<QByteArray> rows = dev.readAll().trimmed().split('\n').mid(2);
    if (rows.size() != 1 || !rows[0].trimmed().startsWith("lo:"))
        GTEST_SKIP() << "this namespace has devices besides lo";
    const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    // Looks in the usual search path first and then in the sbin folders, which an ordinary user's
    // path often lacks. Without iw the stage would also report no interface, and the test would
    // pass without having tried it.
    if (QStandardPaths::findExecutable(QStringLiteral("iw")).isEmpty() &&
        QStandardPaths::findExecutable(QStringLiteral("iw"), sbin).isEmpty())
        GTEST_SKIP() << "iw is not installed (scripts/setup.sh installs it)";
    useTools({});
    wirelessStage(*linuxCtx);
    EXPECT_EQ(reportBytes(), expectedReport({records::wirelessNone()}));
    EXPECT_EQ(
        ui.calls(),
        (QStringList{"queue|" + kRule + "\n",
                     kShown + QStringLiteral("Bezdrôtové rozhranie nebolo nájdené\n\n"), kStatus}));
}

} // namespace
} // namespace nt
