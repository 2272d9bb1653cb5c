#pragma once

// The hand-over of a read's entries to the window. The reader thread puts pieces of entries in,
// in the file's order, and the probe threads the sizes that came late; the window's thread takes
// them out (Take, TakeParts) when told that something waits. One mutex guards the queue and is
// held only to move pieces in or out, never while telling the window: the window's thread, woken
// by a notice, must never find the lock held by a thread that woke it and has not run since.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/PlaylistEntry.h"
#include "core/Summary.h"
#include "reading/ColumnWidths.h"

namespace oribel {

// What the window needs to know of a piece of entries handed over, made by the read so that the
// window need not go over the entries again: their tally, and those of their widths that may
// widen a column (WideningWidths).
struct PartFigures {
    EntriesTally Tally;
    std::vector<ColumnWidths> Widening;
};

// How a read of a playlist ended.
struct LoadOutcome {
    enum class Kind {
        Completed, // the whole file was read
        NotM3u,    // the first line is not the header
        Failed,    // opening or reading failed, or a seconds field did not convert
    };
    Kind kind = Kind::Completed;
    std::string message; // for Failed: the failure's text
};

// The size of an entry handed over before its probe returned: `Ticket` is what the entry's Size
// held while SizePending.
struct LateSize {
    int64_t Ticket = 0;
    int64_t Size = -1;
};

class HandOver {
public:
    // `notify` tells the window that something waits to be taken; it is called from any thread of
    // the read, at most once until the next take, and never after Detach has returned.
    explicit HandOver(std::function<void()> notify) : m_notify(std::move(notify)) {}

    // Drops everything not taken and hands nothing over any more; threads waiting for room or for
    // late sizes return.
    void Stop();
    // Stop, and the window is told nothing any more: once this returns, no notice is running.
    void Detach();
    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }
    // True once the outcome is known: nothing more will be handed over.
    bool Ended() const { return m_ended; }

    // Hands `entries` over whole, with their widths (one per entry), waiting for room first.
    void Push(std::vector<PlaylistEntry>&& entries, std::vector<ColumnWidths>&& widths);
    // `count` more entries went over pending: their sizes are to come.
    void AddOutstanding(int64_t count);
    // A size that came after its entry was handed over pending.
    void Late(int64_t ticket, int64_t size);
    // Waits until every size outstanding has come, or the read stops.
    void WaitForLateSizes();
    // The read's end; told to the window even when a notice is still unanswered.
    void Finish(LoadOutcome outcome);

    std::optional<LoadOutcome> Take(std::vector<PlaylistEntry>& out, size_t maxCount,
                                    std::vector<ColumnWidths>* widths, std::vector<LateSize>* late);
    std::optional<LoadOutcome> TakeParts(std::vector<std::vector<PlaylistEntry>>& parts,
                                         std::vector<PartFigures>& figures,
                                         std::vector<LateSize>* late);

private:
    // The figures of a piece of entries with their widths.
    static PartFigures Figures(const std::vector<PlaylistEntry>& entries,
                               const std::vector<ColumnWidths>& widths)
    {
        return {TallyEntries(entries.data(), entries.data() + entries.size()),
                WideningWidths(widths.data(), widths.data() + widths.size())};
    }
    // Called with m_mutex held, after entries were taken: moves the sizes come late for entries
    // taken by now to `late` (dropped without), wakes the worker waiting for room, and returns the
    // outcome once nothing is left to take.
    std::optional<LoadOutcome> AfterTake(std::vector<LateSize>* late);
    // Called with m_mutex held: whether the window is to be told now (it is told once until the
    // next take). The caller tells it (Tell) after letting the mutex go.
    bool ToTell();
    void Tell();

    std::mutex m_mutex;
    std::condition_variable m_roomCv;
    std::condition_variable m_lateCv; // the last outstanding probe has returned
    // Entries waiting to be taken, in the pieces they were handed over in, with their widths
    // and each piece's figures (those of the whole piece, even when Take took some of it).
    std::deque<std::vector<PlaylistEntry>> m_pending;
    std::deque<std::vector<ColumnWidths>> m_pendingWidths;
    std::deque<PartFigures> m_pendingFigures;
    size_t m_pendingCount = 0; // entries in m_pending not taken yet
    size_t m_frontTaken = 0;   // entries of the first piece taken already
    std::vector<LateSize> m_late; // sizes come late, not taken yet
    int64_t m_taken = 0;          // entries taken so far
    // Entries handed over pending whose size has not come yet. Counted up by the reader after it
    // gives up on a probe, down by the probe thread when it returns: it may dip below zero.
    int64_t m_outstanding = 0;
    std::optional<LoadOutcome> m_outcome;
    bool m_notified = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};

    // Guards only m_notify, which the window's thread never waits for while taking.
    std::mutex m_notifyMutex;
    std::function<void()> m_notify;
};

} // namespace oribel
