#include "platform/FileOperationEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace oribel {

// ---- System calls ------------------------------------------------------------------------------

int FileSystemCalls::Open(const std::string& path, int flags, mode_t mode) const
{
    return ::open(path.c_str(), flags, mode);
}

ssize_t FileSystemCalls::CopyFileRange(int in, int out, size_t length) const
{
#if defined(__linux__)
    return ::copy_file_range(in, nullptr, out, nullptr, length, 0);
#else
    (void)in;
    (void)out;
    (void)length;
    errno = ENOSYS;
    return -1;
#endif
}

ssize_t FileSystemCalls::Read(int fd, void* buffer, size_t length) const
{
    return ::read(fd, buffer, length);
}

ssize_t FileSystemCalls::Write(int fd, const void* buffer, size_t length) const
{
    return ::write(fd, buffer, length);
}

int FileSystemCalls::Fsync(int fd) const
{
    return ::fsync(fd);
}

int FileSystemCalls::Close(int fd) const
{
    return ::close(fd);
}

int FileSystemCalls::RenameNoReplace(const std::string& from, const std::string& to) const
{
#if defined(RENAME_NOREPLACE)
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int FileSystemCalls::Link(const std::string& from, const std::string& to) const
{
    return ::link(from.c_str(), to.c_str());
}

int FileSystemCalls::Unlink(const std::string& path) const
{
    return ::unlink(path.c_str());
}

const FileSystemCalls& SystemFileSystemCalls()
{
    static const FileSystemCalls calls;
    return calls;
}

// ---- Texts -------------------------------------------------------------------------------------

std::string NumberedName(std::string_view name, int number)
{
    const std::string suffix = " (" + std::to_string(number) + ")";
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + suffix;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

std::string FileErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "Нет такого файла или папки";
    case EACCES:
        return "Отказано в доступе";
    case EPERM:
        return "Операция не разрешена";
    case EISDIR:
        return "Это папка, а не файл";
    case ENOTDIR:
        return "Часть пути не является папкой";
    case ENOSPC:
        return "Нет места на диске";
    case EDQUOT:
        return "Превышена дисковая квота";
    case EROFS:
        return "Файловая система доступна только для чтения";
    case ENAMETOOLONG:
        return "Слишком длинное имя файла";
    case EEXIST:
        return "Файл уже существует";
    case EIO:
        return "Ошибка ввода-вывода";
    case EMFILE:
    case ENFILE:
        return "Слишком много открытых файлов";
    case EBUSY:
    case ETXTBSY:
        return "Файл занят";
    case ELOOP:
        return "Слишком много уровней символических ссылок";
    case EFBIG:
        return "Файл слишком велик";
    case ENOMEM:
        return "Недостаточно памяти";
    case EXDEV:
        return "Файлы на разных файловых системах";
    case ENODEV:
    case ENXIO:
        return "Нет такого устройства";
    case EINVAL:
        return "Недопустимый аргумент";
    default:
        return "Системная ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

// ---- Engine ------------------------------------------------------------------------------------

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20; // read/write fallback of a copy
constexpr int kMaxNumber = 100000;               // "name (N).ext" tried before giving up

const char* const kNotRegular = "Это не обычный файл";
const char* const kNoTarget = "Папка назначения не указана";
const char* const kTargetPrefix = "Не удалось записать в папку назначения: ";
const char* const kCopyPrefix = "Ошибка при копировании: ";
const char* const kFlushPrefix = "Ошибка при записи копии: ";
const char* const kSizeMismatch = "Копия не совпадает с исходным файлом по размеру";
const char* const kRemoveSourcePrefix = "Не удалось удалить исходный файл после копирования: ";
const char* const kNoFreeName = "В папке назначения заняты все имена для этого файла";

enum class Outcome { Done, Failed, Cancelled };

std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// copy_file_range cannot serve this pair of files: copy through a buffer instead.
bool RangeCopyUnsupported(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
           error == EBADF;
}

// Hard links are not available here: the move falls back to copy and remove.
bool LinkUnsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV ||
           error == EMLINK;
}

// Closes a descriptor through the seam when it goes out of scope, unless closed before.
class Descriptor {
public:
    Descriptor(const FileSystemCalls& calls, int fd) : m_calls(calls), m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            m_calls.Close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    // Closes now and reports the result: a failed close can mean the data never got written.
    int Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return m_calls.Close(fd);
    }

private:
    const FileSystemCalls& m_calls;
    int m_fd;
};

class Engine {
public:
    Engine(FileOperationKind kind, const std::vector<std::string>& sources,
           const std::string& target, FileOperationUi& ui, const FileSystemCalls& calls)
        : m_kind(kind), m_sources(sources), m_target(target), m_ui(ui), m_calls(calls)
    {
    }

    bool Run()
    {
        const size_t count = m_sources.size();
        if (count == 0)
            return true;
        if (m_kind == FileOperationKind::Delete && !m_ui.ConfirmDelete(count))
            return false;

        std::vector<int64_t> sizes(count, 0);
        for (size_t i = 0; i < count; ++i) {
            struct stat st {};
            if (::stat(m_sources[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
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
                if (outcome == Outcome::Done)
                    break;
                if (outcome == Outcome::Cancelled)
                    return false;
                const FailureAnswer answer =
                    skipAll ? FailureAnswer::Skip : m_ui.OnFailure(m_failure);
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
        return allDone;
    }

private:
    Outcome Process(const std::string& source)
    {
        m_failure = FileFailure{source, 0, {}};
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

    Outcome Fail(int error, std::string reason)
    {
        m_failure.error = error;
        m_failure.reason = std::move(reason);
        return Outcome::Failed;
    }

    Outcome FailWith(int error, const char* prefix = "")
    {
        return Fail(error, prefix + FileErrorText(error));
    }

    void Report() { m_ui.Progress(m_index, m_sources.size(), m_sources[m_index], m_done, m_total); }

    // The path in the target folder for `name` with number `number` (1: the name itself).
    std::string TargetPath(std::string_view name, int number) const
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
    std::optional<Outcome> Refuse(const struct stat& st)
    {
        if (S_ISDIR(st.st_mode))
            return FailWith(EISDIR);
        if (!S_ISREG(st.st_mode))
            return Fail(EINVAL, kNotRegular);
        if (m_target.empty())
            return Fail(ENOENT, kNoTarget);
        return std::nullopt;
    }

    // Copies `source` into the target folder under a free name. For a move the copy is synced
    // and its size checked before it counts as done. On success `made` gets the new path.
    Outcome CopyFile(const std::string& source, bool forMove, std::string* made)
    {
        Descriptor in(m_calls,
                      m_calls.Open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
        if (in.Get() < 0)
            return FailWith(errno);
        struct stat st {};
        if (::fstat(in.Get(), &st) != 0)
            return FailWith(errno);
        if (const std::optional<Outcome> refused = Refuse(st))
            return *refused;
        ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        const std::string_view name = BaseName(source);
        const mode_t mode = st.st_mode & 0777;
        std::string path;
        int fd = -1;
        for (int number = 1; fd < 0; ++number) {
            if (number > kMaxNumber)
                return Fail(EEXIST, kNoFreeName);
            path = TargetPath(name, number);
            fd = m_calls.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            if (fd < 0 && errno != EEXIST)
                return FailWith(errno, kTargetPrefix);
        }
        Descriptor out(m_calls, fd);

        int64_t copied = 0;
        Outcome outcome = CopyBytes(in.Get(), out.Get(), static_cast<int64_t>(st.st_size), copied);
        if (outcome == Outcome::Done) {
            // Both are kept where the file system allows; neither is worth failing the copy.
            ::fchmod(out.Get(), mode);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out.Get(), times);
        }
        if (outcome == Outcome::Done && forMove) {
            struct stat inNow {};
            struct stat outNow {};
            if (m_calls.Fsync(out.Get()) != 0)
                outcome = FailWith(errno, kFlushPrefix);
            else if (::fstat(in.Get(), &inNow) != 0 || ::fstat(out.Get(), &outNow) != 0 ||
                     inNow.st_size != copied || outNow.st_size != copied)
                outcome = Fail(EIO, kSizeMismatch);
        }
        if (out.Close() != 0 && outcome == Outcome::Done)
            outcome = FailWith(errno, kFlushPrefix);
        if (outcome != Outcome::Done) {
            m_calls.Unlink(path);
            return outcome;
        }
        if (made != nullptr)
            *made = std::move(path);
        return Outcome::Done;
    }

    // Copies from `in` to `out` in chunks, telling progress and checking for cancel between them.
    Outcome CopyBytes(int in, int out, int64_t expected, int64_t& copied)
    {
        const int64_t doneBefore = m_done;
        bool useRange = true;
        for (;;) {
            if (m_ui.IsCancelled())
                return Outcome::Cancelled;
            ssize_t n = 0;
            if (useRange) {
                n = m_calls.CopyFileRange(in, out, kCopyChunkBytes);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && RangeCopyUnsupported(errno)) {
                    useRange = false;
                    continue;
                }
                // Some file systems report nothing to copy from files that have data.
                if (n == 0 && copied < expected) {
                    useRange = false;
                    continue;
                }
                if (n < 0)
                    return FailWith(errno, kCopyPrefix);
            } else {
                n = CopyThroughBuffer(in, out);
                if (n < 0)
                    return FailWith(errno, kCopyPrefix);
            }
            if (n == 0)
                return Outcome::Done;
            copied += n;
            m_done = doneBefore + copied;
            Report();
        }
    }

    // One read and the writes that take it all; the bytes moved, 0 at the end, -1 on failure.
    ssize_t CopyThroughBuffer(int in, int out)
    {
        if (!m_buffer)
            m_buffer = std::make_unique<char[]>(kBufferBytes);
        ssize_t got = 0;
        do
            got = m_calls.Read(in, m_buffer.get(), kBufferBytes);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return got;
        ssize_t written = 0;
        while (written < got) {
            const ssize_t n =
                m_calls.Write(out, m_buffer.get() + written, static_cast<size_t>(got - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0) {
                errno = ENOSPC;
                return -1;
            }
            written += n;
        }
        return got;
    }

    Outcome MoveFile(const std::string& source)
    {
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0)
            return FailWith(errno);
        if (const std::optional<Outcome> refused = Refuse(st))
            return *refused;

        if (InTargetFolder(source))
            return Outcome::Done; // already where it should go: not renamed to "name (2)"

        const std::string_view name = BaseName(source);
        for (int number = 1; number <= kMaxNumber; ++number) {
            const std::string path = TargetPath(name, number);
            if (m_calls.RenameNoReplace(source, path) == 0)
                return Outcome::Done;
            int error = errno;
            if (error == EEXIST)
                continue;
            if (error == EXDEV)
                return CopyThenRemove(source);
            if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
                // No rename that refuses to replace here: link the new name, then drop the old.
                if (m_calls.Link(source, path) == 0) {
                    if (m_calls.Unlink(source) == 0)
                        return Outcome::Done;
                    error = errno;
                    m_calls.Unlink(path);
                    return FailWith(error);
                }
                error = errno;
                if (error == EEXIST)
                    continue;
                if (LinkUnsupported(error))
                    return CopyThenRemove(source);
            }
            return RenameFailure(error);
        }
        return Fail(EEXIST, kNoFreeName);
    }

    // True when the folder holding `path` is the target folder itself.
    bool InTargetFolder(const std::string& path) const
    {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : path.substr(0, slash);
        struct stat a {};
        struct stat b {};
        return ::stat(folder.c_str(), &a) == 0 && ::stat(m_target.c_str(), &b) == 0 &&
               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // A rename failed: tell whether the target folder is the reason.
    Outcome RenameFailure(int error)
    {
        struct stat st {};
        if (::stat(m_target.c_str(), &st) != 0)
            return FailWith(errno, kTargetPrefix);
        if (!S_ISDIR(st.st_mode))
            return FailWith(ENOTDIR, kTargetPrefix);
        if ((error == EACCES || error == EPERM || error == EROFS) &&
            ::access(m_target.c_str(), W_OK | X_OK) != 0)
            return FailWith(error, kTargetPrefix);
        return FailWith(error);
    }

    // A move between file systems: copy, then remove the source. If the source cannot be
    // removed the copy goes again, unless the source has vanished meanwhile: then the copy is
    // the only one left and stays.
    Outcome CopyThenRemove(const std::string& source)
    {
        std::string made;
        const Outcome outcome = CopyFile(source, true, &made);
        if (outcome != Outcome::Done)
            return outcome;
        if (m_calls.Unlink(source) == 0)
            return Outcome::Done;
        const int error = errno;
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0)
            return Outcome::Done;
        m_calls.Unlink(made);
        return FailWith(error, kRemoveSourcePrefix);
    }

    Outcome DeleteFile(const std::string& source)
    {
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0)
            return FailWith(errno);
        if (S_ISDIR(st.st_mode))
            return FailWith(EISDIR);
        if (m_calls.Unlink(source) != 0)
            return FailWith(errno);
        return Outcome::Done;
    }

    const FileOperationKind m_kind;
    const std::vector<std::string>& m_sources;
    const std::string& m_target;
    FileOperationUi& m_ui;
    const FileSystemCalls& m_calls;

    size_t m_index = 0;
    int64_t m_done = 0;
    int64_t m_total = 0;
    FileFailure m_failure;
    std::unique_ptr<char[]> m_buffer;
};

} // namespace

bool RunFileOperation(FileOperationKind kind, const std::vector<std::string>& sources,
                      const std::string& target, FileOperationUi& ui, const FileSystemCalls& calls)
{
    return Engine(kind, sources, target, ui, calls).Run();
}

} // namespace oribel
