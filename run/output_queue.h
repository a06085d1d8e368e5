#pragma once

#include <QString>

#include <deque>
#include <mutex>

namespace nt {

// The unbounded first-in-first-out channel from the worker to the drain. Putting a
// text never waits for the GUI.
class OutputQueue {
public:
    void put(QString text)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(text));
    }

    // Takes everything queued so far, oldest first, joined into one text.
    QString takeAll()
    {
        std::deque<QString> items;
        {
            std::lock_guard lock(m_mutex);
            items.swap(m_items);
        }
        qsizetype size = 0;
        for (const QString &s : items)
            size += s.size();
        QString joined;
        joined.reserve(size);
        for (const QString &s : items)
            joined += s;
        return joined;
    }

    // Takes the oldest text alone; false when the queue is empty. Unlike takeAll it
    // copies nothing, however large the texts.
    bool take(QString &text)
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return false;
        text = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }

    bool empty() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.empty();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<QString> m_items;
};

} // namespace nt
