#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FolderCalls.h"

namespace oribel::test {

// The real folder calls, except that a call on a path under a held place waits until the test
// releases it, as a call into a hung share would, and every call can be made to take a while, as
// on a disk waking up. A held call gives up after `MaxHold`, so that a fault shows as a failure
// rather than a suite that never ends. The mount table's text can be given.
class GatedFolderCalls : public FolderCalls {
public:
    static constexpr std::chrono::seconds MaxHold{20};

    int Stat(const std::string& path, struct stat* st) const override
    {
        Pass(path);
        return FolderCalls::Stat(path, st);
    }

    bool ReadFolder(const std::string& folder,
                    const std::function<bool(const char*, unsigned char)>& entry) const override
    {
        Pass(folder);
        return FolderCalls::ReadFolder(folder, entry);
    }

    std::string ReadMountTable() const override
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_hasMountTable)
                return m_mountTable;
        }
        return FolderCalls::ReadMountTable();
    }

    // Calls on `place` and everything under it wait from now on.
    void Hold(const std::string& place)
    {
        const std::lock_guard lock(m_mutex);
        m_held.push_back(place);
    }
    // Lets every held call go on, and later ones pass.
    void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_held.clear();
        m_released.notify_all();
    }
    // Every call takes this long from now on.
    void SetDelay(std::chrono::milliseconds delay)
    {
        const std::lock_guard lock(m_mutex);
        m_delay = delay;
    }
    void SetMountTable(std::string text)
    {
        const std::lock_guard lock(m_mutex);
        m_mountTable = std::move(text);
        m_hasMountTable = true;
    }

    // How many calls wait now.
    int Waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // Whether a call had to give up waiting.
    bool GaveUp() const
    {
        const std::lock_guard lock(m_mutex);
        return m_gaveUp;
    }

private:
    bool IsHeld(const std::string& path) const
    {
        for (const std::string& place : m_held)
            if (path == place || (path.starts_with(place) && path[place.size()] == '/'))
                return true;
        return false;
    }

    // A call on a link into a held place waits too, as the link is followed.
    void Pass(const std::string& path) const
    {
        std::string target;
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
        const auto held = [&] { return IsHeld(path) || (!target.empty() && IsHeld(target)); };
        std::unique_lock lock(m_mutex);
        const std::chrono::milliseconds delay = m_delay;
        if (held()) {
            ++m_waiting;
            if (!m_released.wait_for(lock, MaxHold, [&] { return !held(); }))
                m_gaveUp = true;
            --m_waiting;
        }
        lock.unlock();
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    std::vector<std::string> m_held;
    std::chrono::milliseconds m_delay{0};
    std::string m_mountTable;
    bool m_hasMountTable = false;
    mutable int m_waiting = 0;
    mutable bool m_gaveUp = false;
};

} // namespace oribel::test
