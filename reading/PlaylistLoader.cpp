// The loader and its reader thread: opens the file, parses its records in batches (few in the
// first, so that the first rows come at once), and gives each batch to the probe threads
// (ProbePool), which hand its entries over in order (HandOver) while the reader parses the next.
// The reader, the probe threads and the loader share one Reading, so that a thread that returns
// late from a call finds it still there, sees the stop and touches nothing of the window.

#include "reading/PlaylistLoader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>

#include "core/Errors.h"
#include "core/M3uReader.h"
#include "platform/FileProbe.h"
#include "platform/FileSource.h"
#include "platform/QueuedCall.h"
#include "platform/ThreadPriority.h"
#include "reading/ReadBatch.h"
#include "reading/TextWidths.h"

namespace oribel {

namespace {

// Records parsed at a time before their sizes are probed: few in the first batch, so that the
// first rows come at once, then twice as many each batch up to the most. At the end of a batch
// the probe threads run out of work one by one while the last entries are probed, and wait for
// the next batch to be handed them: with long batches that costs little of the processor's time.
constexpr size_t kFirstBatchSize = 1024;
constexpr size_t kMaxBatchSize = 8192;
// A batch ends early once its texts take this much, so that a list of very long lines does not
// hold more than a few such blocks at a time.
constexpr size_t kMaxBatchBytes = size_t{8} * 1024 * 1024;

} // namespace

class PlaylistLoader::Reading {
public:
    Reading(std::string fileName, std::string folder, PathStyle style, const FileProbe& probe,
            std::shared_ptr<AdvanceTable> font, PlaylistLoader* receiver)
        : m_fileName(std::move(fileName)), m_probe(probe), m_font(font),
          m_maker(std::move(folder), style),
          // The loader clears the notice in Detach before it goes, and an event posted to it
          // before then is dropped with it.
          m_handOver([receiver] { PostCall(receiver, [receiver] { Q_EMIT receiver->DataReady(); }); }),
          m_pool(probe, m_maker, std::move(font), m_handOver)
    {
    }

    void Run(const std::shared_ptr<Reading>& self);
    void Stop()
    {
        m_handOver.Stop();
        m_pool.WakeForStop();
    }
    // The loader goes: nothing more is told to it.
    void Detach()
    {
        m_handOver.Detach();
        m_pool.WakeForStop();
    }
    HandOver& Handed() { return m_handOver; }
    void SetColumnsFit(const ColumnWidths& fit) { m_maker.SetColumnsFit(fit); }
    bool Finished() const { return m_finished; }
    size_t ExpectedEntries() const { return m_expected; }
    size_t ParsedEntries() const { return m_parsed.load(std::memory_order_relaxed); }
    size_t MostProbeThreads() const { return m_pool.MostWorking(); }
    std::optional<FileIdentity> Identity()
    {
        const std::lock_guard lock(m_identityMutex);
        return m_identity;
    }

private:
    const std::string m_fileName;
    const FileProbe& m_probe;
    const std::shared_ptr<AdvanceTable> m_font;
    EntryMaker m_maker;
    HandOver m_handOver;
    ProbePool m_pool;
    std::mutex m_identityMutex;
    std::optional<FileIdentity> m_identity; // the file read, once open
    std::atomic<bool> m_finished{false};
    std::atomic<size_t> m_expected{0};
    std::atomic<size_t> m_parsed{0};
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
    return m_reading->Handed().Ended();
}

size_t PlaylistLoader::ExpectedEntries() const
{
    return m_reading->ExpectedEntries();
}

size_t PlaylistLoader::ParsedEntries() const
{
    return m_reading->ParsedEntries();
}

size_t PlaylistLoader::MostProbeThreads() const
{
    return m_reading->MostProbeThreads();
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
    return m_reading->Handed().Take(out, maxCount, widths, late);
}

std::optional<LoadOutcome>
PlaylistLoader::TakeParts(std::vector<std::vector<PlaylistEntry>>& parts,
                          std::vector<PartFigures>& figures, std::vector<LateSize>* late)
{
    return m_reading->Handed().TakeParts(parts, figures, late);
}

void PlaylistLoader::Reading::Run(const std::shared_ptr<Reading>& self)
{
    // The first probe threads; with none, this thread probes (below).
    m_pool.Start(self);
    // After starting the probe threads, which set their own priority.
    BulkThreadPriority();
    // For the probes this thread makes itself, when it has no probe threads.
    const FileProbe::Session session;

    // Measures the texts when there are no probe threads to do it.
    std::optional<TextWidths> readerWidths;
    LoadOutcome outcome;
    try {
        FileSource file(m_fileName);
        {
            const std::lock_guard lock(m_identityMutex);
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
                if (m_handOver.Stopped())
                    break;
                if (m_pool.Empty()) {
                    if (m_font && !readerWidths)
                        readerWidths.emplace(m_font);
                    std::vector<PlaylistEntry> entries(count);
                    std::vector<ColumnWidths> widths(count);
                    std::string decoded;
                    for (size_t i = 0; i < count; ++i) {
                        m_maker.Make(raw, i, entries[i]);
                        const std::string& path = EntryPath(entries[i], decoded, m_maker.Style());
                        entries[i].Size = m_probe.FileSize(path);
                        widths[i] = m_maker.Measure(readerWidths ? &*readerWidths : nullptr,
                                                    entries[i], path);
                    }
                    m_handOver.Push(std::move(entries), std::move(widths));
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
                m_pool.Publish(batch);
                // The next records are parsed while the probe threads work on these, into the
                // room of the batch before.
                RawRecords next = std::move(spare);
                next.Clear();
                std::exception_ptr nextFailure;
                if (!failure && more)
                    nextFailure = parse(next);
                if (next.size() > 0)
                    prepared = std::make_shared<ProbeBatch>(std::move(next), handedCount);
                if (!m_pool.HandOverInOrder(self, batch, readerWidths))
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
    // The read ends once the probes of the entries handed over pending have returned.
    m_handOver.WaitForLateSizes();
    m_pool.End(m_handOver.Stopped());
    // The file is closed here, before the window learns that the read has ended.
    if (!m_handOver.Stopped())
        m_handOver.Finish(std::move(outcome));
    m_finished = true;
}

} // namespace oribel
