#include "app/PlaylistLoader.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>

#include "app/TextWidths.h"
#include "core/Errors.h"
#include "core/Parallel.h"
#include "core/M3uReader.h"
#include "platform/FileProbe.h"
#include "platform/FileSource.h"
#include "platform/QueuedCall.h"
#include "platform/ThreadPriority.h"

namespace oribel {

namespace {

// The worker waits when the window falls this far behind, bounding the memory in flight.
constexpr size_t kMaxPendingEntries = size_t{64} * 1024;
// Records parsed at a time before their sizes are probed.
constexpr size_t kBatchSize = 1024;
// Entries a probe thread claims at a time.
constexpr size_t kProbeClaim = 8;
// How often entries probed so far are handed over while a batch is being probed.
constexpr auto kHandOverEvery = std::chrono::milliseconds(5);

} // namespace

PlaylistLoader::PlaylistLoader(std::string fileName, std::string folder, PathStyle style,
                               const FileProbe& probe, std::shared_ptr<AdvanceTable> font,
                               QObject* parent)
    : QObject(parent), m_fileName(std::move(fileName)), m_folder(std::move(folder)), m_style(style),
      m_probe(probe), m_font(std::move(font))
{
}

PlaylistLoader::~PlaylistLoader()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void PlaylistLoader::SetColumnsFit(const ColumnWidths& fit)
{
    m_fitTitle.store(fit.Title, std::memory_order_relaxed);
    m_fitPath.store(fit.Path, std::memory_order_relaxed);
}

void PlaylistLoader::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void PlaylistLoader::RequestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending.clear();
        m_pendingWidths.clear();
        m_roomCv.notify_all();
    }
    {
        // Probe threads waiting for a batch, and the reader waiting for one to be probed.
        std::lock_guard lock(m_batchMutex);
        m_batchCv.notify_all();
        m_batchDoneCv.notify_all();
    }
}

std::optional<LoadOutcome> PlaylistLoader::Take(std::vector<PlaylistEntry>& out, size_t maxCount,
                                                std::vector<ColumnWidths>* widths)
{
    std::lock_guard lock(m_mutex);
    m_notified = false;
    const size_t n = std::min(maxCount, m_pending.size());
    const auto end = m_pending.begin() + static_cast<std::ptrdiff_t>(n);
    out.insert(out.end(), std::make_move_iterator(m_pending.begin()), std::make_move_iterator(end));
    m_pending.erase(m_pending.begin(), end);
    const auto widthsEnd = m_pendingWidths.begin() + static_cast<std::ptrdiff_t>(n);
    if (widths != nullptr)
        widths->insert(widths->end(), m_pendingWidths.begin(), widthsEnd);
    m_pendingWidths.erase(m_pendingWidths.begin(), widthsEnd);
    m_roomCv.notify_all();
    if (m_pending.empty() && m_outcome)
        return m_outcome;
    return std::nullopt;
}

void PlaylistLoader::Notify()
{
    // Called with m_mutex held.
    if (m_notified || m_stop)
        return;
    m_notified = true;
    PostCall(this, [this] { Q_EMIT DataReady(); });
}

void PlaylistLoader::Push(std::vector<PlaylistEntry>& entries,
                          const std::vector<ColumnWidths>& widths, size_t first, size_t last)
{
    std::unique_lock lock(m_mutex);
    if (m_pending.size() >= kMaxPendingEntries)
        m_roomCv.wait(lock, [this] { return m_stop || m_pending.size() < kMaxPendingEntries; });
    if (m_stop)
        return;
    m_pending.insert(m_pending.end(), std::make_move_iterator(entries.begin() + first),
                     std::make_move_iterator(entries.begin() + last));
    m_pendingWidths.insert(m_pendingWidths.end(), widths.begin() + static_cast<std::ptrdiff_t>(first),
                           widths.begin() + static_cast<std::ptrdiff_t>(last));
    Notify();
}

// A batch's entries are filled before it is published and its size never changes after that;
// probe threads claim its indices through `next`, write only the sizes of the entries they claimed,
// and tell each one done through `probed`. `probedCount` counts this batch's probes only. The
// thread that probes an entry also measures its texts into `widths`.
struct PlaylistLoader::ProbeBatch {
    explicit ProbeBatch(std::vector<PlaylistEntry> batchEntries)
        : entries(std::move(batchEntries)), widths(entries.size()), size(entries.size()),
          probed(std::make_unique<std::atomic<unsigned char>[]>(size))
    {
    }

    std::vector<PlaylistEntry> entries;
    std::vector<ColumnWidths> widths;
    const size_t size;
    const std::unique_ptr<std::atomic<unsigned char>[]> probed;
    std::atomic<size_t> next{0};
    std::atomic<size_t> probedCount{0};
};

ColumnWidths PlaylistLoader::Measure(TextWidths* widths, const PlaylistEntry& entry,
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

void PlaylistLoader::ProbeWorker()
{
    // The read works in the background: the window's thread goes first.
    LowerThreadPriority();
    // Each thread measures in a font of its own, from the shared table of advances.
    std::optional<TextWidths> widths;
    if (m_font)
        widths.emplace(m_font);
    uint64_t seen = 0;
    for (;;) {
        std::shared_ptr<ProbeBatch> batch;
        {
            std::unique_lock lock(m_batchMutex);
            m_batchCv.wait(lock, [&] { return m_stop || m_endProbes || m_batchNumber != seen; });
            if (m_stop || m_endProbes)
                return;
            seen = m_batchNumber;
            batch = m_batch;
        }
        // Entries are claimed a few at a time, so the threads do not take turns at the
        // shared counters for every file.
        std::string decoded;
        for (size_t first = 0; !m_stop && (first = batch->next.fetch_add(kProbeClaim)) < batch->size;) {
            const size_t last = std::min(first + kProbeClaim, batch->size);
            for (size_t i = first; i < last; ++i) {
                PlaylistEntry& entry = batch->entries[i];
                const std::string& path = EntryPath(entry, decoded, m_style);
                entry.Size = m_probe.FileSize(path);
                batch->widths[i] = Measure(widths ? &*widths : nullptr, entry, path);
                batch->probed[i].store(1, std::memory_order_release);
            }
            // The reader is woken only by the last probe of the batch; it looks in on the
            // others now and then.
            const size_t claimed = last - first;
            if (batch->probedCount.fetch_add(claimed, std::memory_order_acq_rel) + claimed ==
                batch->size) {
                std::lock_guard lock(m_batchMutex);
                m_batchDoneCv.notify_all();
            }
        }
    }
}

bool PlaylistLoader::ProbeAndHandOver(ProbeBatch& batch)
{
    size_t handed = 0;
    while (handed < batch.size && !m_stop) {
        {
            // Until the whole batch is probed, or for a few milliseconds: entries probed by then
            // are handed over, so that rows keep arriving while a slow probe holds one of them.
            std::unique_lock lock(m_batchMutex);
            m_batchDoneCv.wait_for(lock, kHandOverEvery, [&] {
                return m_stop || batch.probedCount.load(std::memory_order_acquire) == batch.size;
            });
        }
        size_t ready = handed;
        while (ready < batch.size && batch.probed[ready].load(std::memory_order_acquire) != 0)
            ++ready;
        if (ready > handed) {
            Push(batch.entries, batch.widths, handed, ready);
            handed = ready;
        }
    }
    return !m_stop;
}

void PlaylistLoader::Finish(LoadOutcome outcome)
{
    std::lock_guard lock(m_mutex);
    m_outcome = std::move(outcome);
    Notify();
}

void PlaylistLoader::Run()
{
    try {
        for (unsigned i = 0; i < FileSystemThreads(); ++i)
            m_probeThreads.emplace_back([this] { ProbeWorker(); });
    } catch (const std::system_error&) {
        // As many probe threads as could be had; with none, this thread probes (below).
    }
    // After starting the probe threads, which lower their own priority.
    LowerThreadPriority();

    // Measures the texts when there are no probe threads to do it.
    std::optional<TextWidths> readerWidths;
    LoadOutcome outcome;
    try {
        FileSource file(m_fileName);
        M3uReader reader(file);
        if (!reader.ReadHeader()) {
            outcome.kind = LoadOutcome::Kind::NotM3u;
        } else {
            // Parses the next batch of records; the entries before a record that fails are kept
            // and the failure is returned, to be raised once they have reached the list.
            bool more = true;
            M3uRecordView record;
            size_t parsed = 0;
            size_t batches = 0;
            size_t nextEstimate = 1;
            const auto parse = [&](std::vector<PlaylistEntry>& entries) {
                entries.reserve(kBatchSize);
                try {
                    while (entries.size() < kBatchSize && (more = reader.Next(record))) {
                        PlaylistEntry& entry = entries.emplace_back();
                        entry.Title = record.Title;
                        entry.Seconds = record.Seconds;
                        SetEntryPath(entry, record.Path, m_folder, m_style);
                    }
                } catch (...) {
                    more = false;
                    return std::current_exception();
                }
                parsed += entries.size();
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
            std::vector<PlaylistEntry> entries;
            std::exception_ptr failure = parse(entries);
            for (;;) {
                const size_t count = entries.size();
                if (m_stop)
                    break;
                if (m_probeThreads.empty()) {
                    if (m_font && !readerWidths)
                        readerWidths.emplace(m_font);
                    std::vector<ColumnWidths> widths(count);
                    std::string decoded;
                    for (size_t i = 0; i < count; ++i) {
                        const std::string& path = EntryPath(entries[i], decoded, m_style);
                        entries[i].Size = m_probe.FileSize(path);
                        widths[i] =
                            Measure(readerWidths ? &*readerWidths : nullptr, entries[i], path);
                    }
                    Push(entries, widths, 0, count);
                    entries.clear();
                    if (failure)
                        std::rethrow_exception(failure);
                    if (!more)
                        break;
                    failure = parse(entries);
                    continue;
                }
                if (count == 0) {
                    if (failure)
                        std::rethrow_exception(failure);
                    break;
                }
                auto batch = std::make_shared<ProbeBatch>(std::move(entries));
                {
                    std::lock_guard lock(m_batchMutex);
                    m_batch = batch;
                    ++m_batchNumber;
                }
                m_batchCv.notify_all();
                // The next records are parsed while the probe threads work on these.
                std::vector<PlaylistEntry> next;
                std::exception_ptr nextFailure;
                if (!failure && more)
                    nextFailure = parse(next);
                if (!ProbeAndHandOver(*batch))
                    break;
                if (failure)
                    std::rethrow_exception(failure);
                entries = std::move(next);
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
        std::lock_guard lock(m_batchMutex);
        m_endProbes = true;
        m_batch.reset();
    }
    m_batchCv.notify_all();
    for (std::thread& t : m_probeThreads)
        t.join();
    // The file is closed here, before the window learns that the read has ended.
    if (!m_stop)
        Finish(std::move(outcome));
    m_finished = true;
}

} // namespace oribel
