/*
 * Keeps jobs in a State shared with detached threads, which take them in posting order under the
 * mutex and run each with the mutex released. Post starts a thread while fewer than usualThreads
 * run. Kick starts an extra one when every running thread's current job began more than
 * StalledAfter ago. Each thread holds the State through a shared pointer, so the runner may be
 * destroyed while threads still run.
 */
#include "platform/CallRunner.h"

#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace oribel {

struct CallRunner::State : std::enable_shared_from_this<State> {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    // When each running thread began its current job; max() while it picks the next.
    std::list<Clock::time_point> busySince;
    int usualThreads = 2;
    bool closed = false;

    // Called with the mutex held.
    void Start()
    {
        // An entry of max() marks a thread between jobs, which Kick never counts as stalled. List
        // iterators stay valid while other entries are erased, so each thread keeps its own.
        busySince.push_back(Clock::time_point::max());
        const auto mine = std::prev(busySince.end());
        std::thread([self = shared_from_this(), mine] { self->Serve(mine); }).detach();
    }

    void Serve(std::list<Clock::time_point>::iterator mine)
    {
        std::unique_lock lock(mutex);
        while (!closed && !jobs.empty()) {
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            *mine = Clock::now();
            lock.unlock();
            job();
            job = nullptr; // the captures go before the next job, outside the lock
            lock.lock();
            *mine = Clock::time_point::max();
        }
        // Erased under the mutex, so busySince.size() counts the running threads whenever Post and
        // Kick read it.
        busySince.erase(mine);
    }
};

CallRunner::CallRunner(int threads) : m_state(std::make_shared<State>())
{
    m_state->usualThreads = threads;
}

CallRunner::~CallRunner()
{
    Stop();
}

void CallRunner::Stop()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        // The swapped-out jobs are destroyed when dropped leaves scope, after the lock is
        // released, so their captures never go while the mutex is held.
        dropped.swap(m_state->jobs);
    }
}

void CallRunner::Post(std::function<void()> job)
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return;
    m_state->jobs.push_back(std::move(job));
    if (static_cast<int>(m_state->busySince.size()) < m_state->usualThreads)
        m_state->Start();
}

bool CallRunner::Kick()
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->jobs.empty())
        return false;
    const auto stalled = State::Clock::now() - StalledAfter;
    bool allStalled = true;
    // With no thread running, allStalled stays true, so waiting jobs get a thread.
    for (const auto since : m_state->busySince)
        allStalled = allStalled && since <= stalled;
    if (allStalled || static_cast<int>(m_state->busySince.size()) < m_state->usualThreads)
        m_state->Start();
    return true;
}

} // namespace oribel
