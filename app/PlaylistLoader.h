#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/PathCompletion.h"
#include "core/PlaylistEntry.h"

namespace oribel {

class AdvanceTable;
class FileProbe;
class TextWidths;

// Widths in pixels of an entry's texts as the list shows them.
struct ColumnWidths {
    int Title = 0;
    int Duration = 0;
    int Path = 0;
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

// Reads a playlist file on a worker thread: parses its records and completes their paths, while a
// few more threads probe the files' sizes side by side; each entry is handed over in order as
// soon as it and every entry before it are made. The window takes
// them on its own thread (Take), in batches of its choosing, so the rows appear progressively
// (also when single probes are slow) while the window stays live. Given a table of the list
// font's advances, the same threads measure each entry's texts, so the window widens its columns
// from figures instead of measuring on its own thread.
class PlaylistLoader : public QObject {
    Q_OBJECT

public:
    PlaylistLoader(std::string fileName, std::string folder, PathStyle style,
                   const FileProbe& probe, std::shared_ptr<AdvanceTable> font = nullptr,
                   QObject* parent = nullptr);
    ~PlaylistLoader() override;

    void Start();
    // Asks the worker to stop and returns at once (a probe of a hung network share may hold it a
    // while); entries not taken yet are dropped and no more DataReady comes. The destructor
    // waits for the worker.
    void RequestStop();
    // True once the worker has ended.
    bool Finished() const { return m_finished; }
    // How many entries the whole file will give, judged from its size and the records read so
    // far (judged again after 1, 2, 4, 8... batches); 0 until known.
    size_t ExpectedEntries() const { return m_expected; }

    // Moves up to `maxCount` entries read so far into `out` (appending). Returns the outcome once
    // the read has ended and every entry has been taken. With `widths`, appends the widths of the
    // entries taken there, one per entry (zeros without a font table).
    std::optional<LoadOutcome> Take(std::vector<PlaylistEntry>& out, size_t maxCount,
                                    std::vector<ColumnWidths>* widths = nullptr);

    // The columns' widths now: texts no wider need no measuring, since they would not widen
    // their column. Their widths are then handed over as 0. Set by the window as the columns
    // grow, before Start as well; until then every text is measured.
    void SetColumnsFit(const ColumnWidths& fit);

Q_SIGNALS:
    // Entries or the end of the read are waiting to be taken. Sent once until the next Take.
    void DataReady();

private:
    // One batch of records whose sizes the probe threads work on (defined in the source).
    struct ProbeBatch;

    void Run();
    // Probes the sizes of `batch` on several threads, handing the entries over in order as they
    // are done. False when the read was asked to stop.
    bool ProbeAndHandOver(ProbeBatch& batch);
    void ProbeWorker();
    // The widths of one entry's texts, its path being `path` as the list shows it (EntryPath), or
    // zeros without a font table.
    ColumnWidths Measure(TextWidths* widths, const PlaylistEntry& entry,
                         const std::string& path) const;
    // Moves `entries[first, last)` to the entries waiting to be taken, waiting for room first,
    // with their widths `widths[first, last)`.
    void Push(std::vector<PlaylistEntry>& entries, const std::vector<ColumnWidths>& widths,
              size_t first, size_t last);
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
    std::deque<PlaylistEntry> m_pending;
    std::deque<ColumnWidths> m_pendingWidths; // one per pending entry
    std::optional<LoadOutcome> m_outcome;
    bool m_notified = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<size_t> m_expected{0};
    std::thread m_thread;

    // The batch being probed, published with its number under m_batchMutex. Every batch has its
    // own entries, indices and counts, and each probe thread holds the batch it works on, so a
    // thread that wakes or ends late only ever touches its own batch, never the next one.
    std::mutex m_batchMutex;
    std::condition_variable m_batchCv;     // a new batch, or the end of the probes
    std::condition_variable m_batchDoneCv; // the last probe of the current batch is done
    std::shared_ptr<ProbeBatch> m_batch;
    uint64_t m_batchNumber = 0;
    bool m_endProbes = false;
    std::vector<std::thread> m_probeThreads;
};

} // namespace oribel
