// A copy onto a device that fails: every error the device reports, whichever call reports it,
// reaches the user naming the songs it may have cost, and a song counts as copied only once its
// data and its name are confirmed on the device. The device is played through the system call
// seam: one call of one kind fails with EIO, and the same kind may then report success without
// doing anything, as a device does once it has reported its error.

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileOperationEngine.h"
#include "tests/support/Folders.h"
#include "tests/support/SourceAndTarget.h"

using namespace oribel;

namespace {

using Files = std::map<std::string, std::string>;

std::string BaseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

bool Write(const std::string& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && ok;
}

bool IsFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// The calls that may carry the device's error.
enum class Call {
    None,
    WriteBehind,     // sync_file_range starting a chunk's write-back
    WriteBehindWait, // sync_file_range waiting for the chunks before
    Write,           // write(), where copy_file_range cannot serve
    FlushBatch,      // syncfs through a copy, for a batch of copies before they are named
    FlushCopy,       // fsync of a copy before it is named, where the batch's flush failed
    FlushFolder,     // fsync of the target folder at the end
    Syncfs,          // syncfs of the target's file system at the end
};

// After the device failed, on the retry.
enum class Then {
    FalseSuccess, // the failed kind of call reports success and does nothing
    Errors,       // every removal and new file fails with EIO
    Remounted,    // the target's name now lies on another device (a mount point left behind)
};

class FailingDevice : public FileSystemCalls {
public:
    FailingDevice(std::string src, Call call, std::string song, Then then)
        : m_src(std::move(src)), m_call(call), m_song(std::move(song)), m_then(then)
    {
    }

    int Open(const std::string& path, int flags, mode_t mode) const override
    {
        if (path.rfind(m_src + "/", 0) == 0) {
            const std::lock_guard lock(m_mutex);
            m_current = BaseName(path);
        }
        return FileSystemCalls::Open(path, flags, mode);
    }
    ssize_t CopyFileRange(int in, int out, size_t length) const override
    {
        if (m_call == Call::Write) {
            errno = EXDEV; // through the buffer, so that write() carries the data
            return -1;
        }
        const ssize_t n = FileSystemCalls::CopyFileRange(in, out, length);
        Wrote(out, n);
        return n;
    }
    ssize_t Write(int fd, const void* buffer, size_t length) const override
    {
        if (Fails(Call::Write, fd))
            return -1;
        const ssize_t n = FileSystemCalls::Write(fd, buffer, length);
        Wrote(fd, n);
        return n;
    }
    int SyncFileRange(int fd, off_t offset, off_t length, unsigned flags) const override
    {
        const Call call =
            (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 ? Call::WriteBehindWait : Call::WriteBehind;
        if (Fails(call, fd))
            return -1;
        if (FalselySucceeds(call))
            return 0;
        return FileSystemCalls::SyncFileRange(fd, offset, length, flags);
    }
    int Fsync(int fd) const override
    {
        const bool folder = IsFolder(fd);
        const Call call = folder ? Call::FlushFolder : Call::FlushCopy;
        if (Fails(call, fd))
            return -1;
        if (!folder) {
            const std::lock_guard lock(m_mutex);
            m_flushed.insert(fd);
        }
        if (FalselySucceeds(call))
            return 0;
        return FileSystemCalls::Fsync(fd);
    }
    int Syncfs(int fd) const override
    {
        if (!IsFolder(fd)) {
            // The error of a copy's flush shows in the flush of its batch as well.
            {
                const std::lock_guard lock(m_mutex);
                if (m_call == Call::FlushCopy && !m_failed) {
                    errno = EIO;
                    return -1;
                }
            }
            if (Fails(Call::FlushBatch, -1))
                return -1;
            const int r = FileSystemCalls::Syncfs(fd);
            const std::lock_guard lock(m_mutex);
            if (r == 0)
                for (const auto& [copy, song] : m_copyOf)
                    m_flushed.insert(copy);
            return r;
        }
        {
            const std::lock_guard lock(m_mutex);
            ++syncfs;
        }
        if (Fails(Call::Syncfs, fd))
            return -1;
        if (FalselySucceeds(Call::Syncfs))
            return 0;
        return FileSystemCalls::Syncfs(fd);
    }
    int LinkUnnamed(int fd, const std::string& path) const override
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_flushed.count(fd) == 0)
                namedUnflushed.push_back(BaseName(path));
        }
        if (Gone()) {
            errno = EIO;
            return -1;
        }
        return FileSystemCalls::LinkUnnamed(fd, path);
    }
    int OpenUnnamed(const std::string& folder, mode_t mode) const override
    {
        if (Gone()) {
            errno = EIO;
            return -1;
        }
        const int fd = FileSystemCalls::OpenUnnamed(folder, mode);
        const std::lock_guard lock(m_mutex);
        if (fd >= 0)
            m_copyOf[fd] = m_current;
        return fd;
    }
    int Unlink(const std::string& path) const override
    {
        if (Gone()) {
            errno = EIO;
            return -1;
        }
        return FileSystemCalls::Unlink(path);
    }
    int Stat(const std::string& path, struct stat* st) const override
    {
        const int r = FileSystemCalls::Stat(path, st);
        const std::lock_guard lock(m_mutex);
        if (r == 0 && m_failed && m_then == Then::Remounted)
            st->st_dev += 1;
        return r;
    }
    int Close(int fd) const override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_flushed.erase(fd);
            m_copyOf.erase(fd);
        }
        return FileSystemCalls::Close(fd);
    }

    // The bytes written into copies of each song, over all tries.
    mutable std::map<std::string, int64_t> written;
    // Copies given a name before their data was flushed.
    mutable std::vector<std::string> namedUnflushed;
    mutable int syncfs = 0;

private:
    // The first call of kind `call` on the chosen song's copy (any call for the flushes at the
    // end) fails with EIO.
    bool Fails(Call call, int fd) const
    {
        const std::lock_guard lock(m_mutex);
        if (m_failed || call != m_call)
            return false;
        if (!m_song.empty() && (m_copyOf.count(fd) == 0 || m_copyOf.at(fd) != m_song))
            return false;
        m_failed = true;
        errno = EIO;
        return true;
    }
    bool FalselySucceeds(Call call) const
    {
        const std::lock_guard lock(m_mutex);
        return m_failed && call == m_call && m_then == Then::FalseSuccess;
    }
    bool Gone() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failed && m_then == Then::Errors;
    }
    void Wrote(int fd, ssize_t n) const
    {
        const std::lock_guard lock(m_mutex);
        if (n > 0) {
            written[m_copyOf.count(fd) != 0 ? m_copyOf.at(fd) : m_current] += n;
            m_flushed.erase(fd);
        }
    }

    const std::string m_src;
    const Call m_call;
    const std::string m_song; // empty: the flushes at the end
    const Then m_then;
    mutable std::mutex m_mutex;
    mutable std::string m_current; // the song being copied
    mutable bool m_failed = false;
    mutable std::set<int> m_flushed;             // copies flushed since their last write
    mutable std::map<int, std::string> m_copyOf; // the song each open copy is of
};

// The user: answers from a list (then cancels), and notes what each question said.
class AnsweringUi : public FileOperationUi {
public:
    explicit AnsweringUi(std::vector<FailureAnswer> answers) : m_answers(std::move(answers)) {}

    bool ConfirmDelete(size_t) override { return true; }
    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        std::string line = BaseName(failure.source);
        if (failure.wholeFolder) {
            line += " [";
            for (const std::string& song : failure.songs)
                line += (line.back() == '[' ? "" : " ") + BaseName(song);
            line += "]";
        }
        told.push_back(line + ": " + failure.reason);
        if (m_answers.empty())
            return FailureAnswer::Cancel;
        const FailureAnswer answer = m_answers.front();
        m_answers.erase(m_answers.begin());
        return answer;
    }
    void Progress(size_t, size_t, const std::string&, int64_t, int64_t) override {}
    bool IsCancelled() const override { return false; }

    std::vector<std::string> told;

private:
    std::vector<FailureAnswer> m_answers;
};

class FailingDeviceTest : public test::SourceAndTargetFolders {};

constexpr const char* kWriteFailed = "Ошибка при копировании: Ошибка ввода-вывода";
constexpr const char* kCopyNotFlushed = "Ошибка при записи копии: Ошибка ввода-вывода";
constexpr const char* kTargetNotFlushed =
    "Ошибка при записи скопированных файлов на диск: Ошибка ввода-вывода";
constexpr const char* kDeviceGone =
    "Диск с папкой назначения отключён: папка теперь на другом диске";
constexpr const char* kCannotRedo =
    "Не удалось убрать копию, чтобы скопировать файл заново: Ошибка ввода-вывода";

TEST_F(FailingDeviceTest, EveryErrorNamesTheSongsItMayHaveCostAndOnlyConfirmedSongsCount)
{
    using A = FailureAnswer;
    // Three songs; "b.mp3" is longer than one chunk of a copy, so that its write-back is waited
    // for while it is copied.
    const Files songs = {{"a.mp3", std::string(1000, 'a')},
                         {"b.mp3", std::string(kCopyChunkBytes + 4096, 'b')},
                         {"c.mp3", std::string(3000, 'c')}};
    const std::string allAtStake = "dst [a.mp3 b.mp3 c.mp3]: ";
    const struct Case {
        const char* name;
        Call call;
        const char* song; // whose call fails; "" for the flushes at the end
        Then then;
        std::vector<FailureAnswer> answers;
        std::vector<std::string> told;
        bool result;
        std::set<std::string> onTarget;     // the names in the target afterwards, each whole
        std::set<std::string> writtenTwice; // songs whose data was written again on "retry"
        int syncfs;                         // flushes of the target's file system
    } cases[] = {
        {"the write-behind of a song fails, skip",
         Call::WriteBehind,
         "a.mp3",
         Then::FalseSuccess,
         {A::Skip},
         {std::string("a.mp3: ") + kCopyNotFlushed},
         false,
         {"b.mp3", "c.mp3"},
         {},
         1},
        {"the write-behind of a song fails, retry",
         Call::WriteBehind,
         "c.mp3",
         Then::FalseSuccess,
         {A::Retry},
         {std::string("c.mp3: ") + kCopyNotFlushed},
         true,
         {"a.mp3", "b.mp3", "c.mp3"},
         {"c.mp3"},
         1},
        {"the wait for a long song's write-back fails, skip",
         Call::WriteBehindWait,
         "b.mp3",
         Then::FalseSuccess,
         {A::Skip},
         {std::string("b.mp3: ") + kCopyNotFlushed},
         false,
         {"a.mp3", "c.mp3"},
         {},
         1},
        {"a write fails, skip",
         Call::Write,
         "b.mp3",
         Then::FalseSuccess,
         {A::Skip},
         {std::string("b.mp3: ") + kWriteFailed},
         false,
         {"a.mp3", "c.mp3"},
         {},
         1},
        // The batch's flush fails, and each copy's own flush then tells whose error it is.
        {"the flush of a batch fails, each copy's own flush succeeds",
         Call::FlushBatch,
         "",
         Then::FalseSuccess,
         {},
         {},
         true,
         {"a.mp3", "b.mp3", "c.mp3"},
         {},
         1},
        {"the flush of a copy fails, skip",
         Call::FlushCopy,
         "b.mp3",
         Then::FalseSuccess,
         {A::Skip},
         {std::string("b.mp3: ") + kCopyNotFlushed},
         false,
         {"a.mp3", "c.mp3"},
         {},
         1},
        {"the flush of a copy fails, retry whose flush falsely succeeds",
         Call::FlushCopy,
         "b.mp3",
         Then::FalseSuccess,
         {A::Retry},
         {std::string("b.mp3: ") + kCopyNotFlushed},
         true,
         {"a.mp3", "b.mp3", "c.mp3"},
         {"b.mp3"},
         1},
        {"the flush of the target folder fails, skip",
         Call::FlushFolder,
         "",
         Then::FalseSuccess,
         {A::Skip},
         {allAtStake + kTargetNotFlushed},
         false,
         {"a.mp3", "b.mp3", "c.mp3"},
         {},
         0},
        {"syncfs fails, skip",
         Call::Syncfs,
         "",
         Then::FalseSuccess,
         {A::Skip},
         {allAtStake + kTargetNotFlushed},
         false,
         {"a.mp3", "b.mp3", "c.mp3"},
         {},
         1},
        {"syncfs fails, cancel",
         Call::Syncfs,
         "",
         Then::FalseSuccess,
         {A::Cancel},
         {allAtStake + kTargetNotFlushed},
         false,
         {"a.mp3", "b.mp3", "c.mp3"},
         {},
         1},
        // The retried flush would report success for what never reached the device: the songs
        // are copied again, and flushed anew.
        {"syncfs fails, retry whose syncfs falsely succeeds",
         Call::Syncfs,
         "",
         Then::FalseSuccess,
         {A::Retry},
         {allAtStake + kTargetNotFlushed},
         true,
         {"a.mp3", "b.mp3", "c.mp3"},
         {"a.mp3", "b.mp3", "c.mp3"},
         2},
        {"the folder's flush fails, retry whose flush falsely succeeds",
         Call::FlushFolder,
         "",
         Then::FalseSuccess,
         {A::Retry},
         {allAtStake + kTargetNotFlushed},
         true,
         {"a.mp3", "b.mp3", "c.mp3"},
         {"a.mp3", "b.mp3", "c.mp3"},
         1},
        // The stick went, and its empty mount point stayed: nothing is written there.
        {"syncfs fails, retry after the stick went, its mount point left",
         Call::Syncfs,
         "",
         Then::Remounted,
         {A::Retry, A::Skip, A::Skip, A::Skip},
         {allAtStake + kTargetNotFlushed, std::string("a.mp3: ") + kDeviceGone,
          std::string("b.mp3: ") + kDeviceGone, std::string("c.mp3: ") + kDeviceGone},
         false,
         {"a.mp3", "b.mp3", "c.mp3"},
         {},
         1},
        {"syncfs fails, retry on a device that fails every call",
         Call::Syncfs,
         "",
         Then::Errors,
         {A::Retry, A::Skip, A::SkipAll},
         {allAtStake + kTargetNotFlushed, std::string("a.mp3: ") + kCannotRedo,
          std::string("b.mp3: ") + kCannotRedo},
         false,
         {"a.mp3", "b.mp3", "c.mp3"},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> sources;
        for (const auto& [name, bytes] : songs) {
            ASSERT_TRUE(Write(Src(name), bytes));
            sources.push_back(Src(name));
        }
        FailingDevice device(src, c.call, c.song, c.then);
        AnsweringUi ui(c.answers);

        const bool result = RunFileOperation(FileOperationKind::Copy, sources, dst, ui, device);

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ui.told, c.told);
        EXPECT_TRUE(device.namedUnflushed.empty())
            << "a copy was named before its data was flushed";
        EXPECT_EQ(device.syncfs, c.syncfs);
        std::set<std::string> onTarget;
        for (const auto& [name, bytes] : test::FolderListing(dst)) {
            onTarget.insert(name);
            EXPECT_EQ(bytes, songs.at(name)) << name << " is not whole";
        }
        EXPECT_EQ(onTarget, c.onTarget);
        for (const auto& [name, bytes] : songs) {
            const int64_t size = static_cast<int64_t>(bytes.size());
            const int64_t expected = c.writtenTwice.count(name) != 0 ? 2 * size : size;
            // A song that failed midway wrote less in its failed try; only full tries count here.
            if (c.song != name || c.writtenTwice.count(name) != 0) {
                EXPECT_GE(device.written[name], expected)
                    << name << ": " << device.written[name] << " bytes written";
            }
            if (c.writtenTwice.count(name) == 0) {
                EXPECT_LT(device.written[name], 2 * size) << name << " was copied again";
            }
        }
        for (const auto& [name, bytes] : test::FolderListing(dst))
            ::unlink(Dst(name).c_str());
    }
}

} // namespace
