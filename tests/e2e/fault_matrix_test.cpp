// The whole program in one process, window included, with the real process runner
// and the Linux programs, against loopback stand-ins that fail in one way per row.

#include "../app/ui/window_support.h"
#include "e2e_support.h"
#include "support/temp_folder.h"

#include "app/settings.h"
#include "app/ui/app_window.h"
#include "app/ui/theme.h"
#include "delivery/send_attempt.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "run/run_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

using nt::test::EchoServer;
using nt::test::IperfServer;
using nt::test::SmtpStandIn;
using nt::test::StandIn;

namespace {

enum class Folder { Normal, ReportIsFolder, ReadOnly };
enum class Close { None, DuringLookup, DuringTrace, DuringIperf, DuringSend };
enum class Send { None, Once, RetryAccepted };

struct Row {
    const char *name;
    const char *lookup; // stand-in mode, or "" for nothing listening
    bool iperfMain;
    bool iperfBb;
    const char *smtp; // stand-in mode, or "" for nothing listening
    Folder folder;
    Close close;
    Send send;
    int iperfSeconds;
    int pingCount;
};

const Row kRows[] = {
    {"every_stand_in_down", "", false, false, "", Folder::Normal, Close::None, Send::Once, 1, 3},
    {"backbone_iperf_down", "ok", true, false, "ok", Folder::Normal, Close::None, Send::Once, 1, 3},
    {"lookup_answers_503", "status503", false, false, "", Folder::Normal, Close::None, Send::None,
     1, 3},
    {"login_refused_then_accepted", "ok", false, false, "refuse-login", Folder::Normal, Close::None,
     Send::RetryAccepted, 1, 3},
    {"report_path_is_a_folder", "ok", false, false, "ok", Folder::ReportIsFolder, Close::None,
     Send::Once, 1, 3},
    {"working_folder_read_only", "ok", false, false, "ok", Folder::ReadOnly, Close::None,
     Send::Once, 1, 3},
    // Long ping series, so that the close is known to cut one short.
    // A lookup that never gets its answer.
    {"closed_during_lookup", "hang", false, false, "", Folder::Normal, Close::DuringLookup,
     Send::None, 1, 3},
    {"closed_during_trace", "", false, false, "", Folder::Normal, Close::DuringTrace, Send::None, 1,
     20},
    // A long iperf3 run, so that the close is known to cut it short.
    {"closed_during_iperf", "", true, true, "", Folder::Normal, Close::DuringIperf, Send::None, 10,
     3},
    {"closed_during_send", "", false, false, "mute", Folder::Normal, Close::DuringSend, Send::Once,
     1, 3},
    // A server that would take the report without a login.
    {"mail_server_offers_no_login", "", false, false, "no-auth", Folder::Normal, Close::None,
     Send::Once, 1, 3},
};

const QString kEmail = QStringLiteral("tester@example.sk");
const QString kEmailTo = QStringLiteral("support@localhost");

// Root ignores file permissions. Taking the override capabilities out of this
// thread's effective set makes them count again, for every thread started from
// here on (the worker and the e-mail threads); they come back at the end.
class PermissionsCount {
public:
    PermissionsCount()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~PermissionsCount()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

// Gives a folder back its write permission when the row ends.
struct WritableAgain {
    QString path;
    ~WritableAgain() { ::chmod(QFile::encodeName(path).constData(), 0700); }
};

QStringList groupKinds(const QJsonObject &parsed, bool *complete = nullptr)
{
    QStringList kinds;
    const QJsonArray runs = parsed.value(QStringLiteral("runs")).toArray();
    for (const QJsonValue &run : runs) {
        for (const QJsonValue &g : run.toObject().value(QStringLiteral("groups")).toArray())
            kinds << g.toObject().value(QStringLiteral("kind")).toString();
        if (complete)
            *complete = run.toObject().value(QStringLiteral("complete")).toBool();
    }
    return kinds;
}

QJsonObject parseReport(const QString &path)
{
    return QJsonDocument::fromJson(nt::test::reportGroupsJson(path)).object();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool hasChild(const QList<qint64> &standIns, const QString &name, const QString &argument = {})
{
    for (const auto &c : nt::test::descendants(standIns))
        if (c.name == name && (argument.isEmpty() || c.command.contains(argument)))
            return true;
    return false;
}

// An established connection to a server on this loopback port.
bool connectedTo(int port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted =
        QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() > 3 && fields[2].endsWith(wanted) && fields[3] == "01")
            return true;
    }
    return false;
}

QString leftoversText(const QList<nt::test::ChildProcess> &left)
{
    QStringList lines;
    for (const auto &c : left)
        lines << QStringLiteral("%1 %2").arg(c.pid).arg(c.command);
    return lines.join(QLatin1Char('\n'));
}

// Closes the window as the user would; what went wrong, or nothing when the process
// could end within two seconds and no child program is left running.
QString closeAndCheck(nt::ui::App &app, const QList<qint64> &standIns)
{
    QElapsedTimer took;
    took.start();
    app.close();
    const qint64 ms = took.elapsed();
    qInfo("the close took %lld ms", static_cast<long long>(ms));
    if (ms >= 2000)
        return QStringLiteral("the close took %1 ms").arg(ms);
    return leftoversText(nt::test::descendants(standIns));
}

} // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The offscreen platform warns about every window size hint; nothing to see.
        s_previousHandler = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (!message.contains(QLatin1String("propagateSizeHints")))
                    s_previousHandler(type, context, message);
            });
        nt::ui::applyTheme(*qApp);
        QVERIFY(!nt::test::standInCerts().isEmpty());
    }

    void faultMatrix_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRows)); ++i)
            QTest::newRow(kRows[i].name) << i;
    }

    void faultMatrix();

private:
    static inline QtMessageHandler s_previousHandler = nullptr;
};

void FaultMatrixTest::faultMatrix()
{
    QFETCH(int, row);
    const Row &r = kRows[row];

    nt::test::TempFolder work;
    WritableAgain writable{work.path()};
    if (r.folder == Folder::ReportIsFolder)
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("TEST_OUTPUT.txt")));

    // Stand-ins for this row only.
    QList<qint64> standInPids;
    auto need = [&](auto s) {
        if (s && s->ok())
            standInPids << s->pid();
        return s;
    };
    auto echo =
        need(*r.lookup ? std::make_unique<EchoServer>(QString::fromLatin1(r.lookup)) : nullptr);
    const int iperfPort = nt::test::freeLoopbackPort();
    auto iperfMain =
        need(r.iperfMain ? std::make_unique<IperfServer>(QStringLiteral("127.0.0.1"), iperfPort)
                         : nullptr);
    auto iperfBb =
        need(r.iperfBb ? std::make_unique<IperfServer>(QStringLiteral("127.0.0.2"), iperfPort)
                       : nullptr);
    auto smtp =
        need(*r.smtp ? std::make_unique<SmtpStandIn>(QString::fromLatin1(r.smtp)) : nullptr);
    const StandIn *all[] = {echo.get(), iperfMain.get(), iperfBb.get(), smtp.get()};
    for (const StandIn *s : all)
        QVERIFY2(!s || s->ok(), qPrintable(s ? s->error() : QString()));

    // Every address points at this machine, whatever the deployment says.
    nt::Settings s = nt::Settings::fromDeployment(work.path(), QStringLiteral(NT_TEST_BINARY_DIR));
    s.destination_ip = QStringLiteral("127.0.0.1");
    s.ip_lookup_url = QStringLiteral("https://localhost:%1/json")
                          .arg(echo ? echo->port() : nt::test::freeLoopbackPort());
    s.iperf_server = QStringLiteral("127.0.0.1");
    s.iperf_server_bb = QStringLiteral("127.0.0.2");
    s.smtp_server = QStringLiteral("localhost");
    s.smtp_port = smtp ? smtp->port() : nt::test::freeLoopbackPort();
    s.smtp_user = QString::fromLatin1(SmtpStandIn::kUser);
    s.smtp_password = QString::fromLatin1(SmtpStandIn::kPassword);
    s.email_from = QStringLiteral("network-test@localhost");
    s.email_to = kEmailTo;
    s.ca_bundle = nt::test::standInCerts() + QStringLiteral("/ca.pem");
    // The faults here are the stand-ins'; the latency series beside the shortened runs
    // have tests of their own, and e2e_window runs them in the sandbox program.
    s.latency_under_load = false;
    // Nor is the wireless link one of them: the groups below are those of a run without it.
    s.wireless = false;
    // The summary judges whatever the run measured; its own tests cover it.
    s.subscriber_summary = false;

    nt::LinuxTuning tuning;
    tuning.pingCount = r.pingCount;
    tuning.iperfSeconds = r.iperfSeconds;
    tuning.iperfPort = iperfPort;
    nt::ui::RunServices services{
        [] { return std::unique_ptr<nt::CommandRunner>(std::make_unique<nt::ProcessRunner>()); },
        [tuning] { return nt::makeLinuxPlatform(tuning); },
        [](nt::RunContext &ctx) { nt::runTest(ctx); },
    };

    std::unique_ptr<PermissionsCount> permissions;
    if (r.folder == Folder::ReadOnly) {
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0555) == 0);
        permissions = std::make_unique<PermissionsCount>();
        QFile probe(work.file(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("this process can write into a read-only folder");
        }
    }

    nt::ui::App app(s, services);
    app.show();
    QTest::keyClicks(app.email, kEmail);
    QTest::mouseClick(app.button, Qt::LeftButton);
    QVERIFY(app.runStarted());

    if (r.close == Close::DuringLookup || r.close == Close::DuringTrace ||
        r.close == Close::DuringIperf) {
        QString reached; // the last group the report holds by then
        if (r.close == Close::DuringLookup) {
            QTRY_VERIFY_WITH_TIMEOUT(connectedTo(echo->port()), 60000);
            reached = QStringLiteral("header");
        } else if (r.close == Close::DuringTrace) {
            QTRY_VERIFY_WITH_TIMEOUT(hasChild(standInPids, QStringLiteral("fping")), 60000);
            reached = QStringLiteral("trace");
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(
                hasChild(standInPids, QStringLiteral("iperf3"), QStringLiteral(" -c ")), 60000);
            reached = QStringLiteral("throughput_start");
        }
        const QString closeFault = closeAndCheck(app, standInPids);
        QVERIFY2(closeFault.isEmpty(), qPrintable(closeFault));
        bool complete = true;
        const QJsonObject parsed = parseReport(s.cesta_k_vystupnemu_suboru);
        QVERIFY2(!parsed.contains(QStringLiteral("error")),
                 QJsonDocument(parsed).toJson().constData());
        const QStringList kinds = groupKinds(parsed, &complete);
        QVERIFY2(!complete, qPrintable(kinds.join(QLatin1Char(' '))));
        QVERIFY2(kinds.contains(reached), qPrintable(kinds.join(QLatin1Char(' '))));
        return;
    }

    QTRY_VERIFY_WITH_TIMEOUT(app.checkbox_1 != nullptr, 180000);
    nt::test::saveScreenshot(app, QStringLiteral("fault-%1-finished").arg(r.name));
    QCOMPARE(app.logo_stav->text(), QStringLiteral("Test bol dokončený"));
    QCOMPARE(app.posuvnik->value(), app.posuvnik->maximum());
    QCOMPARE(app.button_odoslat->text(), QStringLiteral("ukoncit"));

    // Status box: one line per test, the finish last.
    const QString status = app.stav->toPlainText();
    QStringList lines;
    lines << (*r.lookup && QLatin1String(r.lookup) == QLatin1String("ok")
                  ? QStringLiteral("IP addressa: 127.0.0.1\n")
                  : QStringLiteral("Chyba pri vykonani žiadosti o IP addressu\n"));
    lines << (r.iperfMain ? QStringLiteral("Úspešne vykonaný test: Iperfu UP\n"
                                           "Úspešne vykonaný test: Iperfu DOWN\n")
                          : QStringLiteral("Test Iperf UP zlyhal\nTest Iperf DOWN zlyhal\n"));
    lines << (r.iperfBb ? QStringLiteral("Úspešne vykonaný test: Iperfu BB UP\n"
                                         "Úspešne vykonaný test: Iperfu BB DOWN\n")
                        : QStringLiteral("Nepovinný test: Iperf BB UP nevykonaný\n"
                                         "Nepovinný test: Iperf BB DOWN nevykonaný(\n"));
    for (const QString &line : lines)
        QVERIFY2(status.contains(line), qPrintable(status));
    const QString finish =
        r.folder == Folder::Normal
            ? QStringLiteral("TEST ukonceny\n\nVýsledky z testov boli uložené.\n")
            : QStringLiteral("TEST ukonceny\n\nVýsledky z testov sa nepodarilo uložiť celé do "
                             "súboru:\n") +
                  s.cesta_k_vystupnemu_suboru + QLatin1Char('\n');
    QVERIFY2(status.endsWith(finish), qPrintable(status));
    if (QLatin1String(r.lookup) != QLatin1String("ok")) {
        // The output box keeps the client's description, under the run-start lines.
        const QString output = app.output->toPlainText();
        const qsizetype at =
            output.indexOf(QStringLiteral("\nChyba pri vykonani žiadosti o IP addressu: "));
        QVERIFY2(at > 0, qPrintable(output.left(2000)));
        if (QLatin1String(r.lookup) == QLatin1String("status503"))
            QVERIFY2(output.mid(at)
                         .section(QLatin1Char('\n'), 1, 1)
                         .contains(QStringLiteral("503 Server Error: Service Unavailable")),
                     qPrintable(output.mid(at, 300)));
    }

    // Report: one whole run whose failure records stand where their steps failed.
    if (r.folder == Folder::Normal) {
        bool complete = false;
        const QJsonObject parsed = parseReport(s.cesta_k_vystupnemu_suboru);
        QVERIFY2(!parsed.contains(QStringLiteral("error")),
                 QJsonDocument(parsed).toJson().constData());
        QStringList kinds = groupKinds(parsed, &complete);
        QVERIFY(complete);
        const QString lookupKind = QLatin1String(r.lookup) == QLatin1String("ok")
                                       ? QStringLiteral("lookup")
                                       : QStringLiteral("lookup_failure");
        QStringList expected{QStringLiteral("header"), lookupKind};
        for (int i = 0; i < 5; ++i)
            expected << QStringLiteral("command");
        expected << QStringLiteral("trace");
        QVERIFY2(kinds.mid(0, expected.size()) == expected, qPrintable(kinds.join(' ')));
        while (kinds.size() > expected.size() && kinds[expected.size()] == QLatin1String("ping"))
            kinds.removeAt(expected.size());
        const QString main =
            r.iperfMain ? QStringLiteral("throughput") : QStringLiteral("throughput_failure");
        const QString bb =
            r.iperfBb ? QStringLiteral("throughput") : QStringLiteral("throughput_failure");
        expected << QStringLiteral("throughput_start") << main << main << bb << bb
                 << QStringLiteral("closing") << QStringLiteral("total");
        QVERIFY2(kinds == expected, qPrintable(kinds.join(' ')));
    } else {
        QVERIFY(!QFileInfo(s.cesta_k_vystupnemu_suboru).isFile());
    }

    if (r.send == Send::None) {
        QVERIFY(!readAll(s.cesta_k_vystupnemu_suboru).contains(SmtpStandIn::kPassword));
        return;
    }

    QTest::mouseClick(app.checkbox_1, Qt::LeftButton);
    QCOMPARE(app.button_odoslat->text(), QStringLiteral("odoslat a ukoncit"));
    QTest::mouseClick(app.button_odoslat, Qt::LeftButton);

    if (r.close == Close::DuringSend) {
        QTRY_COMPARE_WITH_TIMEOUT(app.logo_stav->text(), QStringLiteral("Email sa odosiela"),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(smtp->port()), 10000);
        const QString closeFault = closeAndCheck(app, standInPids);
        QVERIFY2(closeFault.isEmpty(), qPrintable(closeFault));
        // The stopped attempt records nothing: the report ends with the whole run.
        bool complete = false;
        const QStringList kinds = groupKinds(parseReport(s.cesta_k_vystupnemu_suboru), &complete);
        QVERIFY(complete);
        QCOMPARE(kinds.last(), QStringLiteral("total"));
        return;
    }

    const bool sendable =
        QLatin1String(r.smtp) == QLatin1String("ok") && r.folder == Folder::Normal;
    if (sendable) {
        QTRY_VERIFY_WITH_TIMEOUT(
            app.logo_stav->text().startsWith(QStringLiteral("E-mail bol úspešne odoslaný.")),
            60000);
        QCOMPARE(smtp->storedCount(), 1);
        QCOMPARE(nt::test::attachmentOf(smtp->stored(1)), readAll(s.cesta_k_vystupnemu_suboru));
        nt::test::saveScreenshot(app, QStringLiteral("fault-%1-sent").arg(r.name));
        return;
    }

    // A failed attempt: the failure text, the red close button and a retry.
    QTRY_COMPARE_WITH_TIMEOUT(app.logo_stav->text(), nt::mailFailureText(kEmailTo), 60000);
    QVERIFY(app.button_zavriet && app.button_zavriet->isVisible());
    QVERIFY(app.button_znova && app.button_znova->isVisible());
    QCOMPARE(app.button_znova->text(), QStringLiteral("Znova odoslať"));
    // Side by side, each caption whole: the panel grows to hold both buttons.
    const auto inPanel = [&](QWidget *w) {
        return QRect(w->mapTo(app.slider_progressbar, QPoint(0, 0)), w->size());
    };
    QTRY_VERIFY(!inPanel(app.button_znova).intersects(inPanel(app.button_zavriet)));
    QVERIFY(app.slider_progressbar->rect().contains(inPanel(app.button_znova)));
    QVERIFY(app.slider_progressbar->rect().contains(inPanel(app.button_zavriet)));
    nt::test::saveScreenshot(app, QStringLiteral("fault-%1-send-failed").arg(r.name));
    if (smtp)
        QCOMPARE(smtp->storedCount(), 0);
    if (r.folder == Folder::Normal) {
        const QStringList kinds = groupKinds(parseReport(s.cesta_k_vystupnemu_suboru));
        QCOMPARE(kinds.last(), QStringLiteral("mail_failure"));
    }
    QVERIFY(!readAll(s.cesta_k_vystupnemu_suboru).contains(SmtpStandIn::kPassword));
    if (QLatin1String(r.smtp) == QLatin1String("no-auth"))
        QVERIFY(QString::fromUtf8(readAll(s.cesta_k_vystupnemu_suboru))
                    .contains(QStringLiteral("Chyba pri odosielaní mailu: No login: the server "
                                             "offers no AUTH PLAIN or LOGIN")));

    if (r.send == Send::RetryAccepted) {
        // The server comes back on the same port and takes the login now.
        const int port = smtp->port();
        standInPids.removeAll(smtp->pid());
        smtp.reset();
        smtp = need(
            std::make_unique<SmtpStandIn>(QStringLiteral("ok"), QStringLiteral("server"), port));
        QVERIFY2(smtp->ok(), qPrintable(smtp->error()));
        QTest::mouseClick(app.button_znova, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            app.logo_stav->text().startsWith(QStringLiteral("E-mail bol úspešne odoslaný.")),
            60000);
        QCOMPARE(smtp->storedCount(), 1);
        const QByteArray attached = nt::test::attachmentOf(smtp->stored(1));
        QCOMPARE(attached, readAll(s.cesta_k_vystupnemu_suboru));
        QVERIFY(attached.endsWith(QByteArray(63, '=') + "\r\n" + QByteArray(63, '=') + "\r\n"));
        QVERIFY(attached.contains("Chyba pri odosielaní mailu: "));
    }
}

QTEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
