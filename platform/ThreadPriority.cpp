#include "platform/ThreadPriority.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace oribel {

void LowerThreadPriority()
{
#ifdef __linux__
    // On Linux the niceness belongs to each thread, named by its thread id.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, self, nice + 5 > 19 ? 19 : nice + 5);
#endif
}

namespace {

struct BackgroundThreads {
    std::mutex mutex;
    std::condition_variable gone;
    int count = 0;
};

// Never destroyed: threads may outlive every static object.
BackgroundThreads& Background()
{
    static auto* const threads = new BackgroundThreads;
    return *threads;
}

void Ended(void*)
{
    const std::lock_guard lock(Background().mutex);
    if (--Background().count == 0)
        Background().gone.notify_all();
}

} // namespace

void CountAsBackgroundThread()
{
    {
        const std::lock_guard lock(Background().mutex);
        ++Background().count;
    }
    // The count drops in a destructor of the thread's own data, which the system calls when
    // the thread ends, after those Qt registered before (Qt's data of the thread is cleaned up by
    // then), so that a wait that returns leaves nothing of the thread to run.
    static const pthread_key_t key = [] {
        pthread_key_t k{};
        pthread_key_create(&k, Ended);
        return k;
    }();
    static char marker;
    pthread_setspecific(key, &marker);
}

bool WaitForBackgroundThreads(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(Background().mutex);
    return Background().gone.wait_for(lock, timeout, [] { return Background().count == 0; });
}

#ifdef __linux__
namespace {

// Sets the calling thread's policy, keeping its niceness, with `slice` nanoseconds asked of the
// fair scheduler (0: the system's own). sched_setattr, for which the C library has no wrapper,
// takes the system's own layout of its argument. False when it was refused.
bool SetScheduling(int policy, uint64_t slice)
{
    struct Attributes {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime;
        uint64_t deadline;
        uint64_t period;
    };
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0)
        return false;
    Attributes attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = static_cast<uint32_t>(policy);
    attributes.nice = nice;
    attributes.runtime = slice;
    return ::syscall(SYS_sched_setattr, 0, &attributes, 0U) == 0;
}

} // namespace
#endif

void InteractiveThreadPriority()
{
#ifdef __linux__
    if (::sched_getscheduler(0) == SCHED_OTHER)
        SetScheduling(SCHED_OTHER, 1000 * 1000);
#endif
}

void BulkThreadPriority()
{
#ifdef __linux__
    // The scheduling policy, like the niceness, belongs to each thread: 0 names the caller. A
    // thread of the idle class would get nearly nothing on a busy machine, and one holding a lock
    // the window's thread waits for would hold the window as long. The short turns a thread may
    // have inherited from the window's are dropped with the change.
    if (SetScheduling(SCHED_BATCH, 0))
        return;
    sched_param param{};
    ::sched_setscheduler(0, SCHED_BATCH, &param);
#endif
}

} // namespace oribel
