#pragma once

#include "run/subscriber.h"

#include <QString>

#include <atomic>

namespace nt {

struct Settings;

// The window as one send attempt sees it. Each call is carried out on the GUI
// thread and has finished when it returns.
class MailUi {
public:
    virtual ~MailUi() = default;
    // End panel and any earlier e-mail panel hidden, a new empty e-mail panel shown,
    // heading "Email sa odosiela" (size 40, bold).
    virtual void beginAttempt() = 0;
    // The four entry fields, read again.
    virtual Subscriber readSubscriber() = 0;
    // The send succeeded: seconds_left = 15 and the countdown starts.
    virtual void sent() = 0;
    // The attempt failed: heading = mailFailureText (size 18, normal weight), red
    // "ZAVRIEŤ" and "Znova odoslať" (a fresh attempt) in the e-mail panel.
    virtual void failed() = 0;
};

// One send attempt of the report e-mail; the body of every e-mail thread. A failed
// attempt appends a mail failure record to the report file. When *stop is set (the
// window is closing) it returns without touching the window again.
void odeslat_email(const Settings &settings, MailUi &ui, const std::atomic<bool> *stop);

// The heading after a failed attempt: nine lines, no line break at the end.
QString mailFailureText(const QString &emailTo);

// The heading during the countdown: four lines, no line break at the end.
QString successText(int secondsLeft);

} // namespace nt
