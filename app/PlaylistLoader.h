#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/PathCompletion.h"
#include "core/PlaylistEntry.h"

namespace oribel {

class FileProbe;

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

// Reads a playlist file on a worker thread: parses its records, completes their paths and probes
// the files' sizes, and hands each entry over in order as soon as it is made. The window takes
// them on its own thread (Take), in batches of its choosing, so the rows appear progressively
// (also when single probes are slow) while the window stays live.
class PlaylistLoader : public QObject {
    Q_OBJECT

public:
    PlaylistLoader(std::string fileName, std::string folder, PathStyle style,
                   const FileProbe& probe, QObject* parent = nullptr);
    ~PlaylistLoader() override;

    void Start();
    // Asks the worker to stop and returns at once (a probe of a hung network share may hold it a
    // while); entries not taken yet are dropped and no more DataReady comes. The destructor
    // waits for the worker.
    void RequestStop();
    // True once the worker has ended.
    bool Finished() const { return m_finished; }

    // Moves up to `maxCount` entries read so far into `out` (appending). Returns the outcome once
    // the read has ended and every entry has been taken.
    std::optional<LoadOutcome> Take(std::vector<PlaylistEntry>& out, size_t maxCount);

Q_SIGNALS:
    // Entries or the end of the read are waiting to be taken. Sent once until the next Take.
    void DataReady();

private:
    void Run();
    void Push(PlaylistEntry&& entry);
    void Finish(LoadOutcome outcome);
    void Notify();

    const std::string m_fileName;
    const std::string m_folder;
    const PathStyle m_style;
    const FileProbe& m_probe;

    std::mutex m_mutex;
    std::condition_variable m_roomCv;
    std::deque<PlaylistEntry> m_pending;
    std::optional<LoadOutcome> m_outcome;
    bool m_notified = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace oribel
