#include "reading/ProbePool.h"

#include <algorithm>
#include <sys/resource.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <system_error>

#include "core/Parallel.h"
#include "platform/FileProbe.h"
#include "platform/ThreadPriority.h"
#include "reading/HandOver.h"
#include "reading/TextWidths.h"

namespace oribel {

namespace {

// Entries a thread claims at a time while its probes return at once: enough that threads seldom
// write to the same cache lines of a batch. A thread begins with a few, and claims one at a time
// once its probes wait in the system, so that the threads set to work meanwhile find entries
// nobody has begun.
constexpr size_t kFirstClaim = 8;
constexpr size_t kMostClaim = 64;
// How often entries probed so far are handed over while a batch is being probed, and how often
// the reader looks at how the probes go.
constexpr auto kHandOverEvery = std::chrono::milliseconds(5);
// Looks in a row that found only probes that returned at once before the threads past the first
// few rest again.
constexpr int kQuickLooksToRest = 8;

// How many times this thread has given up the processor to wait (for a disk, a share, a lock)
// since it began. A probe answered from the system's caches never waits; one that reads a cold
// disk or asks a server does. Being preempted by another program does not count.
uint64_t Waits()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_nvcsw);
}

// A clock for telling a probe answered from the system's caches (a few microseconds) from one
// that may have waited, read at the cost of a few cycles: the processor's counter of cycles where
// there is one. A probe this long is asked about (Waits), the others are taken as quick.
#if defined(__x86_64__) || defined(__i386__)
uint64_t Ticks()
{
    return __rdtsc();
}
// At least 25 microseconds at any clock rate up to 4 GHz.
constexpr uint64_t kLongProbeTicks = 100000;
#else
uint64_t Ticks()
{
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
constexpr uint64_t kLongProbeTicks = static_cast<uint64_t>(
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::microseconds(25))
        .count());
#endif

// Probes measured exactly after a long one during which the thread may have waited.
constexpr int kExactProbes = 4;

// Adds `n` to a count only its own thread writes.
void Add(std::atomic<uint64_t>& count, uint64_t n)
{
    count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

} // namespace

ProbePool::ProbePool(const FileProbe& probe, const EntryMaker& maker,
                     std::shared_ptr<AdvanceTable> font, HandOver& handOver)
    : m_probe(probe), m_maker(maker), m_font(std::move(font)), m_handOver(handOver),
      m_base(std::min<size_t>(FileSystemThreads(), kMaxThreads))
{
}

bool ProbePool::Start(const std::shared_ptr<const void>& owner)
{
    Work(owner, m_base);
    return !m_threads.empty();
}

void ProbePool::Publish(const std::shared_ptr<ProbeBatch>& batch)
{
    {
        const std::lock_guard lock(m_mutex);
        m_batch = batch;
        ++m_batchNumber;
    }
    m_batchCv.notify_all();
}

void ProbePool::WakeForStop()
{
    const std::lock_guard lock(m_mutex);
    m_batchCv.notify_all();
    m_batchDoneCv.notify_all();
}

void ProbePool::End(bool stopped)
{
    {
        const std::lock_guard lock(m_mutex);
        m_end = true;
        m_batch.reset();
        m_leftovers.clear();
    }
    m_batchCv.notify_all();
    for (std::thread& t : m_threads) {
        // After a stop a probe thread may still be held by a call: it is left to end on its own,
        // holding what holds the pool. Otherwise none holds a probe any more.
        if (stopped)
            t.detach();
        else
            t.join();
    }
    m_threads.clear();
}

bool ProbePool::Work(const std::shared_ptr<const void>& owner, size_t count)
{
    count = std::min(count, kMaxThreads);
    const size_t before = m_working.load(std::memory_order_relaxed);
    while (m_threads.size() < count) {
        const size_t slot = m_threads.size();
        try {
            m_threads.emplace_back([this, owner, slot] {
                CountAsBackgroundThread();
                Worker(slot);
            });
        } catch (const std::system_error&) {
            break; // no more threads to be had
        }
    }
    count = std::min(count, m_threads.size());
    if (count <= before)
        return false;
    m_working.store(count, std::memory_order_relaxed);
    if (count > m_mostWorking.load(std::memory_order_relaxed))
        m_mostWorking.store(count, std::memory_order_relaxed);
    LookAgain();
    return true;
}

size_t ProbePool::Probing() const
{
    const size_t working = std::min(m_working.load(std::memory_order_relaxed), m_threads.size());
    size_t n = 0;
    for (size_t i = 0; i < working; ++i)
        n += m_slots[i].probing.load(std::memory_order_relaxed) ? 1 : 0;
    return n;
}

void ProbePool::LookAgain()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_look;
    }
    m_batchCv.notify_all();
}

void ProbePool::Count(ProbeBatch& batch, size_t done)
{
    // The reader is woken only by the last probe of the batch; it looks in on the others now
    // and then.
    if (done > 0 &&
        batch.finished.fetch_add(done, std::memory_order_acq_rel) + done == batch.size) {
        const std::lock_guard lock(m_mutex);
        m_batchDoneCv.notify_all();
    }
}

void ProbePool::Adjust(const std::shared_ptr<const void>& owner, const ProbeBatch& batch)
{
    uint64_t waited = 0;
    uint64_t quick = 0;
    for (size_t i = 0; i < m_threads.size(); ++i) {
        waited += m_slots[i].waited.load(std::memory_order_relaxed);
        quick += m_slots[i].quick.load(std::memory_order_relaxed);
    }
    const uint64_t newWaited = waited - m_seenWaited;
    const uint64_t newQuick = quick - m_seenQuick;
    m_seenWaited = waited;
    m_seenQuick = quick;
    const size_t working = m_working.load(std::memory_order_relaxed);
    if (newWaited > 0) {
        m_quickLooks = 0;
        // Probes wait in the system: while most threads are in a probe and entries of the batch
        // are still to be probed, the storage may well serve more at once.
        if (batch.finished.load(std::memory_order_relaxed) < batch.size &&
            4 * Probing() >= 3 * working)
            Work(owner, 2 * working);
    } else if (newQuick > 0 && working > m_base && ++m_quickLooks >= kQuickLooksToRest) {
        // Probes return at once again (a warm cache, a folder read already): the threads past
        // the first few rest, as they would only take turns at the processors.
        m_quickLooks = 0;
        m_working.store(std::max(m_base, working / 2), std::memory_order_relaxed);
    }
}

bool ProbePool::ProbeOne(ProbeBatch& batch, size_t i, TextWidths* widths, std::string& decoded,
                         Slot& slot)
{
    using State = ProbeBatch::State;
    unsigned char expected = batch.state[i].load(std::memory_order_relaxed);
    if (expected != State::Waiting && expected != State::Abandoned)
        return false; // taken: no need to own the line for a failing exchange
    expected = State::Waiting;
    bool late = false;
    if (batch.state[i].compare_exchange_strong(expected, State::Building,
                                               std::memory_order_acq_rel)) {
        m_maker.Make(batch.raw, i, batch.entries[i]);
        batch.state[i].store(State::Probing, std::memory_order_release);
    } else {
        // Abandoned entries were made by the reader.
        if (expected != State::Abandoned ||
            !batch.state[i].compare_exchange_strong(expected, State::AbandonedProbing,
                                                    std::memory_order_acq_rel))
            return false; // another thread has it
        late = true;
    }
    const PlaylistEntry& entry = batch.entries[i];
    const std::string& path = EntryPath(entry, decoded, m_maker.Style());
    // A long probe waited in the system if the thread gave up the processor meanwhile (being
    // preempted by another program does not count). The count of waits is read after a long
    // probe only, as reading it costs more than a probe from the caches; a wait counted since it
    // was last read may then belong to something else the thread did (a lock, a font). So such a
    // wait only makes the next few probes be measured exactly, from just before each; a wait
    // of those is the probe's own.
    const bool exact = slot.exactProbes > 0;
    if (exact)
        slot.waits = Waits();
    slot.probing.store(true, std::memory_order_relaxed);
    const uint64_t began = Ticks();
    const int64_t size = m_probe.FileSize(path);
    const bool longProbe = Ticks() - began > kLongProbeTicks;
    slot.probing.store(false, std::memory_order_relaxed);
    bool waited = false;
    if (exact)
        --slot.exactProbes;
    if (longProbe) {
        const uint64_t waits = Waits();
        if (waits != slot.waits) {
            waited = exact;
            slot.exactProbes = kExactProbes;
        }
        slot.waits = waits;
    }
    Add(waited ? slot.waited : slot.quick, 1);
    slot.waitedLately = slot.waitedLately || waited;
    if (!late) {
        // A thread without a font of its own leaves the measuring to the reader.
        const ColumnWidths w = widths != nullptr ? m_maker.Measure(widths, entry, path)
                               : m_font          ? kUnmeasured
                                                 : ColumnWidths{};
        expected = State::Probing;
        if (batch.state[i].compare_exchange_strong(expected, State::Writing,
                                                   std::memory_order_acq_rel)) {
            batch.sizes[i] = size;
            batch.widths[i] = w;
            batch.state[i].store(State::Probed, std::memory_order_release);
            return true;
        }
    }
    m_handOver.Late(batch.base + static_cast<int64_t>(i), size);
    return true;
}

void ProbePool::Worker(size_t slotIndex)
{
    Slot& slot = m_slots[slotIndex];
    BulkThreadPriority();
    const FileProbe::Session session;
    // The first threads measure in a font of their own, from the shared table of advances; those
    // set to work for a slow storage only probe, as a font costs memory and its measuring is
    // quick beside the probes they wait for.
    std::optional<TextWidths> ownWidths;
    if (m_font && slotIndex < m_base)
        ownWidths.emplace(m_font);
    TextWidths* const widths = ownWidths ? &*ownWidths : nullptr;
    uint64_t seen = 0;
    uint64_t seenLook = 0;
    std::shared_ptr<ProbeBatch> batch;
    std::vector<std::shared_ptr<ProbeBatch>> leftovers;
    std::string decoded;
    size_t claim = kFirstClaim;
    const auto working = [&] {
        return slotIndex < m_working.load(std::memory_order_relaxed) && !m_handOver.Stopped();
    };
    // Probes what nobody has taken of `b`, counting what was probed; true when nothing was left.
    const auto sweep = [&](ProbeBatch& b) {
        size_t done = 0;
        bool left = false;
        for (size_t i = 0; i < b.size && working(); ++i) {
            if (ProbeOne(b, i, widths, decoded, slot))
                ++done;
            const unsigned char s = b.state[i].load(std::memory_order_relaxed);
            left = left || s == ProbeBatch::Waiting || s == ProbeBatch::Abandoned;
        }
        Count(b, done);
        return !left;
    };
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_batchCv.wait(lock, [&] {
                return m_handOver.Stopped() || m_end ||
                       (slotIndex < m_working.load(std::memory_order_relaxed) &&
                        (m_batchNumber != seen || m_look != seenLook));
            });
            if (m_handOver.Stopped() || m_end)
                return;
            seenLook = m_look;
            if (m_batchNumber != seen) {
                seen = m_batchNumber;
                batch = m_batch;
            }
            leftovers = m_leftovers;
        }
        // Waits for the batch are not those of probes.
        slot.waits = Waits();
        if (batch) {
            for (size_t first = 0;
                 working() && (first = batch->next.fetch_add(claim)) < batch->size;) {
                const size_t last = std::min(first + claim, batch->size);
                size_t done = 0;
                slot.waitedLately = false;
                for (size_t i = first; i < last && !m_handOver.Stopped(); ++i)
                    done += ProbeOne(*batch, i, widths, decoded, slot) ? 1 : 0;
                Count(*batch, done);
                claim = slot.waitedLately ? 1 : std::min(2 * claim, kMostClaim);
            }
            // Then what threads held by a slow call have claimed and not begun.
            sweep(*batch);
        }
        // Entries handed over before anyone probed them, in earlier batches.
        for (const std::shared_ptr<ProbeBatch>& b : leftovers) {
            if (sweep(*b)) {
                const std::lock_guard lock(m_mutex);
                std::erase(m_leftovers, b);
            }
        }
        leftovers.clear();
    }
}

bool ProbePool::HandOverInOrder(const std::shared_ptr<const void>& owner,
                                const std::shared_ptr<ProbeBatch>& batchPtr,
                                std::optional<TextWidths>& readerWidths)
{
    ProbeBatch& batch = *batchPtr;
    size_t handed = 0;
    // Since when the entry at `handed` has held the hand-over up.
    auto heldSince = std::chrono::steady_clock::now();
    std::string decoded;
    TextWidths* reader = nullptr;
    const auto readerFont = [&] {
        if (m_font && !readerWidths)
            readerWidths.emplace(m_font);
        reader = readerWidths ? &*readerWidths : nullptr;
        return reader;
    };
    // Whether an entry of the batch went over pending: its prober may still read it.
    bool pendingSent = false;
    while (handed < batch.size && !m_handOver.Stopped()) {
        {
            // Until the whole batch is probed, or for a few milliseconds: entries probed by then
            // are handed over, so that rows keep arriving while a slow probe holds one of them.
            std::unique_lock lock(m_mutex);
            m_batchDoneCv.wait_for(lock, kHandOverEvery, [&] {
                return m_handOver.Stopped() ||
                       batch.finished.load(std::memory_order_acquire) == batch.size;
            });
        }
        Adjust(owner, batch);
        if (handed == 0 && !pendingSent &&
            batch.finished.load(std::memory_order_acquire) == batch.size) {
            // The usual case: the whole batch probed before anything went over or was given up
            // on, so every entry is probed and no thread reads the entries any more. They go
            // over as they are, in the batch's own vectors.
            for (size_t i = 0; i < batch.size; ++i)
                batch.entries[i].Size = batch.sizes[i];
            if (m_font && std::find(batch.widths.begin(), batch.widths.end(), kUnmeasured) !=
                              batch.widths.end())
                m_maker.MeasureLeft(readerFont(), batch, 0, batch.size, decoded);
            m_handOver.Push(std::move(batch.entries), std::move(batch.widths));
            return !m_handOver.Stopped();
        }
        // Probed entries go over as they are; entries handed over pending go as copies, since
        // their probers still read them.
        std::vector<PlaylistEntry> copies;
        std::vector<ColumnWidths> copyWidths;
        const size_t from = handed;
        // The window keeps the piece as it is: it is made exactly as long as the entries ready to
        // go over now, with no room to spare.
        size_t ready = handed;
        while (ready < batch.size) {
            const unsigned char state = batch.state[ready].load(std::memory_order_acquire);
            if (state != ProbeBatch::Probed && !ProbeBatch::Pending(state))
                break;
            ++ready;
        }
        copies.reserve(ready - handed);
        copyWidths.reserve(ready - handed);
        while (handed < ready) {
            const unsigned char state = batch.state[handed].load(std::memory_order_acquire);
            if (state == ProbeBatch::Probed) {
                PlaylistEntry& entry = batch.entries[handed];
                entry.Size = batch.sizes[handed];
                if (batch.widths[handed] == kUnmeasured)
                    m_maker.MeasureLeft(readerFont(), batch, handed, handed + 1, decoded);
                copyWidths.push_back(batch.widths[handed]);
                copies.push_back(std::move(entry));
            } else if (ProbeBatch::Pending(state)) {
                PlaylistEntry& entry = copies.emplace_back(batch.entries[handed]);
                entry.Size = batch.base + static_cast<int64_t>(handed);
                entry.SizePending = true;
                copyWidths.push_back(
                    m_maker.Measure(readerFont(), entry, EntryPath(entry, decoded, m_maker.Style())));
            } else {
                break;
            }
            ++handed;
        }
        if (handed > from) {
            m_handOver.Push(std::move(copies), std::move(copyWidths));
            heldSince = std::chrono::steady_clock::now();
        }
        if (handed == batch.size || std::chrono::steady_clock::now() - heldSince <
                                        std::chrono::milliseconds(kProbePatienceMs))
            continue;
        // The entry at `handed` has held the rows after it up too long.
        heldSince = std::chrono::steady_clock::now();
        unsigned char expected = ProbeBatch::Probing;
        if (batch.state[handed].compare_exchange_strong(expected, ProbeBatch::GivenUp,
                                                        std::memory_order_acq_rel)) {
            pendingSent = true;
            // Its probe takes too long (a share that does not answer): it goes over pending,
            // and threads that have run out of work take up what its thread claimed along with
            // it and has not begun.
            m_handOver.AddOutstanding(1);
            LookAgain();
            continue;
        }
        if (expected != ProbeBatch::Waiting)
            continue; // being made, or probed just now
        // Nobody probes it: threads that have run out of work look again, or, when every one at
        // work is held by a call, one more is set to work; once there are as many as may be, the
        // rest of the batch goes over pending, to be probed as threads come free.
        if (Probing() < m_working.load(std::memory_order_relaxed)) {
            LookAgain();
            continue;
        }
        if (Work(owner, m_working.load(std::memory_order_relaxed) + 1))
            continue;
        int64_t abandoned = 0;
        for (size_t i = handed; i < batch.size; ++i) {
            expected = ProbeBatch::Waiting;
            if (batch.state[i].compare_exchange_strong(expected, ProbeBatch::Building,
                                                       std::memory_order_acq_rel)) {
                m_maker.Make(batch.raw, i, batch.entries[i]);
                batch.state[i].store(ProbeBatch::Abandoned, std::memory_order_release);
                ++abandoned;
                pendingSent = true;
            }
        }
        if (abandoned > 0) {
            m_handOver.AddOutstanding(abandoned);
            {
                const std::lock_guard lock(m_mutex);
                m_leftovers.push_back(batchPtr);
            }
            LookAgain();
        }
    }
    return !m_handOver.Stopped();
}

} // namespace oribel
