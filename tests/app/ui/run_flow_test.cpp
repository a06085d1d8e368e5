/*
 * Drives the window through a whole run: a refused start, the running screen, the end panel, the
 * summary and the mail attempts. A test supplies the run's stages as a function in RunServices,
 * which runs on a thread of its own while the test reads the widgets and TEST_OUTPUT.txt on the
 * GUI thread. Results cross between the two through atomics or the window's queue, so many checks
 * wait with the QTRY macros, which serve events meanwhile. Tests of the mail part must reach the
 * end panel first, since its widgets come with the end of the run.
 */
#include "window_support.h"

#include "app/ui/grid.h"
#include "app/ui/scaling.h"
#include "app/ui/theme.h"
#include "delivery/send_attempt.h"
#include "probes/platform.h"
#include "probes/process_runner.h"
#include "reader/judge/verdicts.h"
#include "run/records.h"
#include "run/report_file.h"
#include "run/run_driver.h"
#include "run/run_ui.h"

#include "support/scripted_runner.h"
#include "support/summary_runs.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using nt::ui::App;
using nt::ui::Grid;

namespace {

// Run services whose stage sequence is given by the test; the runner starts nothing.
nt::ui::RunServices servicesWith(std::function<void(nt::RunContext &)> body)
{
    nt::ui::RunServices s;
    s.makeRunner = [] {
        return std::unique_ptr<nt::CommandRunner>(std::make_unique<nt::test::ScriptedRunner>());
    };
    s.makePlatform = [] { return nt::makeLinuxPlatform(); };
    // The body runs on the run's thread. What it captures by reference must be declared before the
    // App in a test, so that it is destroyed after the window, and must be atomic if the test
    // reads it while the run goes on.
    s.runTest = std::move(body);
    return s;
}

// Settings whose mail server is a closed loopback port: every send fails at once.
nt::Settings closedMailSettings(const QString &work)
{
    nt::Settings s = nt::test::windowSettings(work);
    // A literal address needs no name lookup, so the failure does not depend on the machine's DNS.
    s.smtp_server = QStringLiteral("127.0.0.1");
    s.smtp_port = 9; // discard port: nothing listens here
    return s;
}

// A run that only opens and finishes: the end panel comes at once.
void openAndFinish(nt::RunContext &ctx)
{
    nt::openRun(ctx);
    nt::finishRun(ctx);
}

// Starts the run and waits for the end panel; false if it did not come.
bool reachEndPanel(App &app)
{
    app.show();
    app.email->setText(QStringLiteral("jan@example.sk"));
    app.button_event();
    // The frame pointer turns non-null when the end panel is built. The wait serves events,
    // without which the window could not take up the end of the run.
    return QTest::qWaitFor([&] { return app.slider_progressbar_frame != nullptr; }, 5000);
}

// A run whose every step succeeded, written as the stages would write it.
void measuredRun(nt::RunContext &ctx)
{
    nt::openRun(ctx);
    // 94.1 and 9.61 are the measured download and upload rates; the summary test expects them as
    // 94,1 and 9,6, so the second is rounded to one decimal.
    const QStringList groups = nt::test::runGroups(QStringLiteral("94.1"), QStringLiteral("9.61"));
    for (qsizetype k = 1; k < groups.size(); ++k) // the header is openRun's
        ctx.report.append(groups[k]);
    nt::finishRun(ctx);
}

// Where a widget stands in the window.
QRect inWindow(QWidget *w, QWidget *window)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Counts the failed sends by the line each of them leaves in the report. The count is over bytes
// and the phrase holds a non-ASCII letter, so it relies on the report being written as UTF-8. A
// report that cannot be opened gives 0, the same as a report without failures.
int mailFailureRecords(const QString &work)
{
    QFile f(work + QStringLiteral("/TEST_OUTPUT.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count("Chyba pri odosielaní mailu: ");
}

} // namespace

class RunFlowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { nt::ui::applyTheme(*qApp); }

    // Fills the form so that two checks would fail at once and shows that the e-mail check answers
    // first, the ID check once the e-mail is there. Then it corrects the form and shows that a
    // good press starts one run.
    void refusedStartChangesOnlyTheStatusBox()
    {
        QTemporaryDir work;
        std::atomic<int> runs{0};
        App app(nt::test::windowSettings(work.path()),
                servicesWith([&](nt::RunContext &) { ++runs; }));
        app.show();
        // Help is opened first, so that a refusal that closed it or enabled its button again would
        // show below.
        QTest::mouseClick(app.help, Qt::LeftButton);
        app.ID->setText(QStringLiteral("12a"));
        app.meno->setText(QStringLiteral("Ján"));

        for (int press = 0; press < 2; ++press) {
            QTest::mouseClick(app.button, Qt::LeftButton);
            QCOMPARE(app.stav->toPlainText(),
                     QStringLiteral("!!!Pole EMAIL nie je vyplnené!!!\n\n\n"
                                    "Bez vyplnenia tochto pola aplikáciu nie je možné spustiť"));
            QCOMPARE(nt::test::fontPx(app.stav), 18);
            QVERIFY(app.stav->styleSheet().contains(QStringLiteral("#de752a")));
        }
        app.email->setText(QStringLiteral("jan@example.sk"));
        QTest::mouseClick(app.button, Qt::LeftButton);
        QVERIFY(app.stav->toPlainText().startsWith(
            QStringLiteral("!!!ID obsahuje neplatný znak alebo medzeru!!!")));

        // Nothing else moved: entries, buttons, heading and help box as they were.
        QCOMPARE(app.ID->text(), QStringLiteral("12a"));
        QCOMPARE(app.meno->text(), QStringLiteral("Ján"));
        QVERIFY(app.button->isVisible() && app.button->isEnabled());
        QVERIFY(app.help->isVisible() && !app.help->isEnabled());
        QVERIFY(app.help_output->isVisible());
        QCOMPARE(app.logo_stav->text(), QStringLiteral("Čaká sa na vyplnenie polí ID a email"));
        QVERIFY(!app.output && !app.runStarted());
        QCOMPARE(runs.load(), 0);
        nt::test::saveScreenshot(app, QStringLiteral("refused"));

        // A passing press starts exactly one run and hides the form in the same call.
        app.ID->setText(QStringLiteral("12"));
        app.meno->setText(QStringLiteral("Jan Novak"));
        QTest::mouseClick(app.button, Qt::LeftButton);
        QVERIFY(app.runStarted());
        QVERIFY(!app.button->isVisible());
        QTest::mouseClick(app.button, Qt::LeftButton);
        app.button_event(); // even a direct second call must not start another run
        QTRY_COMPARE(runs.load(), 1);
    }

    // Goes through the clipboard and the key sequences because that is how a long text reaches an
    // entry in use, where QLineEdit cuts it at its maximum length.
    void pastedTextOfAnyLengthReachesTheCheckWhole()
    {
        QTemporaryDir work;
        std::atomic<qsizetype> idSeenByRun{-1};
        App app(nt::test::windowSettings(work.path()), servicesWith([&](nt::RunContext &ctx) {
                    idSeenByRun = ctx.ui.readSubscriber().id.size();
                }));
        app.show();
        const auto paste = [](QLineEdit *entry, const QString &text) {
            QGuiApplication::clipboard()->setText(text);
            entry->setFocus();
            // Select all first, so that the paste replaces what the entry holds instead of adding
            // to it; the ID entry is pasted into again below while it is still filled.
            QTest::keySequence(entry, QKeySequence::SelectAll);
            QTest::keySequence(entry, QKeySequence::Paste);
        };
        // Every entry keeps a pasted text far beyond QLineEdit's 32,767 default.
        const QString longText(100000, QLatin1Char('7'));
        for (QLineEdit *entry : {app.ID, app.email, app.meno, app.cislo}) {
            paste(entry, longText);
            QVERIFY2(entry->text() == longText, qPrintable(entry->objectName()));
            entry->clear();
        }

        // The letter at the very end of an over-long ID is still seen by the check.
        const QString digits(40000, QLatin1Char('1'));
        paste(app.email, QStringLiteral("jan@example.sk"));
        paste(app.ID, digits + QLatin1Char('a'));
        // With the default limit of 32,767 the entry would hold digits alone: the letter at
        // position 40,001 would be cut off and the wrong ID would pass.
        QCOMPARE(app.ID->text().size(), 40001);
        QTest::mouseClick(app.button, Qt::LeftButton);
        QCOMPARE(app.stav->toPlainText(),
                 QStringLiteral("!!!ID obsahuje neplatný znak alebo medzeru!!!\n\n\n"
                                "ID môže obsahovať len čísla"));
        QVERIFY(!app.runStarted());

        // A long valid ID passes and the run reads it whole.
        paste(app.ID, digits);
        QTest::mouseClick(app.button, Qt::LeftButton);
        QVERIFY(app.runStarted());
        QTRY_COMPARE(idSeenByRun.load(), qsizetype(40000));
    }

    // Holds a run open between its last stage and its end, so that the running screen can be
    // checked at rest, then lets it finish and checks what the window puts in its place.
    void runningAndFinishedScreens()
    {
        QTemporaryDir work;
        // Filled by a slot on the GUI thread, so it needs no lock; the two flags below are shared
        // with the run's thread.
        std::vector<int> progress;
        std::atomic<bool> stagesDone{false};
        std::atomic<bool> release{false};
        App app(nt::test::windowSettings(work.path()), servicesWith([&](nt::RunContext &ctx) {
                    nt::openRun(ctx);
                    for (int i = 0; i < 3; ++i)
                        ctx.ui.queue(QStringLiteral("queued %1\n").arg(i));
                    ctx.ui.setProgress(0.5);
                    stagesDone = true;
                    // The run waits here until the test sets release, so the end panel cannot come
                    // while the running screen is being checked.
                    while (!release)
                        QThread::msleep(5);
                    nt::finishRun(ctx);
                }));
        app.show();
        app.email->setText(QStringLiteral("jan@example.sk"));
        QTest::mouseClick(app.button, Qt::LeftButton);
        // Connected after the press, so the list holds what the run reports and not what the
        // window sets up.
        connect(app.posuvnik, &QProgressBar::valueChanged, this,
                [&](int v) { progress.push_back(v); });

        // Running screen: the form is gone, the sidebar shows label and progress bar.
        for (QWidget *w : {static_cast<QWidget *>(app.button), static_cast<QWidget *>(app.help),
                           static_cast<QWidget *>(app.ID), static_cast<QWidget *>(app.email),
                           static_cast<QWidget *>(app.meno), static_cast<QWidget *>(app.cislo),
                           static_cast<QWidget *>(app.logo_uvod)})
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        QCOMPARE(app.email->text(), QStringLiteral("jan@example.sk")); // kept for later
        QCOMPARE(app.logo->text(), QStringLiteral("aktuálny stav testu"));
        QCOMPARE(Grid::rowOf(app.logo), 1);
        QCOMPARE(Grid::rowOf(app.posuvnik), 2);
        QCOMPARE(app.posuvnik->value(), 0);
        QCOMPARE(Grid::rowOf(app.priebeh), 2);
        QCOMPARE(Grid::columnOf(app.priebeh), 1);
        QCOMPARE(app.priebeh->maximum(), 0); // indeterminate, animated
        QVERIFY(app.scaling_optionemenu->isVisible());

        QTRY_VERIFY(stagesDone.load());
        QCOMPARE(app.logo_stav->text(),
                 QStringLiteral("Test prebieha, prosím nevypínajte program"));
        // The run-start lines stand at once; the queued texts follow within a second.
        const QString rule(79, QLatin1Char('='));
        QVERIFY(app.output->toPlainText().startsWith(rule + QStringLiteral("\n")));
        QVERIFY(app.output->toPlainText().contains(QStringLiteral("Začiatok testu:2")));
        QTRY_VERIFY_WITH_TIMEOUT(
            app.output->toPlainText().endsWith(QStringLiteral("queued 0\nqueued 1\nqueued 2\n")),
            2500);
        QCOMPARE(nt::test::fontPx(app.output), 15);
        QTest::qWait(30);
        nt::test::saveScreenshot(app, QStringLiteral("running"));

        // Scaling goes on working during the run, and 100% brings the window back.
        const auto scale = [&](const QString &entry) {
            // setCurrentText does not emit textActivated, the signal for a choice by the user, so
            // the handler is called by hand.
            app.scaling_optionemenu->setCurrentText(entry);
            app.change_scaling_event(entry);
            QTest::qWait(30);
        };
        scale(QStringLiteral("125%"));
        nt::test::saveScreenshot(app, QStringLiteral("running-125"));
        scale(QStringLiteral("150%"));
        // 15 px at 150% is 22.5, rounded up to 23; the icon's 170 x 60 becomes 255 x 90.
        QCOMPARE(nt::test::fontPx(app.output), 23);
        QCOMPARE(app.image_button->iconSize(), QSize(255, 90));
        nt::test::saveScreenshot(app, QStringLiteral("running-150"));
        scale(QStringLiteral("100%"));
        QTRY_COMPARE(app.size(), QSize(App::kInitialWidth, App::kInitialHeight));

        release = true;
        QTRY_VERIFY(app.slider_progressbar_frame != nullptr);
        // The run's 0.5 arrives on the bar as 500 and the finish brings 1000, with no other value
        // between.
        QCOMPARE(progress, (std::vector<int>{500, 1000}));
        // Hidden but not deleted: the drain goes on writing into the box, as the late text below
        // shows.
        QVERIFY(!app.output->isVisible());
        QVERIFY(!app.priebeh->isVisible());
        QCOMPARE(app.logo->text(), QStringLiteral("Test dokončený"));
        QCOMPARE(Grid::rowOf(app.logo), 1);
        QCOMPARE(app.logo_stav->text(), QStringLiteral("Test bol dokončený"));
        QCOMPARE(nt::test::fontPx(app.logo_stav), 40);
        QCOMPARE(Grid::rowOf(app.logo_stav), 0);
        QCOMPARE(Grid::padOf(app.logo_stav), QMargins(100, 5, 100, 5));
        QCOMPARE(app.stav->toPlainText(),
                 QStringLiteral("TEST ukonceny\n\nVýsledky z testov boli uložené.\n"));
        QCOMPARE(Grid::rowOf(app.slider_progressbar_frame), 1);
        QCOMPARE(app.checkbox_1->text(), QStringLiteral("odoslat vysledok TESTU"));
        QVERIFY(!app.checkbox_1->isChecked());
        QCOMPARE(app.button_odoslat->text(), QStringLiteral("ukoncit"));

        // The drain keeps ticking with nothing to move.
        app.vystupny_queue.put(QStringLiteral("late\n"));
        QTRY_VERIFY_WITH_TIMEOUT(app.output->toPlainText().endsWith(QStringLiteral("late\n")),
                                 2500);
        QTest::qWait(30);
        nt::test::saveScreenshot(app, QStringLiteral("finished"));

        QSignalSpy quit(&app, &App::quitRequested);
        QTest::mouseClick(app.button_odoslat, Qt::LeftButton);
        QCOMPARE(quit.count(), 1);
        QCOMPARE(mailFailureRecords(work.path()), 0);
    }

    void drainKeepsOrderAcrossPasses()
    {
        QTemporaryDir work;
        // An empty body puts nothing in the queue, so after the clear below the box holds the
        // test's own texts alone.
        App app(nt::test::windowSettings(work.path()), servicesWith([](nt::RunContext &) {}));
        app.email->setText(QStringLiteral("jan@example.sk"));
        app.button_event();
        app.output->clear();
        // Grows over the three passes to 150 lines, so each pass also checks that the earlier text
        // still stands.
        QString expected;
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < 50; ++i) {
                const QString t = QStringLiteral("p%1 t%2\n").arg(pass).arg(i);
                app.vystupny_queue.put(t);
                expected += t;
            }
            app.aktualizuj_gui();
            // A pass that runs past its time slice (a slow or loaded machine) goes on
            // once events are served; the order must hold either way.
            QTRY_COMPARE(app.output->toPlainText(), expected);
            QVERIFY(app.vystupny_queue.empty());
        }
    }

    void endPanelButtonsFollowTheCheckbox()
    {
        QTemporaryDir work;
        App app(closedMailSettings(work.path()), servicesWith(openAndFinish));
        QVERIFY(reachEndPanel(app));

        // A change of the checkbox puts a new button in place of the old one. A pointer taken
        // earlier is stale after that, so the test reads app.button_odoslat afresh.
        QPushButton *first = app.button_odoslat;
        app.checkbox_1->click();
        QVERIFY(app.button_odoslat != first);
        QCOMPARE(app.button_odoslat->text(), QStringLiteral("odoslat a ukoncit"));
        QCOMPARE(Grid::rowOf(app.button_odoslat), 1);
        QCOMPARE(Grid::columnOf(app.button_odoslat), 2);
        app.checkbox_1->click();
        QCOMPARE(app.button_odoslat->text(), QStringLiteral("ukoncit"));
        app.checkbox_1->click();
        QCOMPARE(app.button_odoslat->text(), QStringLiteral("odoslat a ukoncit"));
        QTest::qWait(30);
        nt::test::saveScreenshot(app, QStringLiteral("end-panel"));

        // Two quick presses start one attempt.
        QPushButton *send = app.button_odoslat;
        // Both clicks come before the test next waits for events, so the second one meets an
        // attempt that has not yet reported its failure.
        send->click();
        send->click();
        QTRY_VERIFY_WITH_TIMEOUT(app.button_znova != nullptr, 10000);
        QCOMPARE(mailFailureRecords(work.path()), 1);
        QVERIFY(!app.slider_progressbar_frame->isVisible());
        QCOMPARE(app.logo_stav->text(), nt::mailFailureText(app.config().email_to));
        QCOMPARE(nt::test::fontPx(app.logo_stav), 18);
        QVERIFY(!app.logo_stav->font().bold());
        QCOMPARE(app.button_zavriet->text(), QStringLiteral("ZAVRIEŤ"));
        QCOMPARE(Grid::rowOf(app.button_zavriet), 1);
        QCOMPARE(Grid::columnOf(app.button_zavriet), 2);
        QCOMPARE(app.button_znova->text(), QStringLiteral("Znova odoslať"));
        QCOMPARE(Grid::columnOf(app.button_znova), 1);
        send->click(); // the first button is spent
        QTest::qWait(300);
        QCOMPARE(mailFailureRecords(work.path()), 1);
        QTest::qWait(30);
        nt::test::saveScreenshot(app, QStringLiteral("mail-failed"));

        // Two quick presses on the retry button start one more attempt, in a new panel.
        QFrame *firstPanel = app.slider_progressbar;
        QPushButton *retry = app.button_znova;
        retry->click();
        retry->click();
        // A new panel alone would show no more than that the second attempt has begun; the retry
        // button shows that it has failed.
        QTRY_VERIFY_WITH_TIMEOUT(app.slider_progressbar != firstPanel && app.button_znova, 10000);
        QCOMPARE(mailFailureRecords(work.path()), 2);
        QVERIFY(!firstPanel->isVisible());

        QSignalSpy quit(&app, &App::quitRequested);
        QTest::mouseClick(app.button_zavriet, Qt::LeftButton);
        QCOMPARE(quit.count(), 1);
    }

    // "Znova odoslať" is pressed while the failed attempt's thread is still ending. To
    // hold that moment open, the retry is asked for while the attempt's thread waits
    // for this thread to show its panel: it must start once that thread has ended.
    void retryAskedForBeforeTheLastThreadHasEndedStartsAfterIt()
    {
        QTemporaryDir work;
        App app(closedMailSettings(work.path()), servicesWith(openAndFinish));
        QVERIFY(reachEndPanel(app));
        app.checkbox_1->click();
        app.button_odoslat->click(); // the first attempt's thread starts and waits for us
        // The test has not waited for events since the click, so the first attempt is still open
        // and this request has to be kept for later.
        app.startSendAttempt();
        app.startSendAttempt(); // asked for twice: still one more attempt only

        // Two records: one from the click and one from the two requests together.
        QTRY_COMPARE_WITH_TIMEOUT(mailFailureRecords(work.path()), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app.button_znova != nullptr, 10000);
        // Leaves time for a third attempt to show itself in the report, had the second request
        // been kept as well.
        QTest::qWait(500);
        QCOMPARE(mailFailureRecords(work.path()), 2);
        QCOMPARE(app.logo_stav->text(), nt::mailFailureText(app.config().email_to));

        // The retry button of the second attempt still starts a third.
        app.button_znova->click();
        QTRY_COMPARE_WITH_TIMEOUT(mailFailureRecords(work.path()), 3, 10000);
    }

    void countdownClosesAfterFifteenSeconds()
    {
        QTemporaryDir work;
        App app(closedMailSettings(work.path()), servicesWith(openAndFinish));
        QVERIFY(reachEndPanel(app));
        app.beginMailPanel();

        QStringList shown;
        QElapsedTimer clock;
        QSignalSpy quit(&app, &App::quitRequested);
        QTimer probe;
        // Samples every 20 ms but keeps a text only when it differs from the last, so each second
        // leaves one entry however often it was seen. The timer first fires once events are
        // served, after countdown() has set the text for 15.
        connect(&probe, &QTimer::timeout, this, [&] {
            if (shown.isEmpty() || shown.last() != app.logo_stav->text())
                shown << app.logo_stav->text();
        });
        probe.start(20);
        clock.start();
        app.seconds_left = 15;
        app.countdown();
        QCOMPARE(app.button_zavriet->text(), QStringLiteral("ZAVRIEŤ"));
        QCOMPARE(nt::test::fontPx(app.logo_stav), 18);
        QVERIFY(app.logo_stav->font().bold());
        QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 20000);
        const qint64 elapsed = clock.elapsed();
        // Fifteen steps of a second make 15,000 ms; the two seconds above that allow for late
        // timers.
        QVERIFY2(elapsed >= 15000 && elapsed < 17000, qPrintable(QString::number(elapsed)));
        QStringList expected;
        for (int n = 15; n >= 1; --n)
            expected << nt::successText(n);
        // The list runs from 15 to 1, so a skipped second or a text for 0 would make the two lists
        // differ.
        QCOMPARE(shown, expected);
    }

    // Uses a real process runner, so that closing the window has a live child process to end.
    void closingDuringARunEndsItsChildPromptly()
    {
        QTemporaryDir work;
        nt::ui::RunServices services;
        services.makeRunner = [] {
            return std::unique_ptr<nt::CommandRunner>(std::make_unique<nt::ProcessRunner>());
        };
        services.makePlatform = [] { return nt::makeLinuxPlatform(); };
        std::atomic<bool> childRunning{false};
        services.runTest = [&](nt::RunContext &ctx) {
            nt::openRun(ctx);
            // Set just before the command, so the flag says that the child is about to start; the
            // 100 ms wait below gives it time to be running.
            childRunning = true;
            // Blocks the run's thread for 30 s unless the child is ended. The line after it would
            // show in the report if the run went on writing after the close.
            ctx.runner.run(nt::Command::shell(QStringLiteral("sleep 30")));
            ctx.report.append(QStringLiteral("must not be written\n"));
        };
        // On the heap so that its destruction falls inside the timed part: close() and delete
        // together must take under 2 s against the child's 30.
        auto *app = new App(nt::test::windowSettings(work.path()), services);
        app->show();
        app->email->setText(QStringLiteral("jan@example.sk"));
        app->button_event();
        QTRY_VERIFY(childRunning.load());
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        app->close();
        delete app;
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QFile report(work.filePath(QStringLiteral("TEST_OUTPUT.txt")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray bytes = report.readAll();
        QVERIFY(!bytes.contains("must not be written"));
        // The file must end with the header's closing rule of 79 signs and its CR LF, so the
        // header is complete and nothing follows it.
        QVERIFY(bytes.endsWith(QByteArray(79, '=') + "\r\n")); // the whole run header
    }

    // The subscriber's summary under the finished heading, for runs whose judgement the
    // test scripts, at each scale; switched off, there is none.
    void summaryUnderTheFinishedHeading()
    {
        // One scripted judgement with the four lines it must give: finding, rates, use cases,
        // advice. The name marks failures and screenshots.
        struct Case {
            const char *name;
            nt::reader::Diagnosis diagnosis;
            bool onWifi;
            QStringList lines;
        };
        const QString rates =
            QStringLiteral("Rýchlosť: sťahovanie 94,1 Mbit/s, odosielanie 9,6 Mbit/s.");
        const QString uses =
            QStringLiteral("Videohovory: dobre, online hry: priemerne, videá: slabo.");
        // The wording follows the certainty and the grades: "fairly sure" brings in
        // "pravdepodobne" while "sure" states the finding flatly, and good, fair and poor become
        // dobre, priemerne and slabo. The home case is the one with a connected Wi-Fi link, and
        // its advice is to use a cable.
        const Case cases[] = {
            {"home",
             nt::test::diagnosis(QStringLiteral("home"), QStringLiteral("fairly sure"),
                                 nt::test::useCases(QStringLiteral("poor"), QStringLiteral("poor"),
                                                    QStringLiteral("fair"))),
             true,
             {QStringLiteral(
                  "Problém je pravdepodobne vo vašej domácej sieti (Wi-Fi alebo router)."),
              rates, QStringLiteral("Videohovory: slabo, online hry: slabo, videá: priemerne."),
              QStringLiteral("Pripojte počítač k routeru káblom a spustite test znova.")}},
            {"access",
             nt::test::diagnosis(QStringLiteral("access"), QStringLiteral("sure"), nt::test::kUses),
             false,
             {QStringLiteral("Problém je na linke vášho poskytovateľa internetu."), rates, uses,
              QStringLiteral("Odošlite výsledok testu, technická podpora linku preverí.")}},
            {"none",
             nt::test::diagnosis(QStringLiteral("none"), QStringLiteral("sure"),
                                 nt::test::useCases(QStringLiteral("good"), QStringLiteral("good"),
                                                    QStringLiteral("good"))),
             false,
             {QStringLiteral("Nenašli sme žiadny problém."), rates,
              QStringLiteral("Videohovory: dobre, online hry: dobre, videá: dobre."),
              QStringLiteral("Ak máte aj tak ťažkosti, odošlite výsledok testu "
                             "technickej podpore.")}},
        };
        for (const Case &c : cases) {
            QTemporaryDir work;
            nt::Settings settings = nt::test::windowSettings(work.path());
            settings.subscriber_summary = true;
            nt::ui::RunServices services = servicesWith(measuredRun);
            // The real judging runs first and the scripted values are set after it, so it cannot
            // overwrite them. The lambda holds c by reference, which works because the window ends
            // within the same turn of the loop.
            services.judgeRun = [&c](nt::reader::Run &r) {
                nt::reader::judging()(r);
                r.diagnosis = c.diagnosis;
                r.wireless.present = true;
                nt::reader::WirelessLink link;
                link.connected = c.onWifi;
                r.wireless.links << link;
            };
            App app(settings, services);
            QVERIFY(reachEndPanel(app));
            QVERIFY2(app.zhrnutie, c.name);
            QCOMPARE(app.zhrnutie->objectName(), QStringLiteral("zhrnutie"));
            QCOMPARE(app.zhrnutie->text(), c.lines.join(QLatin1Char('\n')));
            QVERIFY(app.zhrnutie->styleSheet().contains(QStringLiteral("#ffffff")));
            // Row 0 is the heading's row too on this screen, so the grid cells cannot tell which
            // stands higher; the rectangles compared below do.
            QCOMPARE(Grid::rowOf(app.zhrnutie), 0);
            QCOMPARE(Grid::columnOf(app.zhrnutie), 1);
            QCOMPARE(app.logo_stav->text(), QStringLiteral("Test bol dokončený"));
            QCOMPARE(Grid::padOf(app.logo_stav), QMargins(100, 5, 100, 5));

            // The base size of 15 px gives 18.75 at 125% and 22.5 at 150%, rounded to 19 and 23.
            for (const auto &[entry, px] :
                 {std::pair{"100%", 15}, std::pair{"125%", 19}, std::pair{"150%", 23}}) {
                app.scaling_optionemenu->setCurrentText(QLatin1String(entry));
                app.change_scaling_event(QLatin1String(entry));
                nt::test::settle(app);
                QCOMPARE(nt::test::fontPx(app.zhrnutie), px);
                // Under the heading, above the end panel, every line of it shown.
                const QRect heading = inWindow(app.logo_stav, &app);
                const QRect summary = inWindow(app.zhrnutie, &app);
                const QRect panel = inWindow(app.slider_progressbar_frame, &app);
                QVERIFY2(app.zhrnutie->isVisible(), entry);
                // QRect::bottom() is the last row inside the rectangle, top + height - 1, so
                // widgets that touch without overlapping still pass.
                QVERIFY2(summary.top() > heading.bottom(), entry);
                QVERIFY2(summary.bottom() < panel.top(), entry);
                QVERIFY2(app.rect().contains(summary), entry);
                QVERIFY2(app.rect().contains(inWindow(app.stav, &app)), entry);
                // A wrapping label given less height than its text needs at this width would cut
                // lines off.
                QVERIFY2(app.zhrnutie->height() >=
                             app.zhrnutie->heightForWidth(app.zhrnutie->width()),
                         entry);
                nt::test::saveScreenshot(app, QStringLiteral("summary-%1-%2")
                                                  .arg(QLatin1String(c.name))
                                                  .arg(QString::fromLatin1(entry).chopped(1)));
            }
            // The scale belongs to the program and not to one window, so without this the next
            // case would open at 150%.
            app.scaling_optionemenu->setCurrentText(QStringLiteral("100%"));
            app.change_scaling_event(QStringLiteral("100%"));

            // The summary stays under the heading while the e-mail panel takes the end
            // panel's place.
            app.beginMailPanel();
            nt::test::settle(app);
            QVERIFY(app.zhrnutie->isVisible());
            QVERIFY(inWindow(app.zhrnutie, &app).top() > inWindow(app.logo_stav, &app).bottom());
        }

        // Switched off: the finished screen as without it.
        QTemporaryDir work;
        nt::Settings settings = nt::test::windowSettings(work.path());
        settings.subscriber_summary = false;
        int judged = 0;
        nt::ui::RunServices services = servicesWith(measuredRun);
        // Counts the calls, to show that with the summary off the run is not judged through this
        // service, not merely that the text is hidden.
        services.judgeRun = [&judged](nt::reader::Run &) { ++judged; };
        App app(settings, services);
        QVERIFY(reachEndPanel(app));
        QVERIFY(!app.zhrnutie);
        QVERIFY(!app.findChild<QLabel *>(QStringLiteral("zhrnutie")));
        QCOMPARE(judged, 0);
        QCOMPARE(Grid::rowOf(app.logo_stav), 0);
        nt::test::saveScreenshot(app, QStringLiteral("summary-off"));
    }
};

QTEST_MAIN(RunFlowTest)
#include "run_flow_test.moc"
