#pragma once

#include "run/run_ui.h"

#include <atomic>
#include <functional>

class QObject;

namespace nt::ui {

class App;

// Carries the run's widget changes out on the GUI thread, each finished before the
// worker goes on. Once the window is closing every change is skipped.
class GuiRunUi : public RunUi {
public:
    GuiRunUi(App &app, const std::atomic<bool> &stopping) : m_app(app), m_stopping(stopping) {}

    void queue(const QString &text) override;
    void statusClear() override;
    void statusAppend(const QString &text) override;
    void statusScrollToEnd() override;
    void setHeading(const QString &text, int fontSize, bool bold) override;
    void outputReset() override;
    void outputInsert(const QString &text) override;
    void outputScrollToEnd() override;
    void setProgress(double value) override;
    Subscriber readSubscriber() override;
    void sidebarLabelDone() override;
    void stopActivity() override;
    void hideOutput() override;
    void headingToFinished() override;
    void showSummary(const QStringList &lines) override;
    void showEndPanel() override;

private:
    void onGui(const std::function<void(App &)> &change);

    App &m_app;
    const std::atomic<bool> &m_stopping;
};

// Runs a change on the GUI thread and waits for it; directly when already there.
void runOnGuiThread(QObject *context, const std::function<void()> &change);

// Runs a change of the window on the GUI thread and waits for it, unless the window
// is closing: then the change is skipped.
void changeWindow(App &app, const std::atomic<bool> &stopping,
                  const std::function<void(App &)> &change);

} // namespace nt::ui
