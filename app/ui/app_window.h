#pragma once

#include "app/settings.h"
#include "run/output_queue.h"
#include "run/run_context.h"
#include "run/subscriber.h"

#include <QMainWindow>
#include <QPixmap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

namespace nt {
class CommandRunner;
class Platform;
class ReportFile;
namespace reader {
struct Run;
}
} // namespace nt

namespace nt::ui {

class Grid;
class GuiRunUi;
class GuiMailUi;

// What a run is made of; tests replace parts of it.
struct RunServices {
    std::function<std::unique_ptr<CommandRunner>()> makeRunner;
    std::function<std::unique_ptr<Platform>()> makePlatform;
    std::function<void(RunContext &)> runTest; // the stage sequence
    // The verdicts of the subscriber's summary; empty: the support tool's own.
    std::function<void(reader::Run &)> judgeRun = {};
    static RunServices defaults();
};

// The program's one window. It owns every widget; the run and the e-mail attempts
// change them only through GuiRunUi and GuiMailUi, on the GUI thread.
class App : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 1100;
    static constexpr int kInitialHeight = 750;

    explicit App(const Settings &settings = nt::settings(),
                 RunServices services = RunServices::defaults());
    ~App() override;

    // Drain and output box (running screen)
    // Starts the drain: makes its timer and runs the first pass; no thread of its own.
    void start_gui_update_thread();
    // One pass of the drain: the queued texts into the output box.
    void aktualizuj_gui();
    // Inserts a text at the end of the output box at once, behind what the drain has
    // taken from the queue.
    void insertDirect(const QString &text);
    void creating_output();
    // Help panel
    void creating_help();
    void button_help();
    // START and the run
    void button_event();
    // Starts the run: the runner, the report file and the worker thread that runs
    // the stages; it does not wait for them.
    void threads();
    // End panel, e-mail panel and exit
    void showEndPanel();
    void update_checkbox_text();
    void countdown();
    void zavriet();
    void change_scaling_event(const QString &new_scaling);

    bool runStarted() const { return m_worker != nullptr; }
    // The four entry texts, as typed (also once the entries are hidden).
    Subscriber subscriber() const;

    // Members created by construction, in the order of creation.
    OutputQueue vystupny_queue;
    QFrame *sidebar_frame = nullptr;
    QPixmap button_image;
    QPushButton *image_button = nullptr;
    QLineEdit *ID = nullptr;
    QLineEdit *email = nullptr;
    QLineEdit *meno = nullptr;
    QLineEdit *cislo = nullptr;
    QPushButton *button = nullptr;
    QPushButton *help = nullptr;
    QComboBox *scaling_optionemenu = nullptr;
    QLabel *logo_stav = nullptr;
    QPlainTextEdit *stav = nullptr;
    QLabel *logo_uvod = nullptr;

    // Members added later.
    QPlainTextEdit *help_output = nullptr;
    QPlainTextEdit *output = nullptr;
    QLabel *logo = nullptr;
    QProgressBar *posuvnik = nullptr;
    QProgressBar *priebeh = nullptr;
    QLabel *zhrnutie = nullptr; // the subscriber's summary under the finished heading
    QFrame *slider_progressbar_frame = nullptr;
    QCheckBox *checkbox_1 = nullptr;
    QPushButton *button_odoslat = nullptr;
    QFrame *slider_progressbar = nullptr;
    QPushButton *button_zavriet = nullptr;
    QPushButton *button_znova = nullptr;
    int seconds_left = 0;

    Grid &grid() { return *m_grid; }
    Grid &sidebarGrid() { return *m_sidebarGrid; }
    const Settings &config() const { return m_settings; }

    // Text box helpers shared by the screens.
    static void appendText(QPlainTextEdit *box, const QString &text);
    static void scrollToEnd(QPlainTextEdit *box);
    static void setTextColor(QWidget *w, const QColor &c);

    // Starts a send attempt on an e-mail thread of its own.
    void startSendAttempt();
    // E-mail panel steps, on the GUI thread.
    void beginMailPanel();
    void showMailFailure();
    void ensureCloseButton();

signals:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildWelcomeScreen();
    void setupRunningScreen();
    void stopBackgroundWork();

    Settings m_settings;
    RunServices m_services;
    // The window size the subscriber chose (or the initial one), as opposed to a
    // larger one that the widgets forced on the window at a larger scale.
    QSize m_chosenSize{kInitialWidth, kInitialHeight};
    std::unique_ptr<Grid> m_grid;
    std::unique_ptr<Grid> m_sidebarGrid;
    QTimer *m_drainTimer = nullptr;
    QString m_drainText;                             // taken from the queue by the pass under way
    qsizetype m_drainPos = 0;                        // how much of it is in the output box
    std::vector<std::unique_ptr<Grid>> m_panelGrids; // grids of the end and e-mail panels
    Grid *m_endPanelGrid = nullptr;
    Grid *m_mailPanelGrid = nullptr;

    // The run: one worker per program start.
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<CommandRunner> m_runner;
    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<ReportFile> m_report;
    std::unique_ptr<GuiRunUi> m_runUi;
    RunState m_runState;
    std::unique_ptr<RunContext> m_runContext;
    QThread *m_worker = nullptr;

    // E-mail attempts: one thread each, one at a time.
    std::unique_ptr<GuiMailUi> m_mailUi;
    QThread *m_mailThread = nullptr;
    bool m_mailThreadRunning = false; // until its finished signal has been served here
    bool m_attemptWaiting = false;    // asked for while the last thread was still running
    QTimer *m_countdownTimer = nullptr;
};

} // namespace nt::ui
