/*
 * Queues a read's entries for the window's thread. Push adds whole pieces with their figures and
 * blocks the reader while too many entries wait. Late records sizes that came after their entries,
 * and AddOutstanding with WaitForLateSizes tracks how many are still due. Take and TakeParts drain
 * the queue, and AfterTake hands over only the late sizes whose entries are already out. Finish
 * stores the outcome, which a take returns once nothing is left. The window is told at most once
 * between takes, and never after Stop.
 */
#include "reading/HandOver.h"

#include <algorithm>
#include <iterator>

namespace oribel {

namespace {

// The reader waits when the window falls this far behind, bounding the memory in flight.
constexpr size_t kMaxPendingEntries = size_t{128} * 1024;

} // namespace

// Resetting m_frontTaken with the queue keeps a later Take from starting partway into a piece that
// no longer exists.
void HandOver::Stop()
{
    const std::lock_guard lock(m_mutex);
    m_stop = true;
    m_pending.clear();
    m_pendingWidths.clear();
    m_pendingFigures.clear();
    m_pendingCount = 0;
    m_frontTaken = 0;
    m_late.clear();
    m_roomCv.notify_all();
    m_lateCv.notify_all();
}

// Stop makes ToTell refuse, and taking m_notifyMutex waits for any Tell already running; a Tell
// decided earlier then finds m_notify empty.
void HandOver::Detach()
{
    Stop();
    const std::lock_guard lock(m_notifyMutex);
    m_notify = nullptr;
}

bool HandOver::ToTell()
{
    if (m_notified || m_stop)
        return false;
    m_notified = true;
    return true;
}

void HandOver::Tell()
{
    const std::lock_guard lock(m_notifyMutex);
    if (m_notify)
        m_notify();
}

void HandOver::Push(std::vector<PlaylistEntry>&& entries, std::vector<ColumnWidths>&& widths)
{
    if (entries.empty())
        return;
    PartFigures figures = Figures(entries, widths);
    bool tell = false;
    {
        std::unique_lock lock(m_mutex);
        // The check is made before adding, and a piece goes in whole, so the count may go past the
        // limit by up to one piece.
        if (m_pendingCount >= kMaxPendingEntries)
            m_roomCv.wait(lock, [this] { return m_stop || m_pendingCount < kMaxPendingEntries; });
        // Woken by Stop, the piece is dropped.
        if (m_stop)
            return;
        m_pendingCount += entries.size();
        m_pending.push_back(std::move(entries));
        m_pendingWidths.push_back(std::move(widths));
        m_pendingFigures.push_back(std::move(figures));
        tell = ToTell();
    }
    if (tell)
        Tell();
}

void HandOver::AddOutstanding(int64_t count)
{
    const std::lock_guard lock(m_mutex);
    m_outstanding += count;
}

void HandOver::Late(int64_t ticket, int64_t size)
{
    bool tell = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        m_late.push_back({ticket, size});
        // After early returns m_outstanding may be below zero, so only reaching exactly zero wakes
        // the waiter.
        if (--m_outstanding == 0)
            m_lateCv.notify_all();
        tell = ToTell();
    }
    if (tell)
        Tell();
}

void HandOver::WaitForLateSizes()
{
    std::unique_lock lock(m_mutex);
    m_lateCv.wait(lock, [this] { return m_stop || m_outstanding == 0; });
}

void HandOver::Finish(LoadOutcome outcome)
{
    bool tell = false;
    {
        const std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        m_ended = true;
        // Told even when a notice is still unanswered: the window may be holding off its next
        // take, and once the read has ended it takes what is left at once.
        m_notified = false;
        tell = ToTell();
    }
    if (tell)
        Tell();
}

// With pieces of 5 and 3 waiting and maxCount 6, the first piece goes whole and is popped, then
// one entry of the second, leaving m_frontTaken at 1.
std::optional<LoadOutcome> HandOver::Take(std::vector<PlaylistEntry>& out, size_t maxCount,
                                          std::vector<ColumnWidths>* widths,
                                          std::vector<LateSize>* late)
{
    const std::lock_guard lock(m_mutex);
    m_notified = false;
    size_t taken = 0;
    while (taken < maxCount && !m_pending.empty()) {
        std::vector<PlaylistEntry>& part = m_pending.front();
        const std::vector<ColumnWidths>& partWidths = m_pendingWidths.front();
        const size_t n = std::min(maxCount - taken, part.size() - m_frontTaken);
        const auto first = static_cast<std::ptrdiff_t>(m_frontTaken);
        const auto last = first + static_cast<std::ptrdiff_t>(n);
        out.insert(out.end(), std::make_move_iterator(part.begin() + first),
                   std::make_move_iterator(part.begin() + last));
        if (widths != nullptr)
            widths->insert(widths->end(), partWidths.begin() + first, partWidths.begin() + last);
        taken += n;
        m_frontTaken += n;
        if (m_frontTaken == part.size()) {
            m_pending.pop_front();
            m_pendingWidths.pop_front();
            m_pendingFigures.pop_front();
            m_frontTaken = 0;
        }
    }
    m_pendingCount -= taken;
    m_taken += static_cast<int64_t>(taken);
    return AfterTake(late);
}

std::optional<LoadOutcome> HandOver::TakeParts(std::vector<std::vector<PlaylistEntry>>& parts,
                                               std::vector<PartFigures>& figures,
                                               std::vector<LateSize>* late)
{
    const std::lock_guard lock(m_mutex);
    m_notified = false;
    // The stored figures cover the whole piece, including entries Take already moved out, so they
    // are rebuilt for what remains.
    if (m_frontTaken > 0 && !m_pending.empty()) {
        // What Take left of the first piece, with figures of its own.
        const auto taken = static_cast<std::ptrdiff_t>(m_frontTaken);
        std::vector<PlaylistEntry>& rest = m_pending.front();
        std::vector<ColumnWidths>& restWidths = m_pendingWidths.front();
        rest.erase(rest.begin(), rest.begin() + taken);
        restWidths.erase(restWidths.begin(), restWidths.begin() + taken);
        m_pendingFigures.front() = Figures(rest, restWidths);
        m_frontTaken = 0;
    }
    for (auto& part : m_pending)
        parts.push_back(std::move(part));
    for (auto& partFigures : m_pendingFigures)
        figures.push_back(std::move(partFigures));
    m_pending.clear();
    m_pendingWidths.clear();
    m_pendingFigures.clear();
    // m_pendingCount counts only entries not yet taken, so m_taken ends equal to every entry
    // handed over.
    m_taken += static_cast<int64_t>(m_pendingCount);
    m_pendingCount = 0;
    return AfterTake(late);
}

std::optional<LoadOutcome> HandOver::AfterTake(std::vector<LateSize>* late)
{
    // Only sizes of entries taken by now: the others wait for their entries.
    const auto lateEnd = std::partition(m_late.begin(), m_late.end(),
                                        [this](const LateSize& l) { return l.Ticket < m_taken; });
    if (late != nullptr)
        late->insert(late->end(), m_late.begin(), lateEnd);
    m_late.erase(m_late.begin(), lateEnd);
    m_roomCv.notify_all();
    // Sizes still waiting here belong to entries still waiting too: they come with them.
    if (m_pending.empty() && m_late.empty() && m_outcome)
        return m_outcome;
    return std::nullopt;
}

} // namespace oribel
