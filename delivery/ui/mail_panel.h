#pragma once

#include "delivery/send_attempt.h"

#include <atomic>

namespace nt::ui {

class App;

// Carries a send attempt's widget changes out on the GUI thread.
class GuiMailUi : public MailUi {
public:
    GuiMailUi(App &app, const std::atomic<bool> &stopping) : m_app(app), m_stopping(stopping) {}

    void beginAttempt() override;
    Subscriber readSubscriber() override;
    void sent() override;
    void failed() override;

private:
    void onGui(const std::function<void(App &)> &change);

    App &m_app;
    const std::atomic<bool> &m_stopping;
};

} // namespace nt::ui
