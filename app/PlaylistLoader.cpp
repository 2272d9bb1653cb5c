#include "app/PlaylistLoader.h"

#include <new>

#include "core/Errors.h"
#include "core/M3uReader.h"
#include "platform/FileProbe.h"
#include "platform/FileSource.h"

namespace oribel {

namespace {

// The worker waits when the window falls this far behind, bounding the memory in flight.
constexpr size_t kMaxPendingEntries = size_t{256} * 1024;

} // namespace

PlaylistLoader::PlaylistLoader(std::string fileName, std::string folder, PathStyle style,
                               const FileProbe& probe, QObject* parent)
    : QObject(parent), m_fileName(std::move(fileName)), m_folder(std::move(folder)), m_style(style),
      m_probe(probe)
{
}

PlaylistLoader::~PlaylistLoader()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void PlaylistLoader::Start()
{
    m_thread = std::thread([this] { Run(); });
}

void PlaylistLoader::RequestStop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_pending.clear();
    m_roomCv.notify_all();
}

std::optional<LoadOutcome> PlaylistLoader::Take(std::vector<PlaylistEntry>& out, size_t maxCount)
{
    std::lock_guard lock(m_mutex);
    m_notified = false;
    const size_t n = std::min(maxCount, m_pending.size());
    const auto end = m_pending.begin() + static_cast<std::ptrdiff_t>(n);
    out.insert(out.end(), std::make_move_iterator(m_pending.begin()), std::make_move_iterator(end));
    m_pending.erase(m_pending.begin(), end);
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
    QMetaObject::invokeMethod(this, &PlaylistLoader::DataReady, Qt::QueuedConnection);
}

void PlaylistLoader::Push(PlaylistEntry&& entry)
{
    std::unique_lock lock(m_mutex);
    if (m_pending.size() >= kMaxPendingEntries)
        m_roomCv.wait(lock, [this] { return m_stop || m_pending.size() < kMaxPendingEntries; });
    if (m_stop)
        return;
    m_pending.push_back(std::move(entry));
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
    LoadOutcome outcome;
    try {
        FileSource file(m_fileName);
        M3uReader reader(file);
        if (!reader.ReadHeader()) {
            outcome.kind = LoadOutcome::Kind::NotM3u;
        } else {
            M3uRecordView record;
            while (!m_stop && reader.Next(record)) {
                PlaylistEntry entry;
                entry.Title = record.Title;
                entry.Seconds = record.Seconds;
                entry.Path = CompletePath(record.Path, m_folder, m_style);
                entry.Size = m_probe.FileSize(entry.Path);
                Push(std::move(entry));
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
    if (!m_stop)
        Finish(std::move(outcome));
    m_finished = true;
}

} // namespace oribel
