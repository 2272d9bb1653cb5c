#pragma once

// The threads that probe the sizes of a read's files, and the reader's side of them: handing the
// entries of each batch over in order as they are probed.
//
// The reader publishes one batch at a time (Publish) and then calls HandOverInOrder, which waits
// on the batch's progress and pushes the entries probed so far to the hand-over every few
// milliseconds. The probe threads wait for a batch under the pool's mutex, then claim its entries
// through atomics alone: the mutex is held only to publish a batch, wake the threads, or tell the
// reader that a batch is done. A size that comes after its entry went over pending goes to the
// hand-over directly (HandOver::Late).
//
// How many threads probe follows the storage: a thread whose probe waited in the system (a cold
// disk, a share) says so, and the reader, at its next look, sets more threads to work, doubling
// them while probes keep waiting and there is work nobody has begun; once the probes return at
// once again, the threads past the first few rest. A probe held by a share that does not answer
// holds one thread and never the rows: after kProbePatienceMs its entry goes over pending.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reading/ReadBatch.h"

namespace oribel {

class AdvanceTable;
class FileProbe;
class HandOver;
class TextWidths;

// How long a probe may take before the entries after its entry are handed over without waiting.
inline constexpr int kProbePatienceMs = 500;

class ProbePool {
public:
    // Probe threads at most, those held by a hung share among them.
    static constexpr size_t kMaxThreads = 128;

    ProbePool(const FileProbe& probe, const EntryMaker& maker, std::shared_ptr<AdvanceTable> font,
              HandOver& handOver);

    // Starts the first threads, each holding `owner` (what holds the pool) until it ends. False
    // when no thread could be had: the reader then probes on its own.
    bool Start(const std::shared_ptr<const void>& owner);
    bool Empty() const { return m_threads.empty(); }
    // Gives `batch` to the probe threads.
    void Publish(const std::shared_ptr<ProbeBatch>& batch);
    // Hands the entries of `batch` over in order as they are probed, or pending when their probe
    // takes too long. False when the read was asked to stop.
    bool HandOverInOrder(const std::shared_ptr<const void>& owner,
                         const std::shared_ptr<ProbeBatch>& batch,
                         std::optional<TextWidths>& readerWidths);
    // Wakes every thread waiting on the pool, after the read was asked to stop.
    void WakeForStop();
    // Ends the probe threads once no batch is left: joined, or after a stop left to end on their
    // own (one may be held by a call).
    void End(bool stopped);

    // Threads started so far, and the most that were set to work at once.
    size_t Threads() const { return m_threads.size(); }
    size_t MostWorking() const { return m_mostWorking.load(std::memory_order_relaxed); }

private:
    // Per thread, each on a cache line of its own so that the threads never wait for one another's
    // writes: whether it is in a probe now, and how many of its probes waited in the system and
    // how many returned at once. Written by the thread, read by the reader.
    struct alignas(64) Slot {
        std::atomic<bool> probing{false};
        std::atomic<uint64_t> waited{0};
        std::atomic<uint64_t> quick{0};
        // The thread's own: its count of waits (Waits) when last read, and whether a probe waited
        // since the thread last looked.
        uint64_t waits = 0;
        bool waitedLately = false;
        // Probes still to be measured exactly: from a count of waits read just before each.
        int exactProbes = 0;
    };

    void Worker(size_t slot);
    // Probes entry `i` of `batch` unless another thread has it; true when this thread did.
    bool ProbeOne(ProbeBatch& batch, size_t i, TextWidths* widths, std::string& decoded,
                  Slot& slot);
    // Counts `done` more entries of `batch` probed, waking the reader after the last.
    void Count(ProbeBatch& batch, size_t done);
    // Wakes the working threads waiting for work to look for entries nobody probes.
    void LookAgain();
    // Sets `count` threads to work, starting those not there yet; false when none more could be.
    bool Work(const std::shared_ptr<const void>& owner, size_t count);
    // How many of the working threads are in a probe now.
    size_t Probing() const;
    // Follows the storage: more threads while probes wait in the system and entries of `batch`
    // wait for a thread, fewer once probes return at once.
    void Adjust(const std::shared_ptr<const void>& owner, const ProbeBatch& batch);

    const FileProbe& m_probe;
    const EntryMaker& m_maker;
    const std::shared_ptr<AdvanceTable> m_font;
    HandOver& m_handOver;
    // Threads set to work at first, and while probes return at once: as many as the processors
    // keep busy.
    const size_t m_base;

    // The batch being probed, published with its number under m_mutex. Every batch has its own
    // entries, indices and counts, and each probe thread holds the batch it works on, so a thread
    // that wakes or ends late only ever touches its own batch, never the next one.
    std::mutex m_mutex;
    std::condition_variable m_batchCv;     // a new batch, more threads at work, or the end
    std::condition_variable m_batchDoneCv; // the last probe of the current batch is done
    std::shared_ptr<ProbeBatch> m_batch;
    uint64_t m_batchNumber = 0;
    uint64_t m_look = 0; // raised for LookAgain
    // Earlier batches with entries handed over before anyone probed them.
    std::vector<std::shared_ptr<ProbeBatch>> m_leftovers;
    bool m_end = false;
    // Threads whose slot is below this probe; the others rest until it rises.
    std::atomic<size_t> m_working{0};

    std::array<Slot, kMaxThreads> m_slots;
    std::vector<std::thread> m_threads; // the reader's own
    std::atomic<size_t> m_mostWorking{0};

    // The reader's view of the slots' counts at its last look, and how many looks in a row found
    // only probes that returned at once.
    uint64_t m_seenWaited = 0;
    uint64_t m_seenQuick = 0;
    int m_quickLooks = 0;
};

} // namespace oribel
