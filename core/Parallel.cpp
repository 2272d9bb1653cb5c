#include "core/Parallel.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace oribel {

namespace {

// Items handed out at a time, at most; fewer when the items are few, so that every thread gets
// some (a check on a slow share may take a good part of a second per item).
constexpr size_t kMaxChunk = 256;
// Chunks handed out per thread, at least, as long as the items allow.
constexpr size_t kChunksPerThread = 8;

} // namespace

void ParallelFor(size_t count, unsigned threads, WorkControl& control,
                 const std::function<void(size_t)>& body)
{
    std::atomic<size_t> next{0};
    const size_t chunk = std::clamp<size_t>(
        count / (size_t{std::max(threads, 1U)} * kChunksPerThread), 1, kMaxChunk);
    const auto run = [&] {
        for (;;) {
            const size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count)
                return;
            const size_t end = std::min(count, begin + chunk);
            // The flag is looked at before every item, so that a cancel is seen after the item
            // in hand, not after a whole chunk of slow ones.
            for (size_t i = begin; i < end; ++i) {
                if (control.Cancelled.load(std::memory_order_relaxed)) {
                    control.Done.fetch_add(i - begin, std::memory_order_relaxed);
                    return;
                }
                body(i);
            }
            control.Done.fetch_add(end - begin, std::memory_order_relaxed);
        }
    };
    const size_t chunks = (count + chunk - 1) / chunk;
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
    ParallelFor(count, threads, control, [&](size_t i) { results[i] = test(i) ? 1 : 0; });
    return results;
}

} // namespace oribel
