#include "platform/FileOperationEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/FileOperationEngineImpl.h"
#include "platform/HiddenTemporary.h"

namespace oribel {

namespace fileop {

// The sizes of the sources, for the progress bar only. They are learned on a thread of their
// own, so that a file on a share that hangs delays neither the first file nor the progress
// window; the thread owns what it reads and is left behind, never waited for, if it is stuck
// when the operation ends.
struct SourceSizes {
    explicit SourceSizes(std::vector<std::string> paths)
        : sources(std::move(paths)), sizes(sources.size())
    {
        for (std::atomic<int64_t>& size : sizes)
            size.store(-1, std::memory_order_relaxed);
    }

    void Learn()
    {
        for (size_t i = 0; i < sources.size() && !stop.load(std::memory_order_relaxed); ++i) {
            struct stat st {};
            int64_t size = 0;
            if (!NamesNoFile(sources[i]) && ::stat(sources[i].c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                size = static_cast<int64_t>(st.st_size);
            sizes[i].store(size, std::memory_order_relaxed);
            total.fetch_add(size, std::memory_order_relaxed);
        }
    }

    const std::vector<std::string> sources;
    std::vector<std::atomic<int64_t>> sizes; // -1 until learned
    std::atomic<int64_t> total{0};
    std::atomic<bool> stop{false};
};

bool Engine::Run()
{
    const size_t count = m_sources.size();
    if (count == 0)
        return true;
    if (m_kind == FileOperationKind::Delete && !m_ui.ConfirmDelete(count))
        return false;

    // What a copy killed in this folder earlier left behind goes first.
    if (m_kind != FileOperationKind::Delete && !m_target.empty() && !HasNul(m_target))
        RemoveAbandonedTemporaries(m_target);

    m_sizes = std::make_shared<SourceSizes>(m_sources);
    std::thread([sizes = m_sizes] { sizes->Learn(); }).detach();
    struct StopSizes {
        SourceSizes& sizes;
        ~StopSizes() { sizes.stop.store(true); }
    } stopSizes{*m_sizes};

    // A stick pulled meanwhile may leave its mount point behind, an empty folder of another
    // device: copies must not go there unnoticed.
    if (m_kind != FileOperationKind::Delete && !m_target.empty() && !HasNul(m_target)) {
        struct stat target {};
        if (m_calls.Stat(m_target, &target) == 0)
            m_targetDevice = target.st_dev;
    }

    bool allDone = true;
    for (m_index = 0; m_index < count; ++m_index) {
        const std::string& source = m_sources[m_index];
        m_doneBefore = m_done;
        const Outcome outcome = Settle(source);
        if (outcome == Outcome::Cancelled)
            return false;
        allDone = allDone && outcome == Outcome::Done;
        const int64_t learned = m_sizes->sizes[m_index].load(std::memory_order_relaxed);
        m_done = m_doneBefore + (learned >= 0 ? learned : m_fileBytes);
        Report();
        if (BatchFull()) {
            const size_t index = m_index;
            const int64_t done = m_done;
            if (FlushAndName(allDone) == Outcome::Cancelled)
                return false;
            m_index = index;
            m_done = done;
        }
    }
    if (FlushAndName(allDone) == Outcome::Cancelled)
        return false;
    if (!m_unconfirmed.empty()) {
        const Outcome flushed = FlushCopies();
        if (flushed == Outcome::Cancelled)
            return false;
        allDone = allDone && flushed == Outcome::Done;
    }
    return allDone;
}

// Works on one source until it is done or skipped, asking the user after each failure. Cancelled:
// the operation stops.
Outcome Engine::Settle(const std::string& source)
{
    for (;;) {
        if (m_ui.IsCancelled())
            return Outcome::Cancelled;
        m_done = m_doneBefore;
        m_fileBytes = 0;
        Report();
        const Outcome outcome = Process(source);
        if (outcome == Outcome::Done)
            return Outcome::Done;
        // A call that returns after the user cancelled asks nothing more.
        if (outcome == Outcome::Cancelled || m_ui.IsCancelled())
            return Outcome::Cancelled;
        const FailureAnswer answer = m_skipAll ? FailureAnswer::Skip : m_ui.OnFailure(m_failure);
        if (answer == FailureAnswer::Retry)
            continue;
        if (answer == FailureAnswer::Cancel)
            return Outcome::Cancelled;
        m_skipAll = m_skipAll || answer == FailureAnswer::SkipAll;
        return Outcome::Failed;
    }
}

Engine::~Engine()
{
    KeepPending();
    if (m_inotify >= 0)
        ::close(m_inotify);
}

Outcome Engine::Process(const std::string& source)
{
    m_failure = FileFailure{source, 0, {}, false, {}};
    if (NamesNoFile(source))
        return FailWith(ENOENT);
    switch (m_kind) {
    case FileOperationKind::Copy:
        return CopyFile(source, false, nullptr);
    case FileOperationKind::Move:
        return MoveFile(source);
    case FileOperationKind::Delete:
        return DeleteFile(source);
    }
    return Fail(EINVAL, FileErrorText(EINVAL));
}

Outcome Engine::Fail(int error, std::string reason)
{
    m_failure.error = error;
    m_failure.reason = std::move(reason);
    return Outcome::Failed;
}

Outcome Engine::FailWith(int error, const char* prefix)
{
    return Fail(error, prefix + FileErrorText(error));
}

void Engine::Report()
{
    // Until every size is known the total is what is known so far, never less than the files
    // done and the one under way.
    const int64_t total = std::max({m_sizes->total.load(std::memory_order_relaxed), m_done,
                                    m_doneBefore + m_fileBytes});
    m_ui.Progress(m_index, m_sources.size(), m_sources[m_index], m_done, total);
}

// The path in the target folder for `name` with number `number` (1: the name itself).
std::string Engine::TargetPath(std::string_view name, int number) const
{
    std::string path = m_target;
    if (path.back() != '/')
        path += '/';
    if (number == 1)
        path += name;
    else
        path += NumberedName(name, number);
    return path;
}

// Only regular files are copied or moved, and only into a folder.
std::optional<Outcome> Engine::Refuse(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return FailWith(EISDIR);
    if (!S_ISREG(st.st_mode))
        return Fail(EINVAL, kNotRegular);
    if (m_target.empty())
        return Fail(ENOENT, kNoTarget);
    if (HasNul(m_target))
        return FailWith(ENOENT, kTargetPrefix);
    return std::nullopt;
}

Outcome Engine::DeleteFile(const std::string& source)
{
    struct stat st {};
    if (m_calls.Lstat(source, &st) != 0)
        return FailWith(errno);
    if (S_ISDIR(st.st_mode))
        return FailWith(EISDIR);
    if (S_ISREG(st.st_mode))
        m_fileBytes = static_cast<int64_t>(st.st_size);
    if (m_ui.IsCancelled())
        return Outcome::Cancelled;
    if (m_calls.Unlink(source) != 0)
        return FailWith(errno);
    return Outcome::Done;
}

} // namespace fileop

bool RunFileOperation(FileOperationKind kind, const std::vector<std::string>& sources,
                      const std::string& target, FileOperationUi& ui, const FileSystemCalls& calls)
{
    return fileop::Engine(kind, sources, target, ui, calls).Run();
}

} // namespace oribel
