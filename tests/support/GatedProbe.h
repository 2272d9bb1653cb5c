#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/FileProbe.h"

namespace oribel::test {

// The real probe, except that probing a path ending in the gate's name waits until the test
// opens the gate: a read can be held in the middle and looked at.
class GatedProbe : public FileProbe {
public:
    int64_t FileSize(const std::string& path) const override
    {
        if (!m_gateName.empty() && path.ends_with(m_gateName)) {
            std::unique_lock lock(m_mutex);
            m_waiting = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_open; });
        }
        return FileProbe::FileSize(path);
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
    bool Waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::string m_gateName;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    mutable bool m_waiting = false;
    bool m_open = true;
};

} // namespace oribel::test
