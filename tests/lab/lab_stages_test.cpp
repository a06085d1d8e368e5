// The stages with this machine's real programs over a lab line, in the subscriber's
// namespace, against the lab's servers host (deploy/lab.cmake). Each suite is one
// scenario of scripts/lab.sh; CTest runs it inside a lab instance of that scenario
// ("scripts/lab.sh run SCENARIO --in pc ..."). Outside a lab every test skips.

#include "delivery/send_attempt.h"
#include "probes/lookup_stage.h"
#include "probes/process_runner.h"
#include "probes/throughput_stage.h"
#include "probes/trace_stage.h"
#include "run/records.h"

#include "../delivery/mail_test_support.h"
#include "../probes/stages/stage_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <future>

namespace nt {
namespace {

using test::exitFailure;

// The instance's facts, written by scripts/lab.sh up.
struct LabFacts {
    QString dir;
    QStringList hopNodes, hopAddresses; // path order: home, isp1, isp2, srv
    QStringList faults;                 // "rate 20 5", "loss isp2 10", ...

    static LabFacts read()
    {
        LabFacts f;
        f.dir = qEnvironmentVariable("NT_LAB_DIR");
        QFile hops(f.dir + QStringLiteral("/hops"));
        if (!f.dir.isEmpty() && hops.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : hops.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2) {
                    f.hopNodes << QString::fromUtf8(parts[0]);
                    f.hopAddresses << QString::fromUtf8(parts[1]);
                }
            }
        }
        QFile faults(f.dir + QStringLiteral("/faults"));
        if (!f.dir.isEmpty() && faults.open(QIODevice::ReadOnly))
            f.faults = QString::fromUtf8(faults.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return f;
    }
    // The arguments of the scenario's fault of this kind ("rate" gives {"20", "5"}).
    QStringList fault(const QString &kind) const
    {
        for (const QString &f : faults)
            if (f.startsWith(kind + u' '))
                return f.split(u' ').mid(1);
        return {};
    }
    QString address(const QString &node) const
    {
        return hopAddresses.value(hopNodes.indexOf(node));
    }
};

// Lost probes of 100 through a router that drops 10 % of the echo packets it forwards
// in each direction: Binomial(100, 0.19); below 1 or above 45 has a chance under 1e-9.
constexpr int kMinLost = 1;
constexpr int kMaxLost = 45;

struct LabLine : test::StageFixture {
    LabFacts lab = LabFacts::read();
    ProcessRunner processRunner;
    std::unique_ptr<Platform> linuxPlatform;
    std::unique_ptr<RunContext> real;

    void SetUp() override
    {
        if (lab.hopAddresses.size() != 4)
            GTEST_SKIP() << "not inside a lab instance (scripts/lab.sh run SCENARIO --in pc ...)";
        // The fixture's working folder with the lab deployment's provider values.
        const Settings deployed = Settings::fromDeployment(workDir, QString());
        settings.destination_ip = deployed.destination_ip;
        settings.ip_lookup_url = deployed.ip_lookup_url;
        settings.iperf_server = deployed.iperf_server;
        settings.iperf_server_bb = deployed.iperf_server_bb;
        // Each fault on its own; the queues' suites switch the latency series on.
        settings.latency_under_load = false;
        useTuning({});
    }

    void useTuning(const LinuxTuning &tuning)
    {
        linuxPlatform = makeLinuxPlatform(tuning);
        real = std::make_unique<RunContext>(
            RunContext{settings, ui, processRunner, *report, *linuxPlatform, state, stopping});
    }

    // The throughput stage with runs of this many seconds.
    void measureThroughput(int seconds)
    {
        LinuxTuning tuning;
        tuning.iperfSeconds = seconds;
        useTuning(tuning);
        throughputStage(*real);
    }

    QStringList status() const { return ui.callsOf({"statusAppend"}); }
    QString reportText() const { return QString::fromUtf8(reportBytes()); }
    std::string calls() const { return ui.calls().join("\n").toStdString(); }
};

// --- address echo down --------------------------------------------------------------

using EchoDown = LabLine;

TEST_F(EchoDown, LookupGivesItsFailureLineRecordAndStatusLine)
{
    lookupStage(*real);
    EXPECT_EQ(status(), QStringList{"statusAppend|Chyba pri vykonani žiadosti o IP addressu\n"});
    const QStringList inserted = ui.callsOf({"outputInsert"});
    ASSERT_EQ(inserted.size(), 1) << calls();
    const QString prefix =
        QStringLiteral("outputInsert|Chyba pri vykonani žiadosti o IP addressu: ");
    ASSERT_TRUE(inserted[0].startsWith(prefix) && inserted[0].endsWith(u'\n')) << calls();
    const QString description = inserted[0].mid(prefix.size()).chopped(1);
    // The servers host is up and refuses the port: a refusal, not a time-out.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(R"(^Failed to connect to 198\.18\.4\.10 port 443 after \d+ ms: )"
                                   R"(.*\(CURLE_COULDNT_CONNECT\)$)"))
                    .match(description)
                    .hasMatch())
        << description.toStdString();
    EXPECT_EQ(reportBytes(), expectedReport({records::lookupFailure(Failure{
                                 "TransportError", description, "public address lookup"})}));
}

// --- backbone iperf3 server down ------------------------------------------------------

using BackboneDown = LabLine;

TEST_F(BackboneDown, PublicRunsMeasureAndBackboneRunsGiveTheOptionalForms)
{
    measureThroughput(2);
    EXPECT_EQ(status(), (QStringList{"statusAppend|Úspešne vykonaný test: Iperfu UP\n",
                                     "statusAppend|Úspešne vykonaný test: Iperfu DOWN\n",
                                     "statusAppend|Nepovinný test: Iperf BB UP nevykonaný\n",
                                     "statusAppend|Nepovinný test: Iperf BB DOWN nevykonaný(\n"}))
        << calls();
    EXPECT_EQ(ui.callsOf({"progress"}), (QStringList{"progress|0.6", "progress|0.7"}));

    const QString refused =
        QStringLiteral("iperf3: error - unable to connect to server: Connection refused\n");
    const auto runs = linuxPlatform->iperfRuns(settings);
    const QString report = reportText();
    for (int row : {2, 3}) {
        const QString line = runs[row].command.line;
        const QString description =
            QStringLiteral("Command '%1' returned non-zero exit status 1.").arg(line);
        // Neither classified phrase is in a refusal: both full texts are queued.
        EXPECT_TRUE(ui.calls().contains(QStringLiteral("queue|Chyba pri spúšťaní iperfu ") +
                                        runs[row].label + QStringLiteral(": ") + description +
                                        u'\n'))
            << calls();
        EXPECT_TRUE(
            ui.calls().contains(QStringLiteral("queue|Chybový výstup: ") + refused + u'\n'));
        const QString record = records::throughputFailure(
            runs[row].label,
            exitFailure(line, 1, QStringLiteral("throughput run ") + runs[row].label), refused);
        EXPECT_TRUE(report.contains(QString::fromUtf8(encodeForReport(record))))
            << report.toStdString();
    }
    EXPECT_EQ(report.count(QStringLiteral("Úspešne vykonaný test: Iperfu ")), 2);
}

// --- mail server down ------------------------------------------------------------------

class RecordingMailUi : public MailUi {
public:
    QStringList calls;
    void beginAttempt() override { calls << "begin"; }
    Subscriber readSubscriber() override
    {
        calls << "read";
        return {QStringLiteral("42"), QStringLiteral("jana@example.sk"), QString(), QString()};
    }
    void sent() override { calls << "sent"; }
    void failed() override { calls << "failed"; }
};

using MailDown = LabLine;

TEST_F(MailDown, SendFailsWithItsRecordAndTheRetrySendsOnceTheServerIsBack)
{
    const Settings deployed = Settings::fromDeployment(workDir, QString());
    const QByteArray before("Celkový čas trvania testu: 0:04:01\r\n");
    writeFile(settings.cesta_k_vystupnemu_suboru, before);
    RecordingMailUi mailUi;
    const auto attempt = [&] {
        auto done =
            std::async(std::launch::async, [&] { odeslat_email(deployed, mailUi, nullptr); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    };
    attempt();
    EXPECT_EQ(mailUi.calls, (QStringList{"begin", "read", "failed"}));

    // The servers host is up and refuses the port.
    const QByteArray afterFailure = reportBytes();
    const QString url =
        QStringLiteral("smtps://%1:%2").arg(deployed.smtp_server).arg(deployed.smtp_port);
    const QRegularExpression described(
        QStringLiteral(R"(Chyba pri odosielaní mailu: (Failed to connect to .* \(curl error 7: )"
                       R"(CURLE_COULDNT_CONNECT\) while sending to %1)\r\n)")
            .arg(QRegularExpression::escape(url)));
    const QRegularExpressionMatch m = described.match(QString::fromUtf8(afterFailure));
    ASSERT_TRUE(m.hasMatch()) << afterFailure.toStdString();
    EXPECT_EQ(afterFailure, before + encodeForReport(records::mailFailure(
                                         Failure{"SmtpError", m.captured(1), "report e-mail"})));
    EXPECT_FALSE(afterFailure.contains(deployed.smtp_password.toUtf8()));

    // The server comes back; a fresh attempt sends the report as it now stands.
    QProcess service;
    service.start(QStringLiteral(NT_TEST_SOURCE_DIR "/scripts/lab.sh"),
                  {QStringLiteral("-n"), qEnvironmentVariable("NT_LAB_NAME"),
                   QStringLiteral("service"), QStringLiteral("start"), QStringLiteral("mail")});
    ASSERT_TRUE(service.waitForFinished(60000) && service.exitCode() == 0)
        << service.readAllStandardError().toStdString();
    mailUi.calls.clear();
    attempt();
    EXPECT_EQ(mailUi.calls, (QStringList{"begin", "read", "sent"}));
    EXPECT_EQ(reportBytes(), afterFailure);
    const QJsonArray parts = test::parseMail(readFile(
        lab.dir + QStringLiteral("/mail/1.eml")))[QStringLiteral("tree")][QStringLiteral("parts")]
                                 .toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(QByteArray::fromHex(parts[1][QStringLiteral("payload_hex")].toString().toLatin1()),
              afterFailure);
}

// --- trace and series -------------------------------------------------------------------

// The address list the extraction rule gives for a trace that names the destination
// twice in its heading and then each answering hop.
QStringList expectedAddresses(const LabFacts &lab, const QStringList &silent)
{
    QStringList list{lab.hopAddresses.last(), lab.hopAddresses.last()};
    for (int i = 0; i < lab.hopNodes.size(); ++i)
        if (!silent.contains(lab.hopNodes[i]))
            list << lab.hopAddresses[i];
    return list;
}

// {address, sent, received} of each ping record, in report order.
struct Series {
    QString address;
    int sent = 0, received = 0;
};
QList<Series> seriesOf(const QString &report)
{
    static const QRegularExpression summary(
        QStringLiteral(R"(^(\S+) +: xmt/rcv/%loss = (\d+)/(\d+)/\d+%)"),
        QRegularExpression::MultilineOption);
    QList<Series> out;
    for (auto it = summary.globalMatch(report); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(1), m.captured(2).toInt(), m.captured(3).toInt()});
    }
    return out;
}

using SilentHop = LabLine;

TEST_F(SilentHop, TheTraceShowsTheHopWithoutAddressAndNoSeriesGoesToIt)
{
    useTuning(LinuxTuning{/*pingCount*/ 3, /*pingIntervalMs*/ 20, /*pingTimeoutMs*/ 250,
                          /*pingBytes*/ 56, /*iperfSeconds*/ 1});
    traceStage(*real);
    const QStringList silent = lab.fault(QStringLiteral("silent"));
    ASSERT_EQ(silent, QStringList{"isp1"});
    QStringList want{"statusAppend|Vykonaný test: Tracert\n"};
    for (const QString &a : expectedAddresses(lab, silent))
        want << QStringLiteral("statusAppend|Vykonaný test: Ping na IP adresu ") + a + u'\n';
    EXPECT_EQ(status(), want) << calls();
    EXPECT_EQ(ui.callsOf({"progress"}),
              (QStringList{"progress|0.2", "progress|0.3", "progress|0.5"}));
    const QString report = reportText();
    EXPECT_TRUE(report.contains(QStringLiteral("\r\n 2  * * *\r\n"))) << report.toStdString();
    EXPECT_FALSE(report.contains(lab.address(QStringLiteral("isp1")))) << report.toStdString();
}

using LossyLine = LabLine;

// Every probe of 100 counts, sent 50 a second (the loss is per packet, whatever the pace).
TEST_F(LossyLine, SeriesBeyondTheLossyRouterLoseAndTheOthersLoseNothing)
{
    useTuning(LinuxTuning{/*pingCount*/ 100, /*pingIntervalMs*/ 20, /*pingTimeoutMs*/ 250,
                          /*pingBytes*/ 1000, /*iperfSeconds*/ 1});
    traceStage(*real);
    const QStringList loss = lab.fault(QStringLiteral("loss"));
    ASSERT_EQ(loss.size(), 2);
    const QStringList beyond = lab.hopNodes.mid(lab.hopNodes.indexOf(loss[0]) + 1);
    const QList<Series> series = seriesOf(reportText());
    QStringList pinged;
    for (const Series &s : series) {
        pinged << s.address;
        const QString node = lab.hopNodes.value(lab.hopAddresses.indexOf(s.address));
        const int lost = s.sent - s.received;
        EXPECT_EQ(s.sent, 100);
        if (beyond.contains(node))
            EXPECT_TRUE(lost >= kMinLost && lost <= kMaxLost)
                << s.address.toStdString() << " lost " << lost;
        else
            EXPECT_EQ(lost, 0) << s.address.toStdString() << " (" << node.toStdString() << ")";
        std::printf("measured: %s (%s) lost %d of %d\n", qPrintable(s.address), qPrintable(node),
                    lost, s.sent);
    }
    EXPECT_EQ(pinged, expectedAddresses(lab, {}));
}

// --- shaped access link ---------------------------------------------------------------------

// {label: delivered Mbit/s}: the receiver's sum of each successful iperf3 run.
QMap<QString, double> ratesOf(const QString &report)
{
    static const QRegularExpression run(
        QStringLiteral("Úspešne vykonaný test: Iperfu ([A-Z ]+)\r\n"));
    static const QRegularExpression sum(QStringLiteral(
        R"(\[SUM\] +[0-9.]+-[0-9.]+ +sec +[0-9.]+ \w?Bytes +([0-9.]+) (\w?)bits/sec +receiver)"));
    QMap<QString, double> out;
    const QStringList groups = report.split(QString(63, u'='));
    for (const QString &g : groups) {
        const auto label = run.match(g);
        const auto rate = sum.match(g);
        if (label.hasMatch() && rate.hasMatch()) {
            const QString unit = rate.captured(2);
            const double scale = unit == "G" ? 1e3 : unit == "K" ? 1e-3 : unit.isEmpty() ? 1e-6 : 1;
            out[label.captured(1)] = rate.captured(1).toDouble() * scale;
        }
    }
    return out;
}

using ShapedLine = LabLine;

TEST_F(ShapedLine, EachRunDeliversItsShapedRate)
{
    measureThroughput(5);
    const QStringList rate = lab.fault(QStringLiteral("rate"));
    ASSERT_EQ(rate.size(), 2);
    const double down = rate[0].toDouble(), up = rate[1].toDouble();
    const QMap<QString, double> got = ratesOf(reportText());
    const QMap<QString, double> want{{"UP", up}, {"DOWN", down}, {"BB UP", up}, {"BB DOWN", down}};
    for (auto it = want.begin(); it != want.end(); ++it) {
        ASSERT_TRUE(got.contains(it.key())) << it.key().toStdString() << "\n"
                                            << reportText().toStdString();
        EXPECT_NEAR(got[it.key()], it.value(), 0.15 * it.value()) << it.key().toStdString();
        std::printf("measured: %s %.2f Mbit/s against %.0f\n", qPrintable(it.key()), got[it.key()],
                    it.value());
    }
}

// --- queues under load ---------------------------------------------------------------------

// The bucket lab/scenarios.sh gives a shaped queue: two full-size frames.
constexpr double kQueueBucketBytes = 3028;

// The latency each run added, from its status line "Iperf UP: odozva pri zaťažení +N ms".
QMap<QString, int> addedLatencies(const QStringList &status)
{
    static const QRegularExpression line(
        QStringLiteral(R"(^statusAppend\|Iperf (.+): odozva pri zaťažení ([+-]\d+) ms\n$)"));
    QMap<QString, int> out;
    for (const QString &s : status)
        if (const auto m = line.match(s); m.hasMatch())
            out[m.captured(1)] = m.captured(2).toInt();
    return out;
}

struct QueueLine : LabLine {
    // The throughput stage with the latency series, shortened: runs of 8 s, an idle
    // series of 10 echoes, a loaded one of 24 from second 2 (ending by second 8).
    void measureLatency()
    {
        settings.latency_under_load = true;
        LinuxTuning tuning;
        tuning.iperfSeconds = 8;
        tuning.latency = LatencyShape{10, 24, 200, 1000, 2000};
        useTuning(tuning);
        throughputStage(*real);
    }

    // What a full queue adds in each direction: its length plus the bucket's time.
    QMap<QString, double> predictedMs() const
    {
        const QStringList rate = lab.fault(QStringLiteral("rate"));
        EXPECT_EQ(rate.size(), 3) << "a scenario with a queue length";
        const double queueMs = rate.value(2).toDouble();
        const auto at = [&](const QString &mbit) {
            return queueMs + kQueueBucketBytes * 8 / (mbit.toDouble() * 1e6) * 1000;
        };
        return {{"UP", at(rate.value(1))},
                {"DOWN", at(rate.value(0))},
                {"BB UP", at(rate.value(1))},
                {"BB DOWN", at(rate.value(0))}};
    }

    // Every run's added latency, printed beside what the queue predicts; a full queue
    // is the most a run can add (and a little scheduling on this machine).
    QMap<QString, int> measuredAgainstQueue()
    {
        const QMap<QString, int> added = addedLatencies(status());
        const QMap<QString, double> predicted = predictedMs();
        const QMap<QString, double> rates = ratesOf(reportText());
        for (auto it = predicted.begin(); it != predicted.end(); ++it) {
            EXPECT_TRUE(added.contains(it.key())) << it.key().toStdString() << "\n" << calls();
            EXPECT_LE(added.value(it.key()), it.value() + 20) << it.key().toStdString();
            std::printf("measured: %s added %+d ms, the queue predicts %.1f ms; %.2f Mbit/s\n",
                        qPrintable(it.key()), added.value(it.key()), it.value(),
                        rates.value(it.key()));
        }
        return added;
    }
};

using Bufferbloat = QueueLine;

// 400 ms of queue: an upload fills it, and every packet waits behind it.
TEST_F(Bufferbloat, AnUploadAddsMoreThan200Ms)
{
    measureLatency();
    const QMap<QString, int> added = measuredAgainstQueue();
    for (const QString &label : {QStringLiteral("UP"), QStringLiteral("BB UP")})
        EXPECT_GT(added.value(label), 200) << label.toStdString();
}

using SoundQueue = QueueLine;

// 5 ms of queue: a loaded line stays responsive both ways.
TEST_F(SoundQueue, NeitherDirectionAddsAsMuchAs30Ms)
{
    measureLatency();
    const QMap<QString, int> added = measuredAgainstQueue();
    for (auto it = added.begin(); it != added.end(); ++it)
        EXPECT_LT(it.value(), 30) << it.key().toStdString();
}

} // namespace
} // namespace nt
