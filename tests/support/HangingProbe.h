#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/FileProbe.h"
#include "tests/support/CallsInFlight.h"

namespace oribel::test {

// The real probe, except for paths that hold a marker the test names, as a network share may
// behave: calls on them wait until the test releases the marker (a hung share), take a given
// time (a slow one), or have stat fail with a given errno (a share cut off, a denied look); the
// size of such a path is then -1, as for any file that cannot be opened.
class HangingProbe : public FileProbe {
public:
    ~HangingProbe() override
    {
        ReleaseAll();
        m_calls.WaitForNone();
    }

    void Hang(const std::string& marker)
    {
        std::lock_guard lock(m_mutex);
        m_hung.insert(marker);
    }
    void Release(const std::string& marker)
    {
        std::lock_guard lock(m_mutex);
        m_hung.erase(marker);
        m_cv.notify_all();
    }
    void ReleaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_hung.clear();
        m_cv.notify_all();
    }
    void Slow(const std::string& marker, int ms)
    {
        std::lock_guard lock(m_mutex);
        m_slow[marker] = ms;
    }
    void Fail(const std::string& marker, int error)
    {
        std::lock_guard lock(m_mutex);
        m_failing[marker] = error;
    }
    // Calls held by a hung marker now.
    int Held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Calls made so far, held or not.
    int Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_callCount;
    }

    int64_t FileSize(const std::string& path) const override
    {
        const CallsInFlight::Guard call(m_calls);
        Behave(path);
        if (FailureFor(path) != 0)
            return -1;
        return FileProbe::FileSize(path);
    }

    Existence FileExists(const std::string& path) const override
    {
        const CallsInFlight::Guard call(m_calls);
        Behave(path);
        return FileProbe::FileExists(path);
    }

protected:
    int Stat(const std::string& path, struct stat* st) const override
    {
        if (const int error = FailureFor(path); error != 0) {
            errno = error;
            return -1;
        }
        return FileProbe::Stat(path, st);
    }

private:
    static bool Holds(const std::string& path, const std::string& marker)
    {
        return path.find(marker) != std::string::npos;
    }

    int FailureFor(const std::string& path) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [marker, error] : m_failing)
            if (Holds(path, marker))
                return error;
        return 0;
    }

    void Behave(const std::string& path) const
    {
        int delay = 0;
        {
            std::unique_lock lock(m_mutex);
            ++m_callCount;
            const auto hung = [&] {
                for (const std::string& marker : m_hung)
                    if (Holds(path, marker))
                        return true;
                return false;
            };
            if (hung()) {
                ++m_held;
                m_cv.wait(lock, [&] { return !hung(); });
                --m_held;
            }
            for (const auto& [marker, ms] : m_slow)
                if (Holds(path, marker))
                    delay = ms;
        }
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }

    CallsInFlight m_calls;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::set<std::string> m_hung;
    std::map<std::string, int> m_slow;
    std::map<std::string, int> m_failing;
    mutable int m_held = 0;
    mutable int m_callCount = 0;
};

// Lets a probe's held calls go after a while from a thread of its own, so that a test of
// something that must not wait for them fails, rather than hangs, when it does wait.
class Watchdog {
public:
    Watchdog(HangingProbe& probe, std::chrono::milliseconds after)
        : m_thread([&probe, after, this] {
              std::unique_lock lock(m_mutex);
              if (!m_cv.wait_for(lock, after, [this] { return m_done; }))
                  probe.ReleaseAll();
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace oribel::test
