#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/FileProbe.h"
#include "tests/support/CallsInFlight.h"

namespace oribel::test {

// The real probe, except that probing a path ending in the gate's name waits until the test
// opens the gate: a read can be held in the middle and looked at. The existence test has a gate
// of its own, so that list work can be caught while it runs.
class GatedProbe : public FileProbe {
public:
    // Opens the gates and waits for the calls still running, which the program may have left
    // behind.
    ~GatedProbe() override
    {
        Open();
        OpenExists();
        m_calls.WaitForNone();
    }

    int64_t FileSize(const std::string& path) const override
    {
        const CallsInFlight::Guard call(m_calls);
        if (!m_gateName.empty() && path.ends_with(m_gateName)) {
            std::unique_lock lock(m_mutex);
            m_waiting = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_open; });
        }
        return FileProbe::FileSize(path);
    }

    Existence FileExists(const std::string& path) const override
    {
        const CallsInFlight::Guard call(m_calls);
        if (!m_existsGate.empty() && path.ends_with(m_existsGate)) {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_existsOpen; });
        }
        return FileProbe::FileExists(path);
    }

    void Close(std::string name)
    {
        std::lock_guard lock(m_mutex);
        m_gateName = std::move(name);
        m_open = false;
        m_waiting = false;
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void CloseExists(std::string name)
    {
        std::lock_guard lock(m_mutex);
        m_existsGate = std::move(name);
        m_existsOpen = false;
    }
    void OpenExists()
    {
        std::lock_guard lock(m_mutex);
        m_existsOpen = true;
        m_cv.notify_all();
    }
    bool Waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    CallsInFlight m_calls;
    std::string m_gateName;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    mutable bool m_waiting = false;
    bool m_open = true;
    std::string m_existsGate;
    bool m_existsOpen = true;
};

} // namespace oribel::test
