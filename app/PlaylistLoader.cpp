#include "app/PlaylistLoader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>

#include "app/TextWidths.h"
#include "core/Errors.h"
#include "core/M3uReader.h"
#include "core/Parallel.h"
#include "platform/FileProbe.h"
#include "platform/FileSource.h"
#include "platform/QueuedCall.h"
#include "platform/ThreadPriority.h"

namespace oribel {

namespace {

// The worker waits when the window falls this far behind, bounding the memory in flight.
constexpr size_t kMaxPendingEntries = size_t{128} * 1024;
// Records parsed at a time before their sizes are probed: few in the first batch, so that the
// first rows come at once, then twice as many each batch up to the most. At the end of a batch
// the probe threads run out of work one by one while the last entries are probed, and wait for
// the next batch to be handed them: with long batches that costs little of the processor's time.
constexpr size_t kFirstBatchSize = 1024;
constexpr size_t kMaxBatchSize = 8192;
// A batch ends early once its texts take this much, so that a list of very long lines does not
// hold more than a few such blocks at a time.
constexpr size_t kMaxBatchBytes = size_t{8} * 1024 * 1024;
// Entries a probe thread claims at a time: enough that threads seldom write to the same cache
// lines of a batch.
constexpr size_t kProbeClaim = 64;
// Probe threads at most, those held by a hung share among them: past the first ones, a thread is
// added each time every one is held and an entry nobody probes yet holds the hand-over up.
constexpr size_t kMaxProbeThreads = 64;
// How often entries probed so far are handed over while a batch is being probed.
constexpr auto kHandOverEvery = std::chrono::milliseconds(5);

} // namespace

// The state of a read. The loader and every thread of the read hold it, so a thread that returns
// late from a call finds it still there, sees the stop and touches nothing of the window.
class PlaylistLoader::Reading {
public:
    Reading(std::string fileName, std::string folder, PathStyle style, const FileProbe& probe,
            std::shared_ptr<AdvanceTable> font, PlaylistLoader* receiver)
        : m_fileName(std::move(fileName)), m_folder(std::move(folder)), m_style(style),
          m_probe(probe), m_font(std::move(font)), m_receiver(receiver)
    {
    }

    void Run(const std::shared_ptr<Reading>& self);
    void Stop();
    // The loader goes: nothing more is told to it.
    void Detach();
    std::optional<LoadOutcome> Take(std::vector<PlaylistEntry>& out, size_t maxCount,
                                    std::vector<ColumnWidths>* widths, std::vector<LateSize>* late);
    std::optional<LoadOutcome> TakeParts(std::vector<std::vector<PlaylistEntry>>& parts,
                                         std::vector<PartFigures>& figures,
                                         std::vector<LateSize>* late);
    void SetColumnsFit(const ColumnWidths& fit)
    {
        m_fitTitle.store(fit.Title, std::memory_order_relaxed);
        m_fitPath.store(fit.Path, std::memory_order_relaxed);
    }
    bool Finished() const { return m_finished; }
    bool Ended() const { return m_ended; }
    size_t ExpectedEntries() const { return m_expected; }
    size_t ParsedEntries() const { return m_parsed.load(std::memory_order_relaxed); }
    std::optional<FileIdentity> Identity()
    {
        const std::lock_guard lock(m_mutex);
        return m_identity;
    }

private:
    // One batch of records whose sizes the probe threads work on.
    struct ProbeBatch;
    struct RawRecords;
    // Makes `entry` of record `i` of `raw`: the title, the seconds and the completed path.
    void Make(const RawRecords& raw, size_t i, PlaylistEntry& entry) const;

    // Probes the sizes of `batch` on several threads, handing the entries over in order as they
    // are done, or pending when their probe takes too long. False when the read was asked to stop.
    bool ProbeAndHandOver(const std::shared_ptr<Reading>& self,
                          const std::shared_ptr<ProbeBatch>& batch,
                          std::optional<TextWidths>& readerWidths);
    void ProbeWorker(size_t slot);
    // Probes entry `i` of `batch` unless another thread has it; true when this thread did.
    bool ProbeOne(ProbeBatch& batch, size_t i, TextWidths* widths, std::string& decoded,
                  std::atomic<bool>& probing);
    // Starts one more probe thread; false when no more can be had.
    bool AddProbeThread(const std::shared_ptr<Reading>& self);
    // How many probe threads are in a probe now.
    size_t Probing() const;
    // Counts `done` more entries of `batch` probed, waking the reader after the last.
    void Count(ProbeBatch& batch, size_t done);
    // Wakes the probe threads waiting for work to look for entries nobody probes.
    void LookAgain();
    // A size that came after its entry was handed over pending.
    void Late(int64_t ticket, int64_t size);
    // The widths of one entry's texts, its path being `path` as the list shows it (EntryPath), or
    // zeros without a font table.
    ColumnWidths Measure(TextWidths* widths, const PlaylistEntry& entry,
                         const std::string& path) const;
    // The figures of a piece of entries with their widths.
    static PartFigures Figures(const std::vector<PlaylistEntry>& entries,
                               const std::vector<ColumnWidths>& widths)
    {
        return {TallyEntries(entries.data(), entries.data() + entries.size()),
                WideningWidths(widths.data(), widths.data() + widths.size())};
    }
    // Hands `entries` over whole, with their widths (one per entry), waiting for room first.
    void Push(std::vector<PlaylistEntry>&& entries, std::vector<ColumnWidths>&& widths);
    // Called with m_mutex held, after entries were taken: moves the sizes come late for
    // entries taken by now to `late` (dropped without), wakes the worker waiting for room, and
    // returns the outcome once nothing is left to take.
    std::optional<LoadOutcome> AfterTake(std::vector<LateSize>* late);
    void Finish(LoadOutcome outcome);
    void Notify();

    const std::string m_fileName;
    const std::string m_folder;
    const PathStyle m_style;
    const FileProbe& m_probe;
    const std::shared_ptr<AdvanceTable> m_font;
    // SetColumnsFit's widths of the title and path columns; -1 for none. Durations are short and
    // measured once per thread for each value anyway.
    std::atomic<int> m_fitTitle{-1};
    std::atomic<int> m_fitPath{-1};

    std::mutex m_mutex;
    std::condition_variable m_roomCv;
    std::condition_variable m_lateCv; // the last outstanding probe has returned
    PlaylistLoader* m_receiver;       // told of new data; null once the loader goes
    // Entries waiting to be taken, in the pieces they were handed over in, with their widths
    // and each piece's figures (those of the whole piece, even when Take took some of it).
    std::deque<std::vector<PlaylistEntry>> m_pending;
    std::deque<std::vector<ColumnWidths>> m_pendingWidths;
    std::deque<PartFigures> m_pendingFigures;
    size_t m_pendingCount = 0; // entries in m_pending not taken yet
    size_t m_frontTaken = 0;   // entries of the first piece taken already
    std::vector<LateSize> m_late;             // sizes come late, not taken yet
    int64_t m_taken = 0;                      // entries taken so far
    // Entries handed over pending whose size has not come yet. Counted up by the reader after it
    // gives up on a probe, down by the probe thread when it returns: it may dip below zero.
    int64_t m_outstanding = 0;
    std::optional<LoadOutcome> m_outcome;
    std::optional<FileIdentity> m_identity; // the file read, once open
    bool m_notified = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_ended{false}; // the outcome is known: nothing more will be handed over
    std::atomic<size_t> m_expected{0};
    std::atomic<size_t> m_parsed{0};

    // The batch being probed, published with its number under m_batchMutex. Every batch has its
    // own entries, indices and counts, and each probe thread holds the batch it works on, so a
    // thread that wakes or ends late only ever touches its own batch, never the next one.
    std::mutex m_batchMutex;
    std::condition_variable m_batchCv;     // a new batch, or the end of the probes
    std::condition_variable m_batchDoneCv; // the last probe of the current batch is done
    std::shared_ptr<ProbeBatch> m_batch;
    uint64_t m_batchNumber = 0;
    uint64_t m_look = 0; // raised for LookAgain
    // Earlier batches with entries handed over before anyone probed them.
    std::vector<std::shared_ptr<ProbeBatch>> m_leftovers;
    // Whether each probe thread is in a probe now, each on a cache line of its own, so that the
    // threads never wait for one another's writes.
    struct alignas(64) ProbingSlot {
        std::atomic<bool> probing{false};
    };
    std::array<ProbingSlot, kMaxProbeThreads> m_probing;
    bool m_endProbes = false;
    std::vector<std::thread> m_probeThreads; // the reader's own
};

PlaylistLoader::PlaylistLoader(std::string fileName, std::string folder, PathStyle style,
                               const FileProbe& probe, std::shared_ptr<AdvanceTable> font,
                               QObject* parent)
    : QObject(parent), m_reading(std::make_shared<Reading>(std::move(fileName), std::move(folder),
                                                           style, probe, std::move(font), this))
{
}

PlaylistLoader::~PlaylistLoader()
{
    m_reading->Detach();
    if (!m_thread.joinable())
        return;
    // A reader that has ended is waited for; one held by a call is left to end on its own.
    if (m_reading->Finished())
        m_thread.join();
    else
        m_thread.detach();
}

bool PlaylistLoader::Finished() const
{
    return m_reading->Finished();
}

bool PlaylistLoader::Ended() const
{
    return m_reading->Ended();
}

size_t PlaylistLoader::ExpectedEntries() const
{
    return m_reading->ExpectedEntries();
}

size_t PlaylistLoader::ParsedEntries() const
{
    return m_reading->ParsedEntries();
}

std::optional<FileIdentity> PlaylistLoader::ReadIdentity() const
{
    return m_reading->Identity();
}

void PlaylistLoader::SetColumnsFit(const ColumnWidths& fit)
{
    m_reading->SetColumnsFit(fit);
}

void PlaylistLoader::Start()
{
    m_thread = std::thread([reading = m_reading] {
        CountAsBackgroundThread();
        reading->Run(reading);
    });
}

void PlaylistLoader::RequestStop()
{
    m_reading->Stop();
}

std::optional<LoadOutcome> PlaylistLoader::Take(std::vector<PlaylistEntry>& out, size_t maxCount,
                                                std::vector<ColumnWidths>* widths,
                                                std::vector<LateSize>* late)
{
    return m_reading->Take(out, maxCount, widths, late);
}

std::optional<LoadOutcome>
PlaylistLoader::TakeParts(std::vector<std::vector<PlaylistEntry>>& parts,
                          std::vector<PartFigures>& figures, std::vector<LateSize>* late)
{
    return m_reading->TakeParts(parts, figures, late);
}

void PlaylistLoader::Reading::Stop()
{
    {
        std::lock_guard lock(m_mutex);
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
    {
        // Probe threads waiting for a batch, and the reader waiting for one to be probed.
        std::lock_guard lock(m_batchMutex);
        m_batchCv.notify_all();
        m_batchDoneCv.notify_all();
    }
}

void PlaylistLoader::Reading::Detach()
{
    Stop();
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

std::optional<LoadOutcome> PlaylistLoader::Reading::Take(std::vector<PlaylistEntry>& out,
                                                         size_t maxCount,
                                                         std::vector<ColumnWidths>* widths,
                                                         std::vector<LateSize>* late)
{
    std::lock_guard lock(m_mutex);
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

std::optional<LoadOutcome>
PlaylistLoader::Reading::TakeParts(std::vector<std::vector<PlaylistEntry>>& parts,
                                   std::vector<PartFigures>& figures,
                                   std::vector<LateSize>* late)
{
    std::lock_guard lock(m_mutex);
    m_notified = false;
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
    m_taken += static_cast<int64_t>(m_pendingCount);
    m_pendingCount = 0;
    return AfterTake(late);
}

std::optional<LoadOutcome> PlaylistLoader::Reading::AfterTake(std::vector<LateSize>* late)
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

void PlaylistLoader::Reading::Notify()
{
    // Called with m_mutex held.
    if (m_notified || m_stop || m_receiver == nullptr)
        return;
    m_notified = true;
    PlaylistLoader* const receiver = m_receiver;
    // The loader clears m_receiver under the mutex before it goes, and an event posted to it
    // before then is dropped with it.
    PostCall(receiver, [receiver] { Q_EMIT receiver->DataReady(); });
}

void PlaylistLoader::Reading::Push(std::vector<PlaylistEntry>&& entries,
                                   std::vector<ColumnWidths>&& widths)
{
    if (entries.empty())
        return;
    PartFigures figures = Figures(entries, widths);
    std::unique_lock lock(m_mutex);
    if (m_pendingCount >= kMaxPendingEntries)
        m_roomCv.wait(lock, [this] { return m_stop || m_pendingCount < kMaxPendingEntries; });
    if (m_stop)
        return;
    m_pendingCount += entries.size();
    m_pending.push_back(std::move(entries));
    m_pendingWidths.push_back(std::move(widths));
    m_pendingFigures.push_back(std::move(figures));
    Notify();
}

void PlaylistLoader::Reading::Late(int64_t ticket, int64_t size)
{
    std::lock_guard lock(m_mutex);
    if (m_stop)
        return;
    m_late.push_back({ticket, size});
    if (--m_outstanding == 0)
        m_lateCv.notify_all();
    Notify();
}

// The records of a batch as the reader parsed them: their texts copied into one block, so that
// parsing costs no allocation per record and the entries are made by the probe threads.
struct PlaylistLoader::Reading::RawRecords {
    struct Record {
        size_t title = 0;
        size_t titleSize = 0;
        size_t path = 0;
        size_t pathSize = 0;
        int32_t seconds = -1;
    };

    // Empties the records, keeping their room for the next batch.
    void Clear()
    {
        text.clear();
        records.clear();
    }
    void Add(const M3uRecordView& record)
    {
        Record& r = records.emplace_back();
        r.title = text.size();
        r.titleSize = record.Title.size();
        text.append(record.Title);
        r.path = text.size();
        r.pathSize = record.Path.size();
        text.append(record.Path);
        r.seconds = record.Seconds;
    }
    size_t size() const { return records.size(); }

    std::string text;
    std::vector<Record> records;
};

// A batch's records are filled before it is published and never change after that; probe
// threads claim its indices through `next`, a few at a time, and each entry's `state` says who has
// it. A prober takes an entry by moving it from Waiting to Building, makes the entry from its
// record, and moves it on to Probing, so an entry claimed by a thread that a hung share holds can
// be taken by another thread that has run out of work. Once the probe returns, the prober writes
// the size and widths in Writing and publishes them with Probed, unless the reader has given up on
// the entry meanwhile (GivenUp): then the entry was handed over pending, as a copy, and its size
// goes the late way. An entry the reader hands over before anyone probes it (Abandoned, when every
// probe thread is held) is made by the reader, in Building, and still probed; its size goes the
// late way too. `finished` counts this batch's entries probed, late or not.
struct PlaylistLoader::Reading::ProbeBatch {
    enum State : unsigned char {
        Waiting,
        Building,
        Probing,
        Writing,
        Probed,
        GivenUp,
        Abandoned,
        AbandonedProbing,
    };

    ProbeBatch(RawRecords batchRecords, int64_t firstTicket)
        : raw(std::move(batchRecords)), entries(raw.size()), widths(raw.size()),
          sizes(raw.size(), -1), size(raw.size()), base(firstTicket),
          state(std::make_unique<std::atomic<unsigned char>[]>(size))
    {
    }

    // Handed over pending: given up on, or abandoned (probed or not yet).
    static bool Pending(unsigned char s)
    {
        return s == GivenUp || s == Abandoned || s == AbandonedProbing;
    }

    // Read by whoever makes an entry; taken back by the reader once every entry is made.
    RawRecords raw;
    std::vector<PlaylistEntry> entries; // each made by whoever has it in Building
    std::vector<ColumnWidths> widths;
    std::vector<int64_t> sizes;
    const size_t size;
    const int64_t base; // the ticket of the first entry: its place in the file
    const std::unique_ptr<std::atomic<unsigned char>[]> state;
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
};

void PlaylistLoader::Reading::Make(const RawRecords& raw, size_t i, PlaylistEntry& entry) const
{
    const RawRecords::Record& r = raw.records[i];
    const std::string_view text = raw.text;
    entry.Title.assign(text.substr(r.title, r.titleSize));
    entry.Seconds = r.seconds;
    SetEntryPath(entry, text.substr(r.path, r.pathSize), m_folder, m_style);
}

ColumnWidths PlaylistLoader::Reading::Measure(TextWidths* widths, const PlaylistEntry& entry,
                                              const std::string& path) const
{
    ColumnWidths w;
    if (widths == nullptr)
        return w;
    // A text that surely fits the width its column has already reached is not measured.
    const auto width = [widths](std::string_view text, const std::atomic<int>& fit) {
        return widths->FitsWithin(text, fit.load(std::memory_order_relaxed)) ? 0
                                                                             : widths->Width(text);
    };
    w.Title = width(entry.Title, m_fitTitle);
    w.Duration = widths->DurationWidth(entry.Seconds);
    w.Path = width(path, m_fitPath);
    return w;
}

bool PlaylistLoader::Reading::ProbeOne(ProbeBatch& batch, size_t i, TextWidths* widths,
                                       std::string& decoded, std::atomic<bool>& probing)
{
    using State = ProbeBatch::State;
    unsigned char expected = batch.state[i].load(std::memory_order_relaxed);
    if (expected != State::Waiting && expected != State::Abandoned)
        return false; // taken: no need to own the line for a failing exchange
    expected = State::Waiting;
    bool late = false;
    if (batch.state[i].compare_exchange_strong(expected, State::Building,
                                               std::memory_order_acq_rel)) {
        Make(batch.raw, i, batch.entries[i]);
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
    const std::string& path = EntryPath(entry, decoded, m_style);
    probing.store(true, std::memory_order_relaxed);
    const int64_t size = m_probe.FileSize(path);
    probing.store(false, std::memory_order_relaxed);
    if (!late) {
        const ColumnWidths w = Measure(widths, entry, path);
        expected = State::Probing;
        if (batch.state[i].compare_exchange_strong(expected, State::Writing,
                                                   std::memory_order_acq_rel)) {
            batch.sizes[i] = size;
            batch.widths[i] = w;
            batch.state[i].store(State::Probed, std::memory_order_release);
            return true;
        }
    }
    Late(batch.base + static_cast<int64_t>(i), size);
    return true;
}

void PlaylistLoader::Reading::ProbeWorker(size_t slot)
{
    std::atomic<bool>& probing = m_probing[slot].probing;
    // The read works in the background: the window's thread, and Qt's painting helpers, go
    // first whenever they have something to do.
    IdleThreadPriority();
    const FileProbe::Session session;
    // Each thread measures in a font of its own, from the shared table of advances.
    std::optional<TextWidths> ownWidths;
    if (m_font)
        ownWidths.emplace(m_font);
    TextWidths* const widths = ownWidths ? &*ownWidths : nullptr;
    uint64_t seen = 0;
    uint64_t seenLook = 0;
    std::shared_ptr<ProbeBatch> batch;
    std::vector<std::shared_ptr<ProbeBatch>> leftovers;
    std::string decoded;
    // Probes what nobody has taken of `b`, counting what was probed; true when nothing was left.
    const auto sweep = [&](ProbeBatch& b) {
        size_t done = 0;
        bool left = false;
        for (size_t i = 0; i < b.size && !m_stop; ++i) {
            if (ProbeOne(b, i, widths, decoded, probing))
                ++done;
            const unsigned char s = b.state[i].load(std::memory_order_relaxed);
            left = left || s == ProbeBatch::Waiting || s == ProbeBatch::Abandoned;
        }
        Count(b, done);
        return !left;
    };
    for (;;) {
        {
            std::unique_lock lock(m_batchMutex);
            m_batchCv.wait(lock, [&] {
                return m_stop || m_endProbes || m_batchNumber != seen || m_look != seenLook;
            });
            if (m_stop || m_endProbes)
                return;
            seenLook = m_look;
            if (m_batchNumber != seen) {
                seen = m_batchNumber;
                batch = m_batch;
            }
            leftovers = m_leftovers;
        }
        if (batch) {
            // Entries are claimed a few at a time, so the threads do not take turns at the
            // shared counters for every file.
            for (size_t first = 0;
                 !m_stop && (first = batch->next.fetch_add(kProbeClaim)) < batch->size;) {
                const size_t last = std::min(first + kProbeClaim, batch->size);
                size_t done = 0;
                for (size_t i = first; i < last && !m_stop; ++i)
                    done += ProbeOne(*batch, i, widths, decoded, probing) ? 1 : 0;
                Count(*batch, done);
            }
            // Then what threads held by a slow call have claimed and not begun.
            sweep(*batch);
        }
        // Entries handed over before anyone probed them, in earlier batches.
        for (const std::shared_ptr<ProbeBatch>& b : leftovers) {
            if (sweep(*b)) {
                std::lock_guard lock(m_batchMutex);
                std::erase(m_leftovers, b);
            }
        }
        leftovers.clear();
    }
}

void PlaylistLoader::Reading::Count(ProbeBatch& batch, size_t done)
{
    // The reader is woken only by the last probe of the batch; it looks in on the others now
    // and then.
    if (done > 0 &&
        batch.finished.fetch_add(done, std::memory_order_acq_rel) + done == batch.size) {
        std::lock_guard lock(m_batchMutex);
        m_batchDoneCv.notify_all();
    }
}

bool PlaylistLoader::Reading::ProbeAndHandOver(const std::shared_ptr<Reading>& self,
                                               const std::shared_ptr<ProbeBatch>& batchPtr,
                                               std::optional<TextWidths>& readerWidths)
{
    ProbeBatch& batch = *batchPtr;
    size_t handed = 0;
    // Since when the entry at `handed` has held the hand-over up.
    auto heldSince = std::chrono::steady_clock::now();
    std::string decoded;
    // Whether an entry of the batch went over pending: its prober may still read it.
    bool pendingSent = false;
    while (handed < batch.size && !m_stop) {
        {
            // Until the whole batch is probed, or for a few milliseconds: entries probed by then
            // are handed over, so that rows keep arriving while a slow probe holds one of them.
            std::unique_lock lock(m_batchMutex);
            m_batchDoneCv.wait_for(lock, kHandOverEvery, [&] {
                return m_stop || batch.finished.load(std::memory_order_acquire) == batch.size;
            });
        }
        if (handed == 0 && !pendingSent &&
            batch.finished.load(std::memory_order_acquire) == batch.size) {
            // The usual case: the whole batch probed before anything went over or was given up
            // on, so every entry is probed and no thread reads the entries any more. They go
            // over as they are, in the batch's own vectors.
            for (size_t i = 0; i < batch.size; ++i)
                batch.entries[i].Size = batch.sizes[i];
            Push(std::move(batch.entries), std::move(batch.widths));
            return !m_stop;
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
                copyWidths.push_back(batch.widths[handed]);
                copies.push_back(std::move(entry));
            } else if (ProbeBatch::Pending(state)) {
                PlaylistEntry& entry = copies.emplace_back(batch.entries[handed]);
                entry.Size = batch.base + static_cast<int64_t>(handed);
                entry.SizePending = true;
                if (m_font && !readerWidths)
                    readerWidths.emplace(m_font);
                copyWidths.push_back(Measure(readerWidths ? &*readerWidths : nullptr, entry,
                                             EntryPath(entry, decoded, m_style)));
            } else {
                break;
            }
            ++handed;
        }
        if (handed > from) {
            Push(std::move(copies), std::move(copyWidths));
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
            {
                std::lock_guard lock(m_mutex);
                ++m_outstanding;
            }
            LookAgain();
            continue;
        }
        if (expected != ProbeBatch::Waiting)
            continue; // being made, or probed just now
        // Nobody probes it: threads that have run out of work look again, or, when every one
        // is held by a call, one more is started; once there are as many as may be, the rest of
        // the batch goes over pending, to be probed as threads come free.
        if (Probing() < m_probeThreads.size()) {
            LookAgain();
            continue;
        }
        if (AddProbeThread(self))
            continue;
        int64_t abandoned = 0;
        for (size_t i = handed; i < batch.size; ++i) {
            expected = ProbeBatch::Waiting;
            if (batch.state[i].compare_exchange_strong(expected, ProbeBatch::Building,
                                                       std::memory_order_acq_rel)) {
                Make(batch.raw, i, batch.entries[i]);
                batch.state[i].store(ProbeBatch::Abandoned, std::memory_order_release);
                ++abandoned;
                pendingSent = true;
            }
        }
        if (abandoned > 0) {
            {
                std::lock_guard lock(m_mutex);
                m_outstanding += abandoned;
            }
            {
                std::lock_guard lock(m_batchMutex);
                m_leftovers.push_back(batchPtr);
            }
            LookAgain();
        }
    }
    return !m_stop;
}

bool PlaylistLoader::Reading::AddProbeThread(const std::shared_ptr<Reading>& self)
{
    const size_t slot = m_probeThreads.size();
    if (slot >= kMaxProbeThreads)
        return false;
    try {
        m_probeThreads.emplace_back([self, slot] {
            CountAsBackgroundThread();
            self->ProbeWorker(slot);
        });
        return true;
    } catch (const std::system_error&) {
        return false; // no more threads to be had
    }
}

size_t PlaylistLoader::Reading::Probing() const
{
    size_t n = 0;
    for (size_t i = 0; i < m_probeThreads.size(); ++i)
        n += m_probing[i].probing.load(std::memory_order_relaxed) ? 1 : 0;
    return n;
}

void PlaylistLoader::Reading::LookAgain()
{
    {
        std::lock_guard lock(m_batchMutex);
        ++m_look;
    }
    m_batchCv.notify_all();
}

void PlaylistLoader::Reading::Finish(LoadOutcome outcome)
{
    std::lock_guard lock(m_mutex);
    m_outcome = std::move(outcome);
    m_ended = true;
    // Told even when a notice is still unanswered: the window may be holding off its next take,
    // and once the read has ended it takes what is left at once.
    m_notified = false;
    Notify();
}

void PlaylistLoader::Reading::Run(const std::shared_ptr<Reading>& self)
{
    // As many probe threads as can be had; with none, this thread probes (below).
    for (unsigned i = 0; i < FileSystemThreads() && AddProbeThread(self); ++i) {
    }
    // After starting the probe threads, which lower their own priority.
    IdleThreadPriority();
    // For the probes this thread makes itself, when it has no probe threads.
    const FileProbe::Session session;

    // Measures the texts when there are no probe threads to do it.
    std::optional<TextWidths> readerWidths;
    LoadOutcome outcome;
    try {
        FileSource file(m_fileName);
        {
            const std::lock_guard lock(m_mutex);
            m_identity = file.Identity();
        }
        M3uReader reader(file);
        if (!reader.ReadHeader()) {
            outcome.kind = LoadOutcome::Kind::NotM3u;
        } else {
            // Parses the next batch of records; the records before one that fails are kept and
            // the failure is returned, to be raised once their entries have reached the list.
            bool more = true;
            M3uRecordView record;
            size_t parsed = 0;
            size_t batches = 0;
            size_t nextEstimate = 1;
            size_t batchSize = kFirstBatchSize;
            const auto parse = [&](RawRecords& raw) {
                raw.records.reserve(batchSize);
                const size_t size = batchSize;
                batchSize = std::min(2 * batchSize, kMaxBatchSize);
                try {
                    while (raw.size() < size && raw.text.size() < kMaxBatchBytes &&
                           (more = reader.Next(record)))
                        raw.Add(record);
                } catch (...) {
                    more = false;
                    return std::current_exception();
                }
                parsed += raw.size();
                m_parsed.store(parsed, std::memory_order_relaxed);
                if (more && ++batches == nextEstimate && file.Size() > 0 && reader.Position() > 0) {
                    // Lets the window make room for the whole list early; estimated again after
                    // 2, 4, 8... batches, as the records read so far stand for the rest better.
                    nextEstimate *= 2;
                    const double perEntry =
                        static_cast<double>(reader.Position()) / static_cast<double>(parsed);
                    m_expected = static_cast<size_t>(static_cast<double>(file.Size()) / perEntry);
                }
                return std::exception_ptr();
            };
            RawRecords raw;
            RawRecords spare; // the room of a batch done with
            // Entries handed over so far: the place in the file of the next one.
            int64_t handedCount = 0;
            std::exception_ptr failure = parse(raw);
            // The next batch, made from its records while the probe threads worked on the one
            // before: making a batch clears room for its thousands of entries, which the probe
            // threads would otherwise wait for between batches.
            std::shared_ptr<ProbeBatch> prepared;
            for (;;) {
                const size_t count = prepared ? prepared->size : raw.size();
                if (m_stop)
                    break;
                if (m_probeThreads.empty()) {
                    if (m_font && !readerWidths)
                        readerWidths.emplace(m_font);
                    std::vector<PlaylistEntry> entries(count);
                    std::vector<ColumnWidths> widths(count);
                    std::string decoded;
                    for (size_t i = 0; i < count; ++i) {
                        Make(raw, i, entries[i]);
                        const std::string& path = EntryPath(entries[i], decoded, m_style);
                        entries[i].Size = m_probe.FileSize(path);
                        widths[i] =
                            Measure(readerWidths ? &*readerWidths : nullptr, entries[i], path);
                    }
                    Push(std::move(entries), std::move(widths));
                    handedCount += static_cast<int64_t>(count);
                    raw = {};
                    if (failure)
                        std::rethrow_exception(failure);
                    if (!more)
                        break;
                    failure = parse(raw);
                    continue;
                }
                if (count == 0) {
                    if (failure)
                        std::rethrow_exception(failure);
                    break;
                }
                std::shared_ptr<ProbeBatch> batch =
                    prepared ? std::move(prepared)
                             : std::make_shared<ProbeBatch>(std::move(raw), handedCount);
                handedCount += static_cast<int64_t>(count);
                {
                    std::lock_guard lock(m_batchMutex);
                    m_batch = batch;
                    ++m_batchNumber;
                }
                m_batchCv.notify_all();
                // The next records are parsed while the probe threads work on these, into the
                // room of the batch before.
                RawRecords next = std::move(spare);
                next.Clear();
                std::exception_ptr nextFailure;
                if (!failure && more)
                    nextFailure = parse(next);
                if (next.size() > 0)
                    prepared = std::make_shared<ProbeBatch>(std::move(next), handedCount);
                if (!ProbeAndHandOver(self, batch, readerWidths))
                    break;
                // Every entry of the batch is made (each was seen past Building), so nobody
                // reads its records any more.
                spare = std::move(batch->raw);
                if (failure)
                    std::rethrow_exception(failure);
                raw = std::move(next);
                failure = nextFailure;
            }
        }
    } catch (const Error& e) {
        outcome.kind = LoadOutcome::Kind::Failed;
        outcome.message = e.what();
    } catch (const std::bad_alloc&) {
        outcome.kind = LoadOutcome::Kind::Failed;
        outcome.message = "Out of memory";
    }
    {
        // The read ends once the probes of the entries handed over pending have returned.
        std::unique_lock lock(m_mutex);
        m_lateCv.wait(lock, [this] { return m_stop || m_outstanding == 0; });
    }
    {
        std::lock_guard lock(m_batchMutex);
        m_endProbes = true;
        m_batch.reset();
        m_leftovers.clear();
    }
    m_batchCv.notify_all();
    for (std::thread& t : m_probeThreads) {
        // After a stop a probe thread may still be held by a call: it is left to end on its own,
        // sharing this state. Otherwise none holds a probe any more.
        if (m_stop)
            t.detach();
        else
            t.join();
    }
    m_probeThreads.clear();
    // The file is closed here, before the window learns that the read has ended.
    if (!m_stop)
        Finish(std::move(outcome));
    m_finished = true;
}

} // namespace oribel
