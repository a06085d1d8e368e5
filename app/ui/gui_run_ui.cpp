#include "app/ui/gui_run_ui.h"

#include "app/ui/app_window.h"
#include "app/ui/grid.h"
#include "app/ui/scaling.h"
#include "app/ui/theme.h"
#include "app/ui/thread_order.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>

#include <cmath>

namespace nt::ui {

void runOnGuiThread(QObject *context, const std::function<void()> &change)
{
    if (QThread::currentThread() == context->thread()) {
        change();
        return;
    }
    const int key = 0; // unique to this call
    orderBefore(&key);
    {
        // The change itself runs on the GUI thread; this thread only posts it and waits.
        const QtInternalsOnly posting;
        QMetaObject::invokeMethod(
            context,
            [&] {
                orderAfter(&key);
                change();
                orderBefore(&key);
            },
            Qt::BlockingQueuedConnection);
    }
    orderAfter(&key);
}

void changeWindow(App &app, const std::atomic<bool> &stopping,
                  const std::function<void(App &)> &change)
{
    if (stopping.load())
        return;
    runOnGuiThread(&app, [&] {
        if (!stopping.load())
            change(app);
    });
}

void GuiRunUi::onGui(const std::function<void(App &)> &change)
{
    changeWindow(m_app, m_stopping, change);
}

void GuiRunUi::queue(const QString &text)
{
    m_app.vystupny_queue.put(text);
}

void GuiRunUi::statusClear()
{
    onGui([](App &a) { a.stav->clear(); });
}

void GuiRunUi::statusAppend(const QString &text)
{
    onGui([&](App &a) { App::appendText(a.stav, text); });
}

void GuiRunUi::statusScrollToEnd()
{
    onGui([](App &a) { App::scrollToEnd(a.stav); });
}

void GuiRunUi::setHeading(const QString &text, int fontSize, bool bold)
{
    onGui([&](App &a) {
        a.logo_stav->setText(text);
        Scaling::font(a.logo_stav, fontSize, bold);
    });
}

void GuiRunUi::outputReset()
{
    onGui([](App &a) {
        a.output->clear();
        Scaling::font(a.output, 15);
        App::setTextColor(a.output, theme::white);
    });
}

void GuiRunUi::outputInsert(const QString &text)
{
    onGui([&](App &a) { a.insertDirect(text); });
}

void GuiRunUi::outputScrollToEnd()
{
    onGui([](App &a) { App::scrollToEnd(a.output); });
}

void GuiRunUi::setProgress(double value)
{
    onGui([value](App &a) { a.posuvnik->setValue(static_cast<int>(std::lround(value * 1000))); });
}

Subscriber GuiRunUi::readSubscriber()
{
    Subscriber s;
    onGui([&](App &a) { s = a.subscriber(); });
    return s;
}

void GuiRunUi::sidebarLabelDone()
{
    onGui([](App &a) {
        auto *done = new QLabel(QStringLiteral("Test dokončený"), a.sidebar_frame);
        done->setObjectName(QStringLiteral("logo"));
        Scaling::font(done, 12, true);
        Grid::forget(a.logo);
        a.logo->deleteLater();
        a.logo = done;
        a.sidebarGrid().place(done, 1, 0, Pad::x(20, 2));
    });
}

void GuiRunUi::stopActivity()
{
    onGui([](App &a) {
        a.priebeh->setRange(0, 1);
        a.priebeh->setValue(0);
        Grid::forget(a.priebeh);
    });
}

void GuiRunUi::hideOutput()
{
    onGui([](App &a) { Grid::forget(a.output); });
}

void GuiRunUi::headingToFinished()
{
    onGui([](App &a) {
        a.logo_stav->setText(QStringLiteral("Test bol dokončený"));
        Scaling::font(a.logo_stav, 40, true);
        a.grid().place(a.logo_stav, 0, 1, Pad::x(100, 5));
    });
}

void GuiRunUi::showSummary(const QStringList &lines)
{
    onGui([&](App &a) {
        auto *summary = new QLabel(lines.join(QLatin1Char('\n')), a.centralWidget());
        summary->setObjectName(QStringLiteral("zhrnutie"));
        summary->setTextFormat(Qt::PlainText);
        summary->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        summary->setWordWrap(true); // a long line at 150% wraps rather than widen the window
        Scaling::font(summary, 15);
        App::setTextColor(summary, theme::white);
        a.zhrnutie = summary;
        Grid::placeUnder(summary, a.logo_stav, {0, 0, 10, 0}, N | EW);
    });
}

void GuiRunUi::showEndPanel()
{
    onGui([](App &a) { a.showEndPanel(); });
}

} // namespace nt::ui
