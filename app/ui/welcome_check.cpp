#include "app/details_check.h"
#include "app/ui/app_window.h"
#include "app/ui/scaling.h"
#include "app/ui/theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace nt::ui {

void App::button_event()
{
    // One run per program start: once the run began, START is gone for good, and a
    // press that still reaches the handler does nothing.
    if (output)
        return;
    // Every press shows its outcome in orange at size 18, whatever it is.
    Scaling::font(stav, 18);
    setTextColor(stav, theme::orange);
    const DetailsVerdict verdict = checkDetails(subscriber());
    if (verdict != DetailsVerdict::Pass) {
        stav->clear();
        appendText(stav, refusalMessage(verdict));
        scrollToEnd(stav);
        return;
    }
    setupRunningScreen();
    threads();
}

} // namespace nt::ui
