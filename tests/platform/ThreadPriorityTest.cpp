#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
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
