#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ThreadPriority.h"

namespace oribel::test {

// Counts the calls running inside a test's probe, so that the probe can wait for them before it
// goes: a read or a search the program stopped and left to end on its own may still be inside a
// call when the test ends.
class CallsInFlight {
public:
    class Guard {
    public:
        explicit Guard(const CallsInFlight& calls) : m_calls(calls)
        {
            m_calls.m_count.fetch_add(1, std::memory_order_relaxed);
        }
        ~Guard() { m_calls.m_count.fetch_sub(1, std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        const CallsInFlight& m_calls;
    };

    // Returns once no call is running, and the threads the program left to end on their own
    // have ended or had a few seconds for it: one that looked at the stop a moment before it
    // came may still begin a call.
    void WaitForNone() const
    {
        while (m_count.load(std::memory_order_acquire) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        WaitForBackgroundThreads(std::chrono::seconds(3));
        while (m_count.load(std::memory_order_acquire) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    mutable std::atomic<int> m_count{0};
};

} // namespace oribel::test
