#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace oribel {

// Runs jobs that may wait on the file system, off the UI thread, in the order posted. A couple of
// threads serve the queue; when every one of them has been busy with one job for longer than
// `StalledAfter` and jobs wait, Kick() starts one more, so one stuck call holds back nothing but
// itself. Threads end when the queue is empty. Nothing ever waits for them: a thread stuck in a
// share keeps only its job's own captures alive, and the runner may go meanwhile.
class CallRunner {
public:
    static constexpr std::chrono::milliseconds StalledAfter{100};

    explicit CallRunner(int threads = 2);
    ~CallRunner();
    CallRunner(const CallRunner&) = delete;
    CallRunner& operator=(const CallRunner&) = delete;

    void Post(std::function<void()> job);
    // Drops the jobs not started yet and takes no more.
    void Stop();
    // Starts another thread when jobs wait and every thread has stalled; true while jobs wait.
    bool Kick();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace oribel
