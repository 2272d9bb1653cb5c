#include "platform/FileOperationEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/UnnamedFile.h"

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

int FileSystemCalls::Rename(const std::string& from, const std::string& to) const
{
    return ::rename(from.c_str(), to.c_str());
}

int FileSystemCalls::OpenUnnamed(const std::string& folder, mode_t mode) const
{
    return OpenUnnamedFile(folder, mode);
}

int FileSystemCalls::LinkUnnamed(int fd, const std::string& path) const
{
    return NameUnnamedFile(fd, path);
}

int FileSystemCalls::Symlink(const std::string& text, const std::string& path) const
{
    return ::symlink(text.c_str(), path.c_str());
}

int FileSystemCalls::Fstat(int fd, struct stat* st) const
{
    return ::fstat(fd, st);
}

int FileSystemCalls::Lstat(const std::string& path, struct stat* st) const
{
    return ::lstat(path.c_str(), st);
}

int FileSystemCalls::SetXattr(int fd, const char* name, const void* value, size_t size) const
{
    return ::fsetxattr(fd, name, value, size, 0);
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
const char* const kSourceChanged =
    "Исходный файл изменился во время копирования, копия не сохранена";
const char* const kCopyGone = "Копия в папке назначения удалена или заменена другим файлом: ";
const char* const kSourceGone = "Исходный файл исчез во время перемещения; копия оставлена: ";
const char* const kSourceReplaced =
    "Под исходным именем теперь другой файл; оба файла оставлены, копия: ";
const char* const kSourceAltered = "Исходный файл изменился во время перемещения (";
const char* const kBothKept = "); оба файла оставлены, копия: ";
const char* const kSourceUnchecked = "Не удалось проверить исходный файл перед удалением: ";
const char* const kBothKeptCopy = "; оба файла оставлены, копия: ";
const char* const kLinkChanged =
    "Ссылка под исходным именем изменилась; оба файла оставлены, новая ссылка: ";
const char* const kLeftBehind = "; не удалось удалить ";
const char* const kCopyMadeAs = "Копия сохранена как ";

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

// No rename that refuses to replace here.
bool NoReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool HasNul(const std::string& path)
{
    return path.find('\0') != std::string::npos;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "«path»", as the failure question quotes a file.
std::string Quoted(const std::string& path)
{
    return "«" + path + "»";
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
            if (!HasNul(m_sources[i]) && ::stat(m_sources[i].c_str(), &st) == 0 &&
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
        // The system would take the name before the NUL, which may be another file.
        if (HasNul(source))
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
        if (HasNul(m_target))
            return FailWith(ENOENT, kTargetPrefix);
        return std::nullopt;
    }

    // What a finished copy made, for the checks before a move removes its source.
    struct Copied {
        std::string path;      // the name the copy was given
        struct stat source {}; // the source as it was when the copy began
        struct stat copy {};   // the copy, as written
    };

    // Copies `source` into the target folder under a free name, given only once the copy is
    // complete. For a move the copy also takes the source's extended attributes, and the copy
    // and its folder are synced before it counts as done. On success `made` tells what was made.
    Outcome CopyFile(const std::string& source, bool forMove, Copied* made)
    {
        Descriptor in(m_calls,
                      m_calls.Open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
        if (in.Get() < 0)
            return FailWith(errno);
        struct stat st {};
        if (m_calls.Fstat(in.Get(), &st) != 0)
            return FailWith(errno);
        if (const std::optional<Outcome> refused = Refuse(st))
            return *refused;
        ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        const mode_t mode = st.st_mode & 0777;
        int fd = -1;
        std::string temporary; // the hidden name while the copy is written; empty: unnamed
        if (const Outcome created = CreateCopy(mode, fd, temporary); created != Outcome::Done)
            return created;
        Descriptor out(m_calls, fd);

        int64_t copied = 0;
        Outcome outcome = CopyBytes(in.Get(), out.Get(), static_cast<int64_t>(st.st_size), copied);
        if (outcome == Outcome::Done) {
            // Both are kept where the file system allows; neither is worth failing the copy.
            ::fchmod(out.Get(), mode);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out.Get(), times);
            if (forMove)
                CopyAttributes(in.Get(), out.Get());
        }
        // A source written to while it was read gives a copy that matches neither version.
        struct stat inNow {};
        if (outcome == Outcome::Done &&
            (m_calls.Fstat(in.Get(), &inNow) != 0 || inNow.st_size != st.st_size ||
             !SameTime(inNow.st_mtim, st.st_mtim) || copied != st.st_size))
            outcome = Fail(EAGAIN, kSourceChanged);
        struct stat written {};
        if (outcome == Outcome::Done && forMove && m_calls.Fsync(out.Get()) != 0)
            outcome = FailWith(errno, kFlushPrefix);
        if (outcome == Outcome::Done && m_calls.Fstat(out.Get(), &written) != 0)
            outcome = FailWith(errno, kFlushPrefix);
        if (outcome == Outcome::Done && forMove && written.st_size != copied)
            outcome = Fail(EIO, kSizeMismatch);
        if (outcome != Outcome::Done) {
            out.Close();
            if (!temporary.empty())
                RemoveLeftover(temporary);
            return outcome;
        }

        std::string path;
        m_hiddenLeft = 0;
        outcome = NameCopy(out.Get(), temporary, BaseName(source), path);
        if (outcome != Outcome::Done) {
            out.Close();
            if (!temporary.empty())
                RemoveLeftover(temporary);
            return outcome;
        }
        if (m_hiddenLeft != 0) {
            // Complete under its name, and under the hidden one as well: both are told.
            out.Close();
            return Fail(m_hiddenLeft, kCopyMadeAs + Quoted(path) + kLeftBehind + Quoted(temporary) +
                                          ": " + FileErrorText(m_hiddenLeft));
        }
        if (forMove && !SyncTargetFolder(out.Get()))
            outcome = FailWith(errno, kFlushPrefix);
        if (out.Close() != 0 && outcome == Outcome::Done)
            outcome = FailWith(errno, kFlushPrefix);
        if (outcome != Outcome::Done) {
            RemoveCopy(path, written);
            return outcome;
        }
        if (made != nullptr)
            *made = Copied{std::move(path), st, written};
        return Outcome::Done;
    }

    // A new file for a copy in the target folder: unnamed where the file system can make one,
    // else under a hidden temporary name.
    Outcome CreateCopy(mode_t mode, int& fd, std::string& temporary)
    {
        if (m_unnamed) {
            fd = m_calls.OpenUnnamed(m_target, mode);
            if (fd >= 0)
                return Outcome::Done;
            if (!UnnamedFileUnsupported(errno))
                return FailWith(errno, kTargetPrefix);
            m_unnamed = false; // not on this target: named temporaries from here on
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = HiddenPath();
            fd = m_calls.Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            if (fd >= 0)
                return Outcome::Done;
            if (errno != EEXIST)
                return FailWith(errno, kTargetPrefix);
        }
        return Fail(EEXIST, kNoFreeName);
    }

    // A name in the target folder that no song has and listings hide: ".oribel-XXXXXXXXXX.tmp".
    std::string HiddenPath()
    {
        static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        if (!m_random) {
            std::random_device seed;
            m_random.emplace((static_cast<uint64_t>(seed()) << 32) ^ seed());
        }
        std::string path = TargetPath(".oribel-", 1);
        for (int i = 0; i < 10; ++i)
            path.push_back(kDigits[(*m_random)() % 36]);
        path += ".tmp";
        return path;
    }

    // Gives the finished copy the first free name among "name", "name (2)", ... in the target.
    Outcome NameCopy(int fd, const std::string& temporary, std::string_view name, std::string& path)
    {
        for (int number = 1; number <= kMaxNumber; ++number) {
            path = TargetPath(name, number);
            const int named =
                temporary.empty() ? m_calls.LinkUnnamed(fd, path) : PutInPlace(temporary, path);
            if (named == 0)
                return Outcome::Done;
            if (errno != EEXIST)
                return FailWith(errno, kTargetPrefix);
        }
        return Fail(EEXIST, kNoFreeName);
    }

    // Renames the finished copy from its hidden name to `path`, never replacing a file there.
    // Returns 0 or -1 with errno (EEXIST: the name is taken).
    int PutInPlace(const std::string& temporary, const std::string& path)
    {
        if (m_calls.RenameNoReplace(temporary, path) == 0)
            return 0;
        if (!NoReplaceUnsupported(errno))
            return -1;
        if (m_calls.Link(temporary, path) == 0) {
            if (m_calls.Unlink(temporary) != 0)
                m_hiddenLeft = errno;
            return 0;
        }
        if (!LinkUnsupported(errno))
            return -1;
        // Neither: reserve the name with an empty file and put the copy over that one.
        const int reserved =
            m_calls.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (reserved < 0)
            return -1;
        m_calls.Close(reserved);
        if (m_calls.Rename(temporary, path) == 0)
            return 0;
        const int error = errno;
        m_calls.Unlink(path);
        errno = error;
        return -1;
    }

    // Syncs the target folder, so that the copy's name is on disk too. A folder that cannot be
    // opened for reading is synced with its whole file system through the copy's descriptor.
    bool SyncTargetFolder(int copy)
    {
        const int fd = m_calls.Open(m_target, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0)
            return ::syncfs(copy) == 0;
        int synced = m_calls.Fsync(fd);
        const int error = errno;
        m_calls.Close(fd);
        // Some file systems cannot sync a folder; what they keep is then theirs to say.
        if (synced != 0 && error == EINVAL)
            synced = 0;
        errno = error;
        return synced == 0;
    }

    // Removes a file the operation made and failed to finish; a file that stays is named in
    // the failure.
    void RemoveLeftover(const std::string& path)
    {
        if (m_calls.Unlink(path) == 0 || errno == ENOENT)
            return;
        m_failure.reason += kLeftBehind + Quoted(path) + ": " + FileErrorText(errno);
    }

    // Copies the extended attributes (ACLs among them) as far as the target takes them.
    void CopyAttributes(int in, int out)
    {
        ssize_t size = ::flistxattr(in, nullptr, 0);
        if (size <= 0)
            return;
        std::string names(static_cast<size_t>(size), '\0');
        size = ::flistxattr(in, names.data(), names.size());
        if (size <= 0)
            return;
        names.resize(static_cast<size_t>(size));
        std::string value;
        for (size_t at = 0; at < names.size();) {
            const char* name = names.c_str() + at;
            at += std::strlen(name) + 1;
            const ssize_t length = ::fgetxattr(in, name, nullptr, 0);
            if (length < 0)
                continue;
            value.resize(static_cast<size_t>(length));
            const ssize_t got = ::fgetxattr(in, name, value.data(), value.size());
            if (got >= 0)
                m_calls.SetXattr(out, name, value.data(), static_cast<size_t>(got));
        }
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
        // A symbolic link is moved as itself, whatever it leads to.
        struct stat st {};
        if (m_calls.Lstat(source, &st) != 0)
            return FailWith(errno);
        const bool link = S_ISLNK(st.st_mode);
        if (!link) {
            if (const std::optional<Outcome> refused = Refuse(st))
                return *refused;
        } else if (m_target.empty() || HasNul(m_target)) {
            return Fail(ENOENT, kNoTarget);
        }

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
                return link ? MoveLinkAcross(source, st) : CopyThenRemove(source);
            if (NoReplaceUnsupported(error)) {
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
                    return link ? MoveLinkAcross(source, st) : CopyThenRemove(source);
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

    // A move between file systems: copy, then remove the source, but only when sure. Right
    // before the source goes, the copy must still be linked under its name and be the file
    // written, and the source's name must still refer to the file copied, unchanged in size,
    // modification and change time. Otherwise both stay and the failure says what changed. If
    // the source cannot be removed the copy goes again.
    Outcome CopyThenRemove(const std::string& source)
    {
        Copied made;
        const Outcome outcome = CopyFile(source, true, &made);
        if (outcome != Outcome::Done)
            return outcome;
        struct stat now {};
        if (m_calls.Lstat(made.path, &now) != 0 || !SameFile(now, made.copy))
            return Fail(EAGAIN, kCopyGone + Quoted(made.path));
        if (m_calls.Lstat(source, &now) != 0) {
            const int error = errno;
            if (error == ENOENT)
                return Fail(error, kSourceGone + Quoted(made.path));
            return Fail(error, kSourceUnchecked + FileErrorText(error) + kBothKeptCopy +
                                   Quoted(made.path));
        }
        if (!SameFile(now, made.source))
            return Fail(EAGAIN, kSourceReplaced + Quoted(made.path));
        std::string changed;
        auto add = [&changed](bool differs, const char* what) {
            if (differs)
                changed += (changed.empty() ? "" : ", ") + std::string(what);
        };
        add(now.st_size != made.source.st_size, "размер");
        add(!SameTime(now.st_mtim, made.source.st_mtim), "время изменения");
        add(!SameTime(now.st_ctim, made.source.st_ctim), "время изменения атрибутов");
        if (!changed.empty())
            return Fail(EAGAIN, kSourceAltered + changed + kBothKept + Quoted(made.path));

        if (m_calls.Unlink(source) == 0)
            return Outcome::Done;
        const int error = errno;
        // Gone meanwhile: the copy is the only one left and stays.
        if (m_calls.Lstat(source, &now) != 0 && errno == ENOENT)
            return Fail(ENOENT, kSourceGone + Quoted(made.path));
        FailWith(error, kRemoveSourcePrefix);
        RemoveCopy(made.path, made.copy);
        return Outcome::Failed;
    }

    // Removes the named copy at `path` that must not stay (the copy or move failed after it
    // was named), unless the name now refers to another file. A copy that stays is named in
    // the failure.
    void RemoveCopy(const std::string& path, const struct stat& copy)
    {
        struct stat now {};
        if (m_calls.Lstat(path, &now) != 0 || !SameFile(now, copy))
            return;
        RemoveLeftover(path);
    }

    // A symbolic link moved to another file system: a new link with the same text, then the
    // old one removed if it is still the link that was read.
    Outcome MoveLinkAcross(const std::string& source, const struct stat& st)
    {
        std::string text;
        if (!ReadLink(source, st, text))
            return FailWith(errno);
        const std::string_view name = BaseName(source);
        std::string path;
        for (int number = 1;; ++number) {
            if (number > kMaxNumber)
                return Fail(EEXIST, kNoFreeName);
            path = TargetPath(name, number);
            if (m_calls.Symlink(text, path) == 0)
                break;
            if (errno != EEXIST)
                return FailWith(errno, kTargetPrefix);
        }
        struct stat made {};
        if (m_calls.Lstat(path, &made) != 0)
            return FailWith(errno, kTargetPrefix);

        struct stat now {};
        std::string textNow;
        if (m_calls.Lstat(source, &now) != 0 || !SameFile(now, st) || !S_ISLNK(now.st_mode) ||
            !ReadLink(source, now, textNow) || textNow != text)
            return Fail(EAGAIN, kLinkChanged + Quoted(path));
        if (m_calls.Unlink(source) == 0)
            return Outcome::Done;
        FailWith(errno, kRemoveSourcePrefix);
        RemoveCopy(path, made);
        return Outcome::Failed;
    }

    // The text of the symbolic link `path`; false with errno set when it cannot be read whole.
    static bool ReadLink(const std::string& path, const struct stat& st, std::string& text)
    {
        // One byte more than the link's length tells a complete read from a cut one.
        text.assign(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) >= text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        text.resize(static_cast<size_t>(length));
        return true;
    }

    Outcome DeleteFile(const std::string& source)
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
    bool m_unnamed = true; // the target may take unnamed files
    int m_hiddenLeft = 0;  // why a copy's hidden name could not be removed after linking it
    std::optional<std::mt19937_64> m_random;
};

} // namespace

bool RunFileOperation(FileOperationKind kind, const std::vector<std::string>& sources,
                      const std::string& target, FileOperationUi& ui, const FileSystemCalls& calls)
{
    return Engine(kind, sources, target, ui, calls).Run();
}

} // namespace oribel
