// The end of a copy command: what it wrote is flushed to the target's device before it ends. The
// calls the engine makes are recorded through the seam, in order, with what the user was told.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/FileOperationEngine.h"
#include "tests/support/Folders.h"
#include "tests/support/SourceAndTarget.h"

using namespace oribel;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::string>;

bool Write(const std::string& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && ok;
}

// The path an open descriptor refers to.
std::string PathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("?");
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// One log of what happened, written by the engine's thread, the flush helper and the test.
class Log {
public:
    void Add(std::string entry)
    {
        const std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> Entries() const
    {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // Where `entry` first stands; -1 when it is not there.
    int IndexOf(const std::string& entry) const
    {
        const std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i] == entry)
                return static_cast<int>(i);
        return -1;
    }
    int Count(const std::string& prefix) const
    {
        const std::lock_guard lock(m_mutex);
        int n = 0;
        for (const std::string& e : m_entries)
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// The real calls, recorded: naming a copy, syncing a copy or a folder, removing a source, and
// the flush of the target's file system, which may be made to fail or to hang until released.
class RecordingCalls : public FileSystemCalls {
public:
    explicit RecordingCalls(Log& log) : m_log(log) {}

    int LinkUnnamed(int fd, const std::string& path) const override
    {
        const int r = FileSystemCalls::LinkUnnamed(fd, path);
        if (r == 0)
            m_log.Add("name " + BaseName(path));
        return r;
    }
    int OpenUnnamed(const std::string& folder, mode_t mode) const override
    {
        if (!unnamed) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileSystemCalls::OpenUnnamed(folder, mode);
    }
    int RenameNoReplace(const std::string& from, const std::string& to) const override
    {
        // Renames within one folder stay on one file system.
        if (crossDevice && from.substr(0, from.rfind('/')) != to.substr(0, to.rfind('/'))) {
            errno = EXDEV;
            return -1;
        }
        const int r = FileSystemCalls::RenameNoReplace(from, to);
        // A moved source is put aside under a private name before it is removed.
        if (r == 0 && to.ends_with(".moved")) {
            m_aside[to] = BaseName(from);
            m_log.Add("aside " + BaseName(from));
        } else if (r == 0) {
            m_log.Add("name " + BaseName(to));
        }
        return r;
    }
    int Fsync(int fd) const override
    {
        m_log.Add("fsync " + BaseName(PathOf(fd)));
        return FileSystemCalls::Fsync(fd);
    }
    int Unlink(const std::string& path) const override
    {
        const int r = FileSystemCalls::Unlink(path);
        if (r == 0)
            m_log.Add("unlink " + (m_aside.count(path) != 0 ? m_aside[path] : BaseName(path)));
        return r;
    }
    int Syncfs(int fd) const override
    {
        // A batch of copies is flushed through one of them before they are named; what may
        // hang or fail here is the flush at the end, through the target folder.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
            m_log.Add("syncfs batch");
            return FileSystemCalls::Syncfs(fd);
        }
        m_log.Add("syncfs " + PathOf(fd));
        entered.store(true);
        const auto deadline = Clock::now() + 20s;
        while (hang.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        int result = 0;
        if (failures.load() > 0) {
            failures.fetch_sub(1);
            errno = EIO;
            result = -1;
        } else {
            result = FileSystemCalls::Syncfs(fd);
        }
        m_log.Add("syncfs end");
        returned.store(true); // the last touch of this object
        return result;
    }

    bool unnamed = true;
    bool crossDevice = false;
    mutable std::atomic<int> failures{0}; // the next flushes that fail with EIO
    std::atomic<bool> hang{false};        // the flush waits until this turns false
    mutable std::atomic<bool> entered{false};
    mutable std::atomic<bool> returned{false};

private:
    Log& m_log;
    mutable std::map<std::string, std::string> m_aside; // private names of moved sources
};

// The user: answers failures from a list, records progress, may cancel from another thread.
class RecordingUi : public FileOperationUi {
public:
    explicit RecordingUi(Log& log) : m_log(log) {}

    bool ConfirmDelete(size_t) override { return true; }
    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        failures.push_back(failure);
        m_log.Add("failure " + BaseName(failure.source));
        if (answers.empty())
            return FailureAnswer::Cancel;
        const FailureAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void Progress(size_t, size_t, const std::string&, int64_t bytesDone, int64_t) override
    {
        lastDone = bytesDone;
    }
    void Flushing() override { m_log.Add("flushing"); }
    bool IsCancelled() const override { return cancelled.load(); }

    std::vector<FailureAnswer> answers;
    std::vector<FileFailure> failures;
    int64_t lastDone = -1;
    std::atomic<bool> cancelled{false};

private:
    Log& m_log;
};

class FileFlushTest : public test::SourceAndTargetFolders {};

TEST_F(FileFlushTest, ACopyFlushesTheTargetOnceAllItsFilesAreWrittenAndBeforeItEnds)
{
    const struct {
        const char* name;
        FileOperationKind kind;
        std::vector<std::string> sources; // names in the source folder
        bool unnamed;
        bool result;
        int flushes;             // of the target's file system, at the end
        std::string lastWritten; // the last file named in the target before the flush
    } cases[] = {
        {"copy", FileOperationKind::Copy, {"a.mp3", "b.mp3", "c.mp3"}, true, true, 1, "c.mp3"},
        {"copy under hidden names",
         FileOperationKind::Copy,
         {"a.mp3", "b.mp3"},
         false,
         true,
         1,
         "b.mp3"},
        {"copy onto a name taken",
         FileOperationKind::Copy,
         {"a.mp3", "a.mp3"},
         true,
         true,
         1,
         "a (2).mp3"},
        // A file that fails is skipped; what was written is flushed all the same.
        {"copy with a file skipped",
         FileOperationKind::Copy,
         {"a.mp3", "gone.mp3"},
         true,
         false,
         1,
         "a.mp3"},
        {"copy of nothing that exists", FileOperationKind::Copy, {"gone.mp3"}, true, false, 0, ""},
        {"move within one file system", FileOperationKind::Move, {"a.mp3"}, true, true, 0, ""},
        {"delete", FileOperationKind::Delete, {"a.mp3"}, true, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> sources;
        for (const std::string& name : c.sources) {
            if (name != "gone.mp3") {
                ASSERT_TRUE(Write(Src(name), name + " bytes"));
            }
            sources.push_back(Src(name));
        }
        Log log;
        RecordingCalls calls(log);
        calls.unnamed = c.unnamed;
        RecordingUi ui(log);
        ui.answers = {FailureAnswer::Skip};

        const bool result = RunFileOperation(c.kind, sources, dst, ui, calls);
        log.Add("returned");

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log.Count("syncfs " + dst), c.flushes);
        if (c.flushes > 0) {
            // Every copy named, then the window told, then the flush ends, then the command.
            const int lastName = log.IndexOf("name " + c.lastWritten);
            const int flushing = log.IndexOf("flushing");
            const int flushed = log.IndexOf("syncfs end");
            ASSERT_GE(lastName, 0);
            EXPECT_EQ(log.Count("name "), static_cast<int>(c.sources.size()) - (c.result ? 0 : 1));
            EXPECT_LT(lastName, flushing);
            EXPECT_LT(flushing, log.IndexOf("syncfs " + dst));
            EXPECT_LT(flushed, log.IndexOf("returned"));
            EXPECT_EQ(log.Count("flushing"), 1);
        } else {
            EXPECT_EQ(log.Count("flushing"), 0);
        }
        for (const auto& [name, bytes] : test::FolderListing(dst))
            ::unlink(Dst(name).c_str());
        for (const auto& [name, bytes] : test::FolderListing(src))
            ::unlink(Src(name).c_str());
    }
}

TEST_F(FileFlushTest, AMoveAcrossFileSystemsStillFlushesEachCopyBeforeItsSourceGoes)
{
    ASSERT_TRUE(Write(Src("a.mp3"), "a"));
    ASSERT_TRUE(Write(Src("b.mp3"), "b"));
    Log log;
    RecordingCalls calls(log);
    calls.crossDevice = true;
    RecordingUi ui(log);

    EXPECT_TRUE(
        RunFileOperation(FileOperationKind::Move, {Src("a.mp3"), Src("b.mp3")}, dst, ui, calls));

    // The copy is synced before it is named, its folder after, and only then the source goes.
    // The copy's own name is not known while it is unnamed: its descriptor reads "(deleted)".
    std::vector<std::string> seen;
    for (const std::string& e : log.Entries())
        seen.push_back(e.rfind("fsync ", 0) == 0 && e != "fsync dst" ? "fsync copy" : e);
    const std::vector<std::string> expected = {
        "fsync copy", "name a.mp3", "fsync dst", "aside a.mp3", "unlink a.mp3",
        "fsync copy", "name b.mp3", "fsync dst", "aside b.mp3", "unlink b.mp3",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", "a"}, {"b.mp3", "b"}}));
    EXPECT_TRUE(test::FolderListing(src).empty());
}

TEST_F(FileFlushTest, CancelDuringAFlushThatHangsEndsTheWaitWithinASecond)
{
    ASSERT_TRUE(Write(Src("a.mp3"), "a"));
    ASSERT_TRUE(Write(Src("b.mp3"), "b"));
    Log log;
    RecordingCalls calls(log);
    calls.hang.store(true);
    RecordingUi ui(log);

    Clock::time_point cancelledAt{};
    std::thread user([&] {
        const auto deadline = Clock::now() + 10s;
        while (!calls.entered.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        cancelledAt = Clock::now();
        ui.cancelled.store(true);
    });
    const bool result =
        RunFileOperation(FileOperationKind::Copy, {Src("a.mp3"), Src("b.mp3")}, dst, ui, calls);
    const Clock::time_point returnedAt = Clock::now();
    user.join();

    EXPECT_FALSE(result);
    ASSERT_TRUE(calls.entered.load()) << "the flush never began";
    EXPECT_FALSE(calls.returned.load()) << "the flush did not hang";
    EXPECT_LT(returnedAt - cancelledAt, 1s);
    // The copies made stay, complete, and nothing was asked.
    EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", "a"}, {"b.mp3", "b"}}));
    EXPECT_TRUE(ui.failures.empty());

    // The flush left behind ends on its own, touching nothing of the operation.
    calls.hang.store(false);
    const auto deadline = Clock::now() + 10s;
    while (!calls.returned.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(calls.returned.load());
}

TEST_F(FileFlushTest, AFailedFlushIsAFailureOfTheTargetFolder)
{
    const struct {
        const char* name;
        int failures; // flushes that fail in a row
        std::vector<FailureAnswer> answers;
        bool result;
        int flushes;
    } cases[] = {
        {"skip", 1, {FailureAnswer::Skip}, false, 1},
        {"skip all", 1, {FailureAnswer::SkipAll}, false, 1},
        {"cancel", 1, {FailureAnswer::Cancel}, false, 1},
        {"retry, then it works", 1, {FailureAnswer::Retry}, true, 2},
        {"retry, fails again, skip", 2, {FailureAnswer::Retry, FailureAnswer::Skip}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write(Src("a.mp3"), "a"));
        Log log;
        RecordingCalls calls(log);
        calls.failures.store(c.failures);
        RecordingUi ui(log);
        ui.answers = c.answers;

        EXPECT_EQ(RunFileOperation(FileOperationKind::Copy, {Src("a.mp3")}, dst, ui, calls),
                  c.result);

        EXPECT_EQ(log.Count("syncfs " + dst), c.flushes);
        EXPECT_EQ(log.Count("flushing"), c.flushes) << "the window is told of every try";
        ASSERT_EQ(ui.failures.size(), static_cast<size_t>(c.failures));
        for (const FileFailure& f : ui.failures) {
            EXPECT_EQ(f.source, dst);
            EXPECT_TRUE(f.wholeFolder);
            EXPECT_EQ(f.error, EIO);
            EXPECT_EQ(f.reason,
                      "Ошибка при записи скопированных файлов на диск: Ошибка ввода-вывода");
        }
        // The copy itself was complete and stays.
        EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", "a"}}));
        ::unlink(Dst("a.mp3").c_str());
    }
}

} // namespace
