#include "core/Parallel.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace oribel {

namespace {

constexpr size_t kChunk = 256;

} // namespace

void ParallelFor(size_t count, unsigned threads, WorkControl& control,
                 const std::function<void(size_t)>& body)
{
    std::atomic<size_t> next{0};
    const auto run = [&] {
        for (;;) {
            if (control.Cancelled.load(std::memory_order_relaxed))
                return;
            const size_t begin = next.fetch_add(kChunk, std::memory_order_relaxed);
            if (begin >= count)
                return;
            const size_t end = std::min(count, begin + kChunk);
            for (size_t i = begin; i < end; ++i)
                body(i);
            control.Done.fetch_add(end - begin, std::memory_order_relaxed);
        }
    };
    const size_t chunks = (count + kChunk - 1) / kChunk;
    const size_t helpers = std::min<size_t>(std::max(threads, 1U) - 1, chunks > 0 ? chunks - 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    try {
        for (size_t i = 0; i < helpers; ++i)
            pool.emplace_back(run);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one do the work.
    }
    run();
    for (std::thread& t : pool)
        t.join();
}

unsigned FileSystemThreads()
{
    return std::clamp(std::thread::hardware_concurrency() * 2, 4U, 16U);
}

std::vector<unsigned char> TestEach(size_t count, unsigned threads, WorkControl& control,
                                    const std::function<bool(size_t)>& test)
{
    std::vector<unsigned char> results(count, 0);
    ParallelFor(count, threads, control,
                [&](size_t i) { results[i] = test(i) ? 1 : 0; });
    return results;
}

} // namespace oribel
