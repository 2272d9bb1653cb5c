#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace oribel {

// Cooperative stop and progress for work spread over threads.
struct WorkControl {
    std::atomic<bool> Cancelled{false};
    std::atomic<size_t> Done{0}; // items finished so far
    size_t Total = 0;
};

// Calls `body(i)` for every i in [0, count) on up to `threads` threads (the caller's own thread
// among them), handing out the indices in small consecutive chunks. Once `control.Cancelled` is
// set, no item is begun any more; `control.Done` counts the items finished. Returns when every
// thread has ended. `body` must not throw and may run for the indices in any order.
void ParallelFor(size_t count, unsigned threads, WorkControl& control,
                 const std::function<void(size_t)>& body);

// How many threads to use for work that mostly waits on the file system: enough to keep a slow
// disk or a network share busy, at least one per core.
unsigned FileSystemThreads();

// Evaluates `test` for every item on `threads` threads and returns the results in item order
// (1 where the test held, 0 where not; items left when cancelled stay 0).
std::vector<unsigned char> TestEach(size_t count, unsigned threads, WorkControl& control,
                                    const std::function<bool(size_t)>& test);

} // namespace oribel
