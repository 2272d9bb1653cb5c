#include "platform/FileOperationEngine.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/FileOperationEngineImpl.h"

namespace oribel {

namespace fileop {

bool Engine::Run()
{
    const size_t count = m_sources.size();
    if (count == 0)
        return true;
    if (m_kind == FileOperationKind::Delete && !m_ui.ConfirmDelete(count))
        return false;

    std::vector<int64_t> sizes(count, 0);
    for (size_t i = 0; i < count; ++i) {
        struct stat st {};
        if (!NamesNoFile(m_sources[i]) && ::stat(m_sources[i].c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            sizes[i] = static_cast<int64_t>(st.st_size);
        m_total += sizes[i];
    }

    bool allDone = true;
    bool skipAll = false;
    for (m_index = 0; m_index < count; ++m_index) {
        const std::string& source = m_sources[m_index];
        const int64_t doneBefore = m_done;
        for (;;) {
            if (m_ui.IsCancelled())
                return false;
            m_done = doneBefore;
            Report();
            const Outcome outcome = Process(source);
            if (outcome == Outcome::Done) {
                m_copied += m_kind == FileOperationKind::Copy ? 1 : 0;
                break;
            }
            if (outcome == Outcome::Cancelled)
                return false;
            const FailureAnswer answer = skipAll ? FailureAnswer::Skip : m_ui.OnFailure(m_failure);
            if (answer == FailureAnswer::Retry)
                continue;
            if (answer == FailureAnswer::Cancel)
                return false;
            skipAll = skipAll || answer == FailureAnswer::SkipAll;
            allDone = false;
            break;
        }
        m_done = doneBefore + sizes[m_index];
        Report();
    }
    if (m_copied > 0) {
        const Outcome flushed = FlushCopies();
        if (flushed == Outcome::Cancelled)
            return false;
        allDone = allDone && flushed == Outcome::Done;
    }
    return allDone;
}

Outcome Engine::Process(const std::string& source)
{
    m_failure = FileFailure{source, 0, {}};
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
    m_ui.Progress(m_index, m_sources.size(), m_sources[m_index], m_done, m_total);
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
