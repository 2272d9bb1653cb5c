#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace oribel;

namespace {

int ThreadNice()
{
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// A background thread gives way to the others; the thread that started it keeps its priority.
TEST(ThreadPriority, LowersOnlyTheCallingThread)
{
    const int before = ThreadNice();
    int inside = 0;
    std::thread worker([&] {
        LowerThreadPriority();
        inside = ThreadNice();
    });
    worker.join();
    EXPECT_EQ(inside, std::min(before + 5, 19));
    EXPECT_EQ(ThreadNice(), before);
}

// A read's threads run as bulk work at the ordinary niceness, never in the idle class, which a
// busy machine starves; the thread that started them keeps its own scheduling.
TEST(ThreadPriority, BulkOnlyForTheCallingThread)
{
    const int before = ::sched_getscheduler(0);
    const int niceBefore = ThreadNice();
    int inside = -1;
    int niceInside = -100;
    std::thread worker([&] {
        BulkThreadPriority();
        inside = ::sched_getscheduler(0);
        niceInside = ThreadNice();
    });
    worker.join();
    EXPECT_EQ(inside, SCHED_BATCH);
    EXPECT_EQ(niceInside, niceBefore);
    EXPECT_EQ(::sched_getscheduler(0), before);
}

// The slice the scheduler gives the calling thread, in nanoseconds (0 where it tells none).
uint64_t ThreadSlice()
{
    struct {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime;
        uint64_t deadline;
        uint64_t period;
    } attributes{};
    attributes.size = sizeof attributes;
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0U) != 0)
        return 0;
    return attributes.runtime;
}

// The window's thread asks for short turns, keeping its class and niceness; the threads it starts
// afterwards (Qt's painting helpers) inherit them, and a read's threads drop them for bulk work.
TEST(ThreadPriority, InteractiveShortTurnsPassToHelpersButNotToBulkWork)
{
    uint64_t inside = 0;
    uint64_t helper = 0;
    uint64_t bulk = 0;
    int policy = -1;
    int nice = -100;
    const int niceBefore = ThreadNice();
    std::thread window([&] {
        InteractiveThreadPriority();
        inside = ThreadSlice();
        policy = ::sched_getscheduler(0);
        nice = ThreadNice();
        std::thread([&] { helper = ThreadSlice(); }).join();
        std::thread([&] {
            BulkThreadPriority();
            bulk = ThreadSlice();
        }).join();
    });
    window.join();
    if (inside != 1000000)
        GTEST_SKIP() << "this kernel takes no request for a thread's slice (it reports " << inside
                     << " ns)";
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, niceBefore);
    EXPECT_EQ(helper, inside);
    EXPECT_NE(bulk, inside);
    EXPECT_NE(ThreadSlice(), inside) << "only the calling thread asks";
}

// Work left to end on its own is waited for, so long as it ends within the time given.
TEST(ThreadPriority, BackgroundThreadsAreWaitedFor)
{
    std::atomic<bool> started{false};
    std::atomic<bool> go{false};
    std::thread worker([&] {
        CountAsBackgroundThread();
        started = true;
        while (!go.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(WaitForBackgroundThreads(std::chrono::milliseconds(50)));
    go = true;
    EXPECT_TRUE(WaitForBackgroundThreads(std::chrono::seconds(10)));
    worker.join();
    EXPECT_TRUE(WaitForBackgroundThreads(std::chrono::milliseconds(0)));
}

} // namespace
