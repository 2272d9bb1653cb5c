#pragma once

// The file operation engine's insides, shared by the files that define it: the operation loop,
// failures, refusals and delete in FileOperationEngine.cpp, the copy in FileCopy.cpp and the move
// in FileMove.cpp. Used only inside platform/; everyone else calls RunFileOperation.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Url.h"
#include "platform/FileOperationEngine.h"

namespace oribel::fileop {

inline constexpr int kMaxNumber = 100000; // "name (N).ext" tried before giving up
// A copy command flushes its copies to the device once this many wait, or this many bytes.
inline constexpr size_t kBatchFiles = 16;
inline constexpr int64_t kBatchBytes = int64_t{128} << 20;

inline constexpr const char* kNotRegular = "Это не обычный файл";
inline constexpr const char* kNoTarget = "Папка назначения не указана";
inline constexpr const char* kTargetPrefix = "Не удалось записать в папку назначения: ";
inline constexpr const char* kCopyPrefix = "Ошибка при копировании: ";
inline constexpr const char* kFlushPrefix = "Ошибка при записи копии: ";
inline constexpr const char* kSyncTargetPrefix = "Ошибка при записи скопированных файлов на диск: ";
inline constexpr const char* kSizeMismatch = "Копия не совпадает с исходным файлом по размеру";
inline constexpr const char* kRemoveSourcePrefix =
    "Не удалось удалить исходный файл после копирования: ";
inline constexpr const char* kNoFreeName = "В папке назначения заняты все имена для этого файла";
inline constexpr const char* kSourceChanged =
    "Исходный файл изменился во время копирования, копия не сохранена";
inline constexpr const char* kCopyGone =
    "Копия в папке назначения удалена или заменена другим файлом: ";
inline constexpr const char* kSourceGone =
    "Исходный файл исчез во время перемещения; копия оставлена: ";
inline constexpr const char* kSourceReplaced =
    "Под исходным именем теперь другой файл; оба файла оставлены, копия: ";
inline constexpr const char* kSourceAltered = "Исходный файл изменился во время перемещения (";
inline constexpr const char* kBothKept = "); оба файла оставлены, копия: ";
inline constexpr const char* kSourceUnchecked =
    "Не удалось проверить исходный файл перед удалением: ";
inline constexpr const char* kBothKeptCopy = "; оба файла оставлены, копия: ";
inline constexpr const char* kLinkChanged =
    "Ссылка под исходным именем изменилась; оба файла оставлены, новая ссылка: ";
inline constexpr const char* kLeftBehind = "; не удалось удалить ";
inline constexpr const char* kCopyMadeAs = "Копия сохранена как ";
inline constexpr const char* kSourceNowAt = "; исходный файл теперь: ";
inline constexpr const char* kNameRefused = "Папка назначения не допускает такое имя файла";
inline constexpr const char* kDeviceGone =
    "Диск с папкой назначения отключён: папка теперь на другом диске";
inline constexpr const char* kRedoPrefix =
    "Не удалось убрать копию, чтобы скопировать файл заново: ";

enum class Outcome { Done, Failed, Cancelled };

struct SourceSizes;

inline std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// No rename that refuses to replace here.
inline bool NoReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

inline bool HasNul(const std::string& path)
{
    return path.find('\0') != std::string::npos;
}

// A source that is no file's name: one with a NUL byte (the system would take the name before
// it, which may be another file), or an address with a URL scheme, kept as a playlist wrote it
// (the system would take it for a path relative to wherever the program runs).
inline bool NamesNoFile(const std::string& source)
{
    return HasNul(source) || HasUrlScheme(source);
}

inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

inline bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "«path»", as the failure question quotes a file.
inline std::string Quoted(const std::string& path)
{
    return "«" + path + "»";
}

// Hard links are not available here: the move falls back to copy and remove.
inline bool LinkUnsupported(int error)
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
    // Lets go of the descriptor without closing it.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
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
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Run();

private:
    // One file: dispatch, failures, refusals (FileOperationEngine.cpp).
    Outcome Process(const std::string& source);
    Outcome Settle(const std::string& source);
    Outcome Fail(int error, std::string reason);
    Outcome FailWith(int error, const char* prefix = "");
    void Report();
    std::string TargetPath(std::string_view name, int number) const;
    std::optional<Outcome> Refuse(const struct stat& st);

    // What a finished copy made, for the checks before a move removes its source.
    struct Copied {
        std::string path;      // the name the copy was given
        struct stat source {}; // the source as it was when the copy began
        struct stat copy {};   // the copy, as written
        bool sourceNumbersMadeUp = false; // the source's file system makes up inode numbers
        std::string ends; // the first and last bytes copied, where the target makes up numbers
        int watch = -1;   // the watch on the source for writes, kept until it is removed
    };

    // The copy (FileCopy.cpp).
    Outcome CopyFile(const std::string& source, bool forMove, Copied* made);
    Outcome CreateCopy(mode_t mode, int& fd, std::string& temporary);
    std::string HiddenPath();
    std::mt19937_64& Random();
    Outcome NameCopy(int fd, const std::string& temporary, std::string_view name,
                     std::string& path);
    int PutInPlace(const std::string& temporary, const std::string& path);
    bool SyncTargetFolder(int copy);
    struct Pending;
    bool BatchFull() const;
    Outcome FlushAndName(bool& allDone);
    bool FlushFileSystem(int copy);
    Outcome NamePending(Pending& copy, bool evenIfCancelled, bool flushed);
    void KeepPending();
    void DropPending(Pending& copy);
    Outcome FlushCopies();
    Outcome SyncTarget();
    Outcome CopyAgain(bool& allDone);
    std::optional<Outcome> TargetMoved();
    void RemoveLeftover(const std::string& path);
    void RemoveCopy(const std::string& path, const struct stat& copy);
    void CopyAttributes(int in, int out);
    Outcome CopyBytes(int in, int out, int64_t expected, int64_t& copied);
    ssize_t CopyThroughBuffer(int in, int out);
    int WriteBehind(int out, int64_t offset, int64_t length, int64_t& behind);

    // Writes to a source while it is copied or moved: where the file system keeps a real change
    // time that tells, but where it only mirrors the modification time (many FUSE file systems,
    // exFAT sticks among them) a tagger that puts the old time back leaves no trace in it. An
    // inotify watch on the source sees such writes made on this machine.
    int WatchSource(const std::string& source);
    bool SourceWritten(int watch);
    void Unwatch(int watch);

    // The move (FileMove.cpp).
    Outcome MoveFile(const std::string& source);
    bool InTargetFolder(const std::string& path) const;
    Outcome RenameFailure(int error);
    Outcome CopyThenRemove(const std::string& source);
    Outcome RemoveSource(const std::string& source, const Copied& made);
    std::string Changes(const struct stat& now, const Copied& made, bool withChangeTime);
    bool PutBack(const std::string& aside, const std::string& source, std::string& whereNow);
    bool StillTheCopy(const Copied& made);
    bool StillTheSource(const struct stat& now, const Copied& made) const;
    static std::string Ends(int fd, int64_t size);
    bool SameEndsAs(const std::string& path, const Copied& made);
    Outcome MoveLinkAcross(const std::string& source, const struct stat& st);
    static bool ReadLink(const std::string& path, const struct stat& st, std::string& text);

    // Delete (FileOperationEngine.cpp).
    Outcome DeleteFile(const std::string& source);

    const FileOperationKind m_kind;
    const std::vector<std::string>& m_sources;
    const std::string& m_target;
    FileOperationUi& m_ui;
    const FileSystemCalls& m_calls;

    // A copy written and checked, unnamed (or under its hidden name) until it is flushed.
    struct Pending {
        size_t index = 0;      // of its source
        int fd = -1;           // open for writing
        std::string temporary; // its hidden name; empty: unnamed
        std::string name;      // the name it is to have
        int64_t bytes = 0;
    };
    std::vector<Pending> m_pending;
    int64_t m_pendingBytes = 0;
    // A copy named but not yet confirmed by the flush of its folder and file system.
    struct Unconfirmed {
        size_t index = 0;    // of its source
        std::string path;    // the name it was given
        struct stat copy {}; // the copy, as written
    };
    std::vector<Unconfirmed> m_unconfirmed;
    const Unconfirmed* m_redo = nullptr; // the copy made again: its old copy goes first
    bool m_skipAll = false;
    std::optional<dev_t> m_targetDevice; // the target folder's device when the operation began
    size_t m_index = 0;
    int64_t m_done = 0;
    int64_t m_doneBefore = 0; // bytes of the files before the one being worked on
    int64_t m_fileBytes = 0;  // the size of the file being worked on, once looked at
    std::shared_ptr<SourceSizes> m_sizes;
    FileFailure m_failure;
    std::unique_ptr<char[]> m_buffer;
    bool m_unnamed = true; // the target may take unnamed files
    // The target's file system gives a copy another inode number under its name than open
    // (many FUSE file systems make them up at each lookup): copies are then known by their
    // size, modification time and bytes.
    bool m_targetNumbersMadeUp = false;
    int m_hiddenLeft = 0;  // why a copy's hidden name could not be removed after linking it
    std::optional<std::mt19937_64> m_random;
    int m_inotify = -1;         // the watches on sources; -1 until the first, or unavailable
    bool m_noInotify = false;   // inotify cannot be had here
    std::vector<int> m_written; // watches that saw a write
};

} // namespace oribel::fileop
