#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace oribel {

// Has the pages of a stretch of memory made ready ahead of the thread that will first write
// there. Memory only reserved costs a page fault at the first write to each page: on a list of
// a million rows that is tens of milliseconds of the window's thread spent waiting for the
// system to clear pages, which a thread of its own can spend beside it instead. The contents are
// never touched: only the system's mapping of the pages is made, so the memory may be written
// meanwhile, and memory given back or reused meanwhile only has its pages made in vain.
class PageFiller {
public:
    PageFiller() = default;
    PageFiller(const PageFiller&) = delete;
    PageFiller& operator=(const PageFiller&) = delete;
    // Waits for the stretch being made at the moment, a small one.
    ~PageFiller();

    // Asks for the pages wholly inside [begin, end) to be made, in place of what was asked
    // before and not made yet. Returns at once.
    void Fill(const void* begin, const void* end);
    // Waits until everything asked is made, or given up; for tests.
    void WaitUntilDone();
    // Whether the system makes pages ahead at all; false where it cannot (then Fill does nothing).
    static bool Supported();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_doneCv;
    const char* m_next = nullptr; // the first page not made yet
    const char* m_end = nullptr;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace oribel
