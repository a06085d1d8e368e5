#include "delivery/ui/mail_panel.h"

#include "app/ui/app_window.h"
#include "app/ui/grid.h"
#include "app/ui/gui_run_ui.h"
#include "app/ui/scaling.h"
#include "app/ui/thread_order.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <memory>

namespace nt::ui {

void GuiMailUi::onGui(const std::function<void(App &)> &change)
{
    changeWindow(m_app, m_stopping, change);
}

void GuiMailUi::beginAttempt()
{
    onGui([](App &a) { a.beginMailPanel(); });
}

Subscriber GuiMailUi::readSubscriber()
{
    Subscriber s;
    onGui([&](App &a) { s = a.subscriber(); });
    return s;
}

void GuiMailUi::sent()
{
    onGui([](App &a) {
        a.seconds_left = 15;
        a.countdown();
    });
}

void GuiMailUi::failed()
{
    onGui([](App &a) { a.showMailFailure(); });
}

void App::startSendAttempt()
{
    if (m_stopping)
        return;
    // Attempts run one at a time. "Znova odoslať" can be pressed while the failed
    // attempt's thread is still on its way out: the new attempt then starts as soon
    // as that thread has ended, so that the press is never lost.
    if (m_mailThreadRunning) {
        m_attemptWaiting = true;
        return;
    }
    m_attemptWaiting = false;
    orderAfter(m_mailThread);
    delete m_mailThread;
    if (!m_mailUi)
        m_mailUi = std::make_unique<GuiMailUi>(*this, m_stopping);
    QThread *thread = QThread::create([this] {
        odeslat_email(m_settings, *m_mailUi, &m_stopping);
        orderBefore(QThread::currentThread());
    });
    m_mailThread = thread;
    m_mailThreadRunning = true;
    thread->setObjectName(QStringLiteral("email"));
    // Queued to this thread: the flags are the GUI thread's alone.
    connect(thread, &QThread::finished, this, [this, thread] {
        if (thread != m_mailThread)
            return;     // already waited for and deleted by the close
        thread->wait(); // finished comes just before the thread has quite ended
        m_mailThreadRunning = false;
        if (m_attemptWaiting)
            startSendAttempt();
    });
    thread->start();
}

void App::beginMailPanel()
{
    if (slider_progressbar_frame)
        Grid::forget(slider_progressbar_frame);
    if (slider_progressbar)
        Grid::forget(slider_progressbar);
    if (button_zavriet)
        button_zavriet->setObjectName(QString()); // the new panel's buttons carry the names
    if (button_znova)
        button_znova->setObjectName(QString());
    button_zavriet = nullptr;
    button_znova = nullptr;
    if (slider_progressbar)
        slider_progressbar->setObjectName(QString());

    slider_progressbar = new QFrame(centralWidget());
    slider_progressbar->setObjectName(QStringLiteral("slider_progressbar"));
    Scaling::minimumSize(slider_progressbar, 200, -1); // grows to hold its buttons
    grid().place(slider_progressbar, 1, 1, {20, 0, 20, 10});
    m_mailPanelGrid = m_panelGrids.emplace_back(std::make_unique<Grid>(slider_progressbar)).get();
    m_mailPanelGrid->columnWeight(2, 1);
    m_mailPanelGrid->rowWeight(4, 1);

    logo_stav->setText(QStringLiteral("Email sa odosiela"));
    Scaling::font(logo_stav, 40, true);
}

void App::ensureCloseButton()
{
    if (button_zavriet)
        return;
    button_zavriet = new QPushButton(QStringLiteral("ZAVRIEŤ"), slider_progressbar);
    button_zavriet->setObjectName(QStringLiteral("button_zavriet"));
    button_zavriet->setCursor(Qt::PointingHandCursor);
    Scaling::font(button_zavriet, 13);
    Scaling::fixedSize(button_zavriet, 140, 28);
    connect(button_zavriet, &QPushButton::clicked, this, &App::zavriet);
    m_mailPanelGrid->place(button_zavriet, 1, 2);
}

void App::showMailFailure()
{
    logo_stav->setText(mailFailureText(m_settings.email_to));
    Scaling::font(logo_stav, 18, false);
    ensureCloseButton();

    // The retry belongs to this button and starts at most once.
    button_znova = new QPushButton(QStringLiteral("Znova odoslať"), slider_progressbar);
    button_znova->setObjectName(QStringLiteral("button_znova"));
    button_znova->setCursor(Qt::PointingHandCursor);
    Scaling::font(button_znova, 13);
    Scaling::fixedSize(button_znova, 140, 28);
    auto started = std::make_shared<bool>(false);
    connect(button_znova, &QPushButton::clicked, this, [this, started] {
        if (*started)
            return;
        *started = true;
        startSendAttempt();
    });
    m_mailPanelGrid->place(button_znova, 1, 1, Pad::x(10));
}

void App::countdown()
{
    if (seconds_left > 0) {
        logo_stav->setText(successText(seconds_left));
        Scaling::font(logo_stav, 18, true);
        --seconds_left;
        if (!m_countdownTimer) {
            m_countdownTimer = new QTimer(this);
            m_countdownTimer->setSingleShot(true);
            // Each second shown lasts at least a whole second: a coarse timer may
            // fire up to 5% early.
            m_countdownTimer->setTimerType(Qt::PreciseTimer);
            m_countdownTimer->setInterval(1000);
            connect(m_countdownTimer, &QTimer::timeout, this, &App::countdown);
        }
        m_countdownTimer->start();
        ensureCloseButton();
    } else {
        zavriet();
    }
}

} // namespace nt::ui
