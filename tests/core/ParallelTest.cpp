#include "core/Parallel.h"

#include <gtest/gtest.h>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace oribel;

namespace {

TEST(ParallelTest, EveryItemIsVisitedOnceAndResultsKeepItemOrder)
{
    struct Case {
        size_t count;
        unsigned threads;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{255, 1}, Case{257, 3}, Case{10000, 16},
                         Case{10000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads");
        WorkControl control;
        control.Total = c.count;
        std::vector<std::atomic<int>> visits(c.count);
        const std::vector<unsigned char> results =
            TestEach(c.count, c.threads, control, [&](size_t i) {
                visits[i].fetch_add(1);
                return i % 3 == 1;
            });
        ASSERT_EQ(results.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(visits[i].load(), 1) << i;
            EXPECT_EQ(results[i], i % 3 == 1 ? 1 : 0) << i;
        }
        EXPECT_EQ(control.Done.load(), c.count);
    }
}

TEST(ParallelTest, WorkIsSharedAmongThreads)
{
    WorkControl control;
    std::mutex mutex;
    std::set<std::thread::id> seen;
    ParallelFor(4096, 4, control, [&](size_t) {
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
        // Long enough that one thread cannot take every chunk before the others start.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    });
    EXPECT_GT(seen.size(), 1u);
    EXPECT_LE(seen.size(), 4u);
}

TEST(ParallelTest, CancellingStopsHandingOutWork)
{
    WorkControl control;
    control.Total = 100000;
    std::atomic<size_t> visited{0};
    const std::vector<unsigned char> results = TestEach(100000, 2, control, [&](size_t) {
        if (visited.fetch_add(1) == 300)
            control.Cancelled.store(true);
        return true;
    });
    // Only the chunks already begun finish: a few hundred items, not all of them.
    EXPECT_LT(visited.load(), 2000u);
    EXPECT_EQ(control.Done.load(), visited.load());
    size_t set = 0;
    for (unsigned char r : results)
        set += r;
    EXPECT_EQ(set, visited.load());
}

TEST(ParallelTest, NoItemIsBegunOnceCancelled)
{
    // Few items that each take a while (a network share): a cancel must not wait for the rest
    // of the chunk in hand.
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        WorkControl control;
        control.Total = 2000;
        std::atomic<size_t> begun{0};
        std::atomic<size_t> begunAfterCancel{0};
        ParallelFor(2000, threads, control, [&](size_t) {
            if (control.Cancelled.load())
                begunAfterCancel.fetch_add(1);
            if (begun.fetch_add(1) == 5)
                control.Cancelled.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // Only a thread that looked at the flag just before it was raised may begin one more.
        EXPECT_LT(begunAfterCancel.load(), threads);
        EXPECT_LE(begun.load(), 6 + threads);
        EXPECT_EQ(control.Done.load(), begun.load());
    }
}

} // namespace
