#pragma once

#include <QtGlobal>

#include <chrono>
#include <thread>

namespace nt::test {

// A process that is gone, or a zombie nobody has reaped yet, runs no more.
bool processIsGone(qint64 pid);

// Waits until the condition holds or the time is up; true if it held.
template <typename Condition>
bool waitFor(Condition condition,
             std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace nt::test
