#pragma once

#include "run/run_ui.h"

#include <QStringList>

#include <mutex>

namespace nt::test {

// Records every change a run makes to the window, one line per call:
// "queue|text", "statusAppend|text", "progress|0.5", "heading|text|size|bold", ...
class RecordingUi : public RunUi {
public:
    Subscriber subscriber;

    void queue(const QString &text) override { add(QStringLiteral("queue|") + text); }
    void statusClear() override { add(QStringLiteral("statusClear")); }
    void statusAppend(const QString &text) override { add(QStringLiteral("statusAppend|") + text); }
    void statusScrollToEnd() override { add(QStringLiteral("statusScrollToEnd")); }
    void setHeading(const QString &text, int fontSize, bool bold) override
    {
        add(QStringLiteral("heading|%1|%2|%3")
                .arg(text)
                .arg(fontSize)
                .arg(bold ? "bold" : "normal"));
    }
    void outputReset() override { add(QStringLiteral("outputReset")); }
    void outputInsert(const QString &text) override { add(QStringLiteral("outputInsert|") + text); }
    void outputScrollToEnd() override { add(QStringLiteral("outputScrollToEnd")); }
    void setProgress(double value) override
    {
        add(QStringLiteral("progress|") + QString::number(value));
    }
    Subscriber readSubscriber() override
    {
        add(QStringLiteral("readSubscriber"));
        return subscriber;
    }
    void sidebarLabelDone() override { add(QStringLiteral("sidebarLabelDone")); }
    void stopActivity() override { add(QStringLiteral("stopActivity")); }
    void hideOutput() override { add(QStringLiteral("hideOutput")); }
    void headingToFinished() override { add(QStringLiteral("headingToFinished")); }
    void showSummary(const QStringList &lines) override
    {
        add(QStringLiteral("showSummary|") + lines.join(QLatin1Char('|')));
    }
    void showEndPanel() override { add(QStringLiteral("showEndPanel")); }

    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Only the calls whose kind is one of kinds ("queue", "statusAppend", ...).
    QStringList callsOf(const QStringList &kinds) const
    {
        QStringList out;
        for (const QString &c : calls())
            if (kinds.contains(c.section(QLatin1Char('|'), 0, 0)))
                out << c;
        return out;
    }
    // The text the status box would show.
    QString statusText() const
    {
        QString s;
        for (const QString &c : calls()) {
            if (c == QLatin1String("statusClear"))
                s.clear();
            else if (c.startsWith(QLatin1String("statusAppend|")))
                s += c.mid(13);
        }
        return s;
    }

private:
    void add(const QString &line)
    {
        std::lock_guard lock(m_mutex);
        m_calls << line;
    }
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

} // namespace nt::test
