#include "app/ui/app_window.h"

#include "app/ui/activity_bar.h"
#include "app/ui/grid.h"
#include "app/ui/gui_run_ui.h"
#include "app/ui/scaling.h"
#include "app/ui/theme.h"
#include "app/ui/thread_order.h"
#include "probes/command_runner.h"
#include "probes/net_init.h"
#include "probes/platform.h"
#include "run/report_file.h"
#include "run/run_driver.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <algorithm>

namespace nt::ui {

namespace {
// A drain pass inserts a text in slices of a millisecond or two each, and serves
// events again once it has held the GUI thread this long.
constexpr qsizetype kDrainSliceChars = 16 * 1024;
constexpr qint64 kDrainSliceMs = 15;

QProgressBar *makeBar(QWidget *parent, const char *name, const QColor &chunk, const QColor &track)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setTextVisible(false);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; } "
                                      "QProgressBar::chunk { background: %2; }")
                           .arg(track.name(), chunk.name()));
    return bar;
}
} // namespace

void App::setupRunningScreen()
{
    if (help_output)
        Grid::forget(help_output);
    Grid::forget(logo_uvod);
    creating_output();
    for (QWidget *w : {static_cast<QWidget *>(button), static_cast<QWidget *>(meno),
                       static_cast<QWidget *>(cislo), static_cast<QWidget *>(help),
                       static_cast<QWidget *>(email), static_cast<QWidget *>(ID)})
        Grid::forget(w);

    logo = new QLabel(QStringLiteral("aktuálny stav testu"), sidebar_frame);
    logo->setObjectName(QStringLiteral("logo"));
    Scaling::font(logo, 12, true);
    setTextColor(logo, theme::green);
    m_sidebarGrid->place(logo, 1, 0, Pad::x(20, 2));

    posuvnik = makeBar(sidebar_frame, "posuvnik", theme::green, theme::gray);
    posuvnik->setRange(0, 1000);
    posuvnik->setValue(0);
    Scaling::fixedSize(posuvnik, 150, 8);
    m_sidebarGrid->place(posuvnik, 2, 0, Pad::y(10));

    priebeh = new ActivityBar(centralWidget(), theme::orange, theme::track, theme::window);
    priebeh->setObjectName(QStringLiteral("priebeh"));
    priebeh->setRange(0, 0); // indeterminate: animated from its creation
    Scaling::fixedSize(priebeh, 200, 8);
    m_grid->place(priebeh, 2, 1, Pad::y(1));

    Scaling::font(stav, 15);
    setTextColor(stav, theme::green);
}

void App::creating_output()
{
    output = new QPlainTextEdit(centralWidget());
    output->setObjectName(QStringLiteral("output"));
    output->setUndoRedoEnabled(false); // a long run's output must not be kept twice
    Scaling::minimumSize(output, 250, -1);
    m_grid->place(output, 0, 1, {20, 35, 20, 20}, NSEW);
    start_gui_update_thread();
}

void App::start_gui_update_thread()
{
    // The first pass runs at once; every pass arms the next one 1000 ms after its end.
    m_drainTimer = new QTimer(this);
    m_drainTimer->setSingleShot(true);
    connect(m_drainTimer, &QTimer::timeout, this, &App::aktualizuj_gui);
    aktualizuj_gui();
}

void App::aktualizuj_gui()
{
    // A pass moves every queued text, oldest first, and ends only when the queue is
    // empty. A large text goes in slices with the event loop served in between, so
    // that megabytes of command output never freeze the window.
    QElapsedTimer busy;
    busy.start();
    bool moved = false;
    for (;;) {
        if (m_drainPos >= m_drainText.size()) {
            m_drainPos = 0;
            if (!vystupny_queue.take(m_drainText))
                break;
            continue; // an empty text moves nothing
        }
        qsizetype n = std::min(kDrainSliceChars, m_drainText.size() - m_drainPos);
        if (m_drainPos + n < m_drainText.size() &&
            m_drainText.at(m_drainPos + n - 1).isHighSurrogate())
            ++n; // never split a character
        appendText(output, m_drainText.mid(m_drainPos, n));
        m_drainPos += n;
        moved = true;
        if (busy.elapsed() >= kDrainSliceMs) {
            scrollToEnd(output);
            m_drainTimer->start(0); // the same pass goes on once events are served
            return;
        }
    }
    m_drainText = QString();
    m_drainPos = 0;
    if (moved)
        scrollToEnd(output);
    m_drainTimer->start(1000);
}

void App::insertDirect(const QString &text)
{
    // Texts a pass has already taken stand before a direct insert, as they would if
    // the pass had not been sliced.
    if (m_drainPos < m_drainText.size())
        appendText(output, m_drainText.mid(m_drainPos));
    m_drainText = QString();
    m_drainPos = 0;
    appendText(output, text);
}

void App::threads()
{
    // libcurl's set-up waits until a run starts, on this thread before the worker:
    // the welcome screen needs none of it, and it costs start-up time and memory.
    initCurlOnce();
    m_runner = m_services.makeRunner();
    m_platform = m_services.makePlatform();
    m_report = std::make_unique<ReportFile>(m_settings.cesta_k_vystupnemu_suboru);
    m_runUi = std::make_unique<GuiRunUi>(*this, m_stopping);
    m_runContext = std::make_unique<RunContext>(RunContext{m_settings, *m_runUi, *m_runner,
                                                           *m_report, *m_platform, m_runState,
                                                           m_stopping, m_services.judgeRun});
    m_worker = QThread::create([this] {
        try {
            m_services.runTest(*m_runContext);
        } catch (const RunStopped &) {
            // The window is closing: the run ends between two record groups.
        }
        orderBefore(QThread::currentThread());
    });
    m_worker->setObjectName(QStringLiteral("worker"));
    m_worker->start();
}

void App::closeEvent(QCloseEvent *event)
{
    stopBackgroundWork();
    event->accept();
}

void App::stopBackgroundWork()
{
    m_stopping = true;
    if (m_runner)
        m_runner->stop();
    // The worker and an e-mail thread may be waiting for a widget change on this
    // thread, so events are served while waiting for them to end.
    QDeadlineTimer deadline(1800);
    for (QThread *t : {m_worker, m_mailThread}) {
        while (t && !t->wait(QDeadlineTimer(20)) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const bool stuck =
        (m_worker && !m_worker->isFinished()) || (m_mailThread && !m_mailThread->isFinished());
    for (QThread *t : {m_worker, m_mailThread})
        orderAfter(t);
    if (stuck) {
        // A thread that does not end in time must not hold the program open, and
        // destroying a running thread would abort: leave at once.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    delete m_worker;
    m_worker = nullptr;
    delete m_mailThread;
    m_mailThread = nullptr;
}

} // namespace nt::ui
