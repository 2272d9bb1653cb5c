#include "app/PlaylistLoader.h"

#include <chrono>
#include <new>

#include "core/Errors.h"
#include "core/M3uReader.h"
#include "platform/FileProbe.h"
#include "platform/FileSource.h"

namespace oribel {

namespace {

// A batch goes to the window when it is this large or this old, so that rows appear quickly
// even when each probe is slow (a network share), and cheaply when probes are fast.
constexpr size_t kBatchEntries = 2048;
constexpr auto kBatchAge = std::chrono::milliseconds(8);
// The worker waits when the window falls this far behind, bounding the memory in flight.
constexpr size_t kMaxQueuedEntries = 256 * 1024;

} // namespace

PlaylistLoader::PlaylistLoader(std::string fileName, std::string folder, PathStyle style,
                               const FileProbe& probe, QObject* parent)
    : QObject(parent), m_fileName(std::move(fileName)), m_folder(std::move(folder)), m_style(style),
      m_probe(probe)
{
}

PlaylistLoader::~PlaylistLoader()
{
    Stop();
}

void PlaylistLoader::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void PlaylistLoader::Stop()
{
    m_stop = true;
    m_roomCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_queued = 0;
}

std::optional<LoadOutcome> PlaylistLoader::Take(std::vector<PlaylistEntry>& out, size_t maxCount)
{
    std::lock_guard lock(m_mutex);
    m_notified = false;
    size_t taken = 0;
    while (!m_queue.empty() && taken < maxCount) {
        std::vector<PlaylistEntry>& front = m_queue.front();
        const size_t n = std::min(front.size(), maxCount - taken);
        if (n == front.size() && out.empty()) {
            out = std::move(front);
        } else {
            out.insert(out.end(), std::make_move_iterator(front.begin()),
                       std::make_move_iterator(front.begin() + static_cast<std::ptrdiff_t>(n)));
            front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        }
        taken += n;
        m_queued -= n;
        if (front.empty())
            m_queue.pop_front();
    }
    m_roomCv.notify_all();
    if (m_queue.empty() && m_outcome)
        return m_outcome;
    return std::nullopt;
}

void PlaylistLoader::Notify()
{
    // Called with m_mutex held.
    if (m_notified)
        return;
    m_notified = true;
    QMetaObject::invokeMethod(this, &PlaylistLoader::DataReady, Qt::QueuedConnection);
}

void PlaylistLoader::Flush(std::vector<PlaylistEntry>& batch)
{
    if (batch.empty())
        return;
    std::unique_lock lock(m_mutex);
    m_roomCv.wait(lock, [this] { return m_stop || m_queued < kMaxQueuedEntries; });
    if (m_stop)
        return;
    m_queued += batch.size();
    m_queue.push_back(std::move(batch));
    batch = {};
    Notify();
}

void PlaylistLoader::Finish(LoadOutcome outcome)
{
    std::lock_guard lock(m_mutex);
    m_outcome = std::move(outcome);
    Notify();
}

void PlaylistLoader::Run()
{
    std::vector<PlaylistEntry> batch;
    LoadOutcome outcome;
    try {
        FileSource file(m_fileName);
        M3uReader reader(file);
        if (!reader.ReadHeader()) {
            outcome.kind = LoadOutcome::Kind::NotM3u;
        } else {
            M3uRecord record;
            auto lastFlush = std::chrono::steady_clock::now();
            while (!m_stop && reader.Next(record)) {
                PlaylistEntry entry;
                entry.Title = std::move(record.Title);
                entry.Seconds = record.Seconds;
                entry.Path = CompletePath(record.Path, m_folder, m_style);
                entry.Size = m_probe.FileSize(entry.Path);
                batch.push_back(std::move(entry));
                if (batch.size() >= kBatchEntries ||
                    std::chrono::steady_clock::now() - lastFlush >= kBatchAge) {
                    Flush(batch);
                    lastFlush = std::chrono::steady_clock::now();
                }
            }
        }
    } catch (const Error& e) {
        outcome.kind = LoadOutcome::Kind::Failed;
        outcome.message = e.what();
    } catch (const std::bad_alloc&) {
        outcome.kind = LoadOutcome::Kind::Failed;
        outcome.message = "Out of memory";
    }
    // The file is closed here, before the window learns that the read has ended.
    Flush(batch);
    if (!m_stop)
        Finish(std::move(outcome));
}

} // namespace oribel
