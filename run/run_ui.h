#pragma once

#include "run/subscriber.h"

#include <QString>
#include <QStringList>

namespace nt {

// Every change a run makes to the window. Except for queue(), each call is carried
// out on the GUI thread and has finished when it returns, so calls take effect in
// the order the run makes them. Tests record the calls instead of showing them.
class RunUi {
public:
    virtual ~RunUi() = default;

    // Puts a text on the output queue; never waits.
    virtual void queue(const QString &text) = 0;

    virtual void statusClear() = 0;
    virtual void statusAppend(const QString &text) = 0; // inserted at the end, as is
    virtual void statusScrollToEnd() = 0;

    // Status heading text, font size and weight.
    virtual void setHeading(const QString &text, int fontSize, bool bold) = 0;

    virtual void outputReset() = 0;                     // emptied, size 15, white
    virtual void outputInsert(const QString &text) = 0; // direct insert at the end
    virtual void outputScrollToEnd() = 0;

    virtual void setProgress(double value) = 0; // 0 to 1

    // Reads the hidden entry fields again.
    virtual Subscriber readSubscriber() = 0;

    // The finish, step by step.
    virtual void sidebarLabelDone() = 0; // "Test dokončený" replaces the sidebar label
    virtual void stopActivity() = 0;     // activity bar stopped and hidden
    virtual void hideOutput() = 0;
    virtual void headingToFinished() = 0; // "Test bol dokončený", size 40, moved to row 0
    // The subscriber's summary under the heading (Settings::subscriber_summary).
    virtual void showSummary(const QStringList &lines) = 0;
    virtual void showEndPanel() = 0;
};

} // namespace nt
