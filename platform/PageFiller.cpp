#include "platform/PageFiller.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/ThreadPriority.h"

namespace oribel {

namespace {

#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Pages made at a time. The system holds the process's map while it makes them, and a thread
// that maps or unmaps memory meanwhile (the window's thread freeing a large block) waits for
// that: a stretch this size takes well under a millisecond.
constexpr size_t kStretch = size_t{1} << 20;

size_t PageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Makes the pages of [begin, end), both page aligned; false when the system cannot.
bool MakePages(const char* begin, const char* end)
{
    // EINVAL: a system without the call. Other failures (memory given back meanwhile, no memory
    // to be had) only leave the pages to be made at the first write, as without this.
    return ::madvise(const_cast<char*>(begin), static_cast<size_t>(end - begin),
                     MADV_POPULATE_WRITE) == 0 ||
           errno != EINVAL;
}

bool Probe()
{
    // A page of its own, asked for the way Fill asks.
    void* page = ::mmap(nullptr, PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (page == MAP_FAILED)
        return false;
    const bool ok = ::madvise(page, PageSize(), MADV_POPULATE_WRITE) == 0;
    ::munmap(page, PageSize());
    return ok;
}
#endif

} // namespace

bool PageFiller::Supported()
{
#if defined(__linux__)
    static const bool supported = Probe();
    return supported;
#else
    return false;
#endif
}

PageFiller::~PageFiller()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PageFiller::Fill(const void* begin, const void* end)
{
#if defined(__linux__)
    if (!Supported())
        return;
    const auto page = static_cast<uintptr_t>(PageSize());
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (last <= first)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_next = reinterpret_cast<const char*>(first);
        m_end = reinterpret_cast<const char*>(last);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_cv.notify_all();
#else
    (void)begin;
    (void)end;
#endif
}

void PageFiller::WaitUntilDone()
{
    std::unique_lock lock(m_mutex);
    m_doneCv.wait(lock, [this] { return !m_busy && m_next == m_end; });
}

void PageFiller::Run()
{
#if defined(__linux__)
    // Below the window's thread, but ahead of the read's threads, which run only on time nobody
    // else wants: pages made late are made by the window's thread itself, at its first write.
    LowerThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_quit || m_next != m_end; });
        if (m_quit)
            break;
        const char* const from = m_next;
        const char* const to = from + std::min(kStretch, static_cast<size_t>(m_end - from));
        m_next = to;
        m_busy = true;
        lock.unlock();
        const bool ok = MakePages(from, to);
        lock.lock();
        m_busy = false;
        if (!ok)
            m_next = m_end; // given up: the pages come at the first write
        if (m_next == m_end)
            m_doneCv.notify_all();
    }
    m_busy = false;
    m_doneCv.notify_all();
#endif
}

} // namespace oribel
