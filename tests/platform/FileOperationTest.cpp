/*
 * Drives RunFileOperation through copy, move and delete runs on real files and checks the target
 * listing, the source files and everything the user was shown. ScriptedUi stands in for the user:
 * it records delete confirmations, failure questions and progress, and hands back answers queued
 * in advance. Its hooks let a test change files or cancel in the middle of a run. FaultyCalls
 * passes each system call through but can fail chosen ones and counts bytes written, fsyncs and
 * links. Tests that loop over cases share one fixture, so they rebuild `ui` and their files on
 * every pass.
 */
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileOperationEngine.h"
#include "tests/support/Folders.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/SourceAndTarget.h"

using namespace oribel;

namespace {

// ---- Files by their byte paths ----------------------------------------------------------------

std::string Bytes(const QString& path)
{
    // QFile::encodeName gives the local 8-bit form of the path, which is the form the POSIX calls
    // below take.
    return QFile::encodeName(path).toStdString();
}

// Creates or truncates with mode 0644, minus the umask, and writes the whole string in one call.
// Returns false when the open fails, the write is short or the close fails.
bool Write(const std::string& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // The close runs before `ok` is read, so the descriptor is closed even after a failed write.
    return ::close(fd) == 0 && ok;
}

// A missing file reads as "<missing>", so it can never compare equal to an existing file's
// contents.
std::string Read(const std::string& path)
{
    bool exists = false;
    std::string data = test::ReadFileBytes(path, &exists);
    return exists ? data : "<missing>";
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Deterministic contents of `size` bytes.
std::string Pattern(size_t size, unsigned seed = 1)
{
    std::string data(size, '\0');
    // The seed goes into the starting state, so different seeds give different streams. The same
    // size and seed always give the same bytes.
    unsigned x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // The char takes the low 8 bits of `x >> 16`, that is bits 16 to 23 of the state after
        // each step.
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// Keeps the nanoseconds, so exact times can be compared. If stat fails, the zeroed struct gives
// time zero.
struct timespec MTime(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file-type bits and keeps the permission and special bits, so a regular
    // file with 0640 compares equal to 0640u.
    return st.st_mode & 07777;
}

// ---- The user, scripted ----------------------------------------------------------------------

class ScriptedUi : public FileOperationUi {
public:
    // Each delete confirmation is logged with its file count. The reply is always the `confirm`
    // flag.
    bool ConfirmDelete(size_t count) override
    {
        confirmations.push_back(count);
        return confirm;
    }

    // The failure is recorded and `beforeAnswer` runs before the answer is returned. That lets a
    // test change the world, for example put a file back, before the engine acts on a Retry.
    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        failures.push_back(failure);
        if (beforeAnswer)
            beforeAnswer(failure);
        // Running out of queued answers marks the test failed and returns Cancel, so an unexpected
        // question stops the run.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question about " << failure.source << ": "
                          << failure.reason;
            return FailureAnswer::Cancel;
        }
        const FailureAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // A path is appended only when `index` equals the count already started. Each file is
    // therefore recorded once however many progress calls it gets, provided the indices rise from
    // 0 one at a time.
    void Progress(size_t index, size_t count, const std::string& path, int64_t bytesDone,
                  int64_t bytesTotal) override
    {
        if (index == started.size())
            started.push_back(path);
        EXPECT_LT(index, count);
        lastDone = bytesDone;
        lastTotal = bytesTotal;
        ++progressCalls;
        // Runs after the fields are updated, so a hook sees the call it reacts to.
        if (onProgress)
            onProgress(index, bytesDone);
    }

    // Tests set `cancelled` from a progress hook. The engine then sees it the next time it asks.
    bool IsCancelled() const override { return cancelled; }

    bool confirm = true;
    std::vector<size_t> confirmations;
    // Consumed from the front, one answer per question.
    std::deque<FailureAnswer> answers;
    std::vector<FileFailure> failures;
    std::function<void(const FileFailure&)> beforeAnswer;
    std::function<void(size_t index, int64_t bytesDone)> onProgress;
    std::vector<std::string> started; // the path of every file as it started, in order
    // The value -1 shows that no progress call has come in.
    int64_t lastDone = -1;
    int64_t lastTotal = -1;
    int progressCalls = 0;
    bool cancelled = false;
};

// Real system calls, except for the faults a test asks for.
class FaultyCalls : public FileSystemCalls {
public:
    // Only opens with O_CREAT fail, so the source can still be opened for reading while creating
    // the target fails.
    int Open(const std::string& path, int flags, mode_t mode) const override
    {
        if ((flags & O_CREAT) != 0 && createError != 0)
            return Failing(createError);
        return FileSystemCalls::Open(path, flags, mode);
    }
    // Unlike Open, this fails whenever `createError` is set, whatever the mode.
    int OpenUnnamed(const std::string& folder, mode_t mode) const override
    {
        if (createError != 0)
            return Failing(createError);
        return FileSystemCalls::OpenUnnamed(folder, mode);
    }
    // ENOSYS here pushes the engine onto its Write path. Both paths feed the same `written`
    // counter, so `writeErrorAt` counts bytes from either.
    ssize_t CopyFileRange(int in, int out, size_t length) const override
    {
        if (noCopyRange)
            return Failing(ENOSYS);
        if (WriteFails())
            return Failing(writeError);
        return Count(FileSystemCalls::CopyFileRange(in, out, length));
    }
    ssize_t Write(int fd, const void* buffer, size_t length) const override
    {
        if (WriteFails())
            return Failing(writeError);
        return Count(FileSystemCalls::Write(fd, buffer, length));
    }
    // Every attempt is counted, including the ones made to fail.
    int Fsync(int fd) const override
    {
        ++fsyncs;
        return fsyncError != 0 ? Failing(fsyncError) : FileSystemCalls::Fsync(fd);
    }
    int RenameNoReplace(const std::string& from, const std::string& to) const override
    {
        // A folder that refuses removing a file refuses renaming it within itself too.
        if (from == unlinkFailPath && Folder(from) == Folder(to))
            return Failing(unlinkError);
        // Renames within one folder stay on one file system.
        if (renameError == EXDEV && Folder(from) == Folder(to))
            return FileSystemCalls::RenameNoReplace(from, to);
        // With EXDEV, only renames between different folders fail, which makes the target look
        // like another file system. Any other error fails every rename.
        return renameError != 0 ? Failing(renameError) : FileSystemCalls::RenameNoReplace(from, to);
    }
    // The plain Rename is never failed by `renameError`. Only the same-folder rule for
    // `unlinkFailPath` applies to it.
    int Rename(const std::string& from, const std::string& to) const override
    {
        if (from == unlinkFailPath && Folder(from) == Folder(to))
            return Failing(unlinkError);
        return FileSystemCalls::Rename(from, to);
    }
    // Counts every attempt, failed or not, so a test can tell how many target names were tried.
    int Link(const std::string& from, const std::string& to) const override
    {
        ++links;
        return linkError != 0 ? Failing(linkError) : FileSystemCalls::Link(from, to);
    }
    int Unlink(const std::string& path) const override
    {
        if (path == unlinkFailPath)
            return Failing(unlinkError);
        return FileSystemCalls::Unlink(path);
    }

    int createError = 0;
    int writeError = 0;       // copy_file_range and write fail with this ...
    int64_t writeErrorAt = 0; // ... once this many bytes are written
    bool noCopyRange = false; // copy_file_range is not available
    int fsyncError = 0;
    int renameError = 0;
    int linkError = 0;
    std::string unlinkFailPath; // unlink of this path fails with unlinkError
    int unlinkError = EACCES;

    // These are mutable because the overrides are const. They are the counters tests read after a
    // run.
    mutable int64_t written = 0;
    mutable int fsyncs = 0;
    mutable int links = 0;

private:
    // Everything before the last '/'. For example, "/t/src/a.mp3" gives "/t/src". A path with no
    // slash is returned whole.
    static std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }
    // Mimics a failing system call: errno is set and -1 returned.
    static int Failing(int error)
    {
        errno = error;
        return -1;
    }
    // Once `written` reaches `writeErrorAt`, every later write fails. With the limit at one chunk,
    // the first chunk still goes through.
    bool WriteFails() const { return writeError != 0 && written >= writeErrorAt; }
    // Errors and zero-byte results add nothing to `written`.
    ssize_t Count(ssize_t n) const
    {
        if (n > 0)
            written += n;
        return n;
    }
};

class FileOperationTest : public test::SourceAndTargetFolders {
protected:
    // The default SystemFileSystemCalls temporary lives until the full expression ends, so it
    // outlives the RunFileOperation call.
    bool Run(FileOperationKind kind, const std::vector<std::string>& sources,
             const FileSystemCalls& calls = SystemFileSystemCalls())
    {
        return RunFileOperation(kind, sources, dst, ui, calls);
    }

    ScriptedUi ui;
};

using Files = std::map<std::string, std::string>;

// ---- Names -----------------------------------------------------------------------------------

TEST(FileOperationNames, NumberGoesBeforeTheExtension)
{
    // The number goes before the last dot. A leading dot does not count as an extension dot, so
    // ".hidden" is numbered at its end and "a.tar.gz" splits only at ".gz".
    const struct {
        const char* name;
        int number;
        const char* numbered;
    } cases[] = {
        {"a.mp3", 2, "a (2).mp3"},
        {"a", 2, "a (2)"},
        {".hidden", 2, ".hidden (2)"},
        {".hidden.mp3", 3, ".hidden (3).mp3"},
        {"a.tar.gz", 2, "a.tar (2).gz"},
        {"01 Track.MP3", 12, "01 Track (12).MP3"},
        {"\xcf\xe5\xf1\xed\xff.mp3", 2, "\xcf\xe5\xf1\xed\xff (2).mp3"}, // Windows-1251 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberedName(c.name, c.number), c.numbered);
    }
}

// ---- Copy and move: names, order, bytes ------------------------------------------------------

TEST_F(FileOperationTest, CopyNeverOverwritesAndNumbersNamesInTheOrderGiven)
{
    const std::string cp1251 = "\xcf\xe5\xf1\xed\xff.mp3"; // not UTF-8: handed over as is
    ASSERT_EQ(::mkdir(Src("other").c_str(), 0755), 0);
    ASSERT_TRUE(Write(Dst("a.mp3"), "kept"));
    ASSERT_TRUE(Write(Dst("a (2).mp3"), "kept 2"));
    ASSERT_TRUE(Write(Src("a.mp3"), "first a"));
    ASSERT_TRUE(Write(Src("other/a.mp3"), "second a"));
    ASSERT_TRUE(Write(Src(".hidden"), "dot one"));
    ASSERT_TRUE(Write(Src("other/.hidden"), "dot two"));
    ASSERT_TRUE(Write(Src("plain"), "no extension"));
    ASSERT_TRUE(Write(Src(cp1251), "cyrillic"));
    ASSERT_TRUE(Write(Dst(cp1251), "cyrillic kept"));
    // "plain" is listed twice. The second copy must get "plain (2)" rather than replace the first.
    const std::vector<std::string> sources = {
        Src("a.mp3"), Src("other/a.mp3"), Src(".hidden"), Src("other/.hidden"),
        Src("plain"), Src("plain"),       Src(cp1251),
    };

    EXPECT_TRUE(Run(FileOperationKind::Copy, sources));

    // "a.mp3" and "a (2).mp3" are already taken, so the two sources get (3) and (4) in the order
    // listed. The cp1251 name keeps its raw bytes, with the number inserted before ".mp3".
    EXPECT_EQ(test::FolderListing(dst), (Files{
                                {"a.mp3", "kept"},
                                {"a (2).mp3", "kept 2"},
                                {"a (3).mp3", "first a"},
                                {"a (4).mp3", "second a"},
                                {".hidden", "dot one"},
                                {".hidden (2)", "dot two"},
                                {"plain", "no extension"},
                                {"plain (2)", "no extension"},
                                {cp1251, "cyrillic kept"},
                                {"\xcf\xe5\xf1\xed\xff (2).mp3", "cyrillic"},
                            }));
    EXPECT_EQ(Read(Src("a.mp3")), "first a");
    EXPECT_EQ(Read(Src("other/a.mp3")), "second a");
    // Items start in the order given, duplicates included.
    EXPECT_EQ(ui.started, sources);
    EXPECT_TRUE(ui.failures.empty());
    EXPECT_TRUE(ui.confirmations.empty());
    // Total bytes are 7 ("first a") + 8 + 7 + 7 + 12 + 12 + 8 = 61, counted across the whole run.
    EXPECT_EQ(ui.lastTotal, 7 + 8 + 7 + 7 + 12 + 12 + 8);
    EXPECT_EQ(ui.lastDone, ui.lastTotal);
}

TEST_F(FileOperationTest, MoveRenamesWithoutOverwritingAndFindsARepeatedSourceGone)
{
    ASSERT_EQ(::mkdir(Src("other").c_str(), 0755), 0);
    ASSERT_TRUE(Write(Dst("a.mp3"), "kept"));
    ASSERT_TRUE(Write(Src("a.mp3"), "first a"));
    ASSERT_TRUE(Write(Src("other/a.mp3"), "second a"));
    ASSERT_TRUE(Write(Src("b"), "b"));
    struct stat before {};
    ASSERT_EQ(::stat(Src("a.mp3").c_str(), &before), 0);
    // The second "b" is already gone after the first move. The single Skip answers that one
    // question, and the run reports false.
    ui.answers = {FailureAnswer::Skip};

    // Target given with a trailing slash: no doubled separator in the names made.
    EXPECT_FALSE(RunFileOperation(FileOperationKind::Move,
                                  {Src("a.mp3"), Src("other/a.mp3"), Src("b"), Src("b")}, dst + "/",
                                  ui));

    EXPECT_EQ(
        test::FolderListing(dst),
        (Files{
            {"a.mp3", "kept"}, {"a (2).mp3", "first a"}, {"a (3).mp3", "second a"}, {"b", "b"}}));
    // Only the now-empty "other" folder is left in the source; the listing shows folders as
    // "<folder>".
    EXPECT_EQ(test::FolderListing(src), (Files{{"other", "<folder>"}}));
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].source, Src("b"));
    EXPECT_EQ(ui.failures[0].error, ENOENT);
    EXPECT_EQ(ui.failures[0].reason, "Нет такого файла или папки");
    // Within one file system a move is a rename: the same file, not a copy.
    struct stat after {};
    ASSERT_EQ(::stat(Dst("a (2).mp3").c_str(), &after), 0);
    // Same inode before and after, so the data was never copied.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(FileOperationTest, MoveIntoTheFolderAFileIsInLeavesItAsItIs)
{
    ASSERT_TRUE(Write(Dst("a.mp3"), "a"));

    // A source already in the target folder needs no new name, so no "a (2).mp3" appears and
    // nothing is asked.
    EXPECT_TRUE(Run(FileOperationKind::Move, {Dst("a.mp3")}));

    EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", "a"}}));
    EXPECT_TRUE(ui.failures.empty());
}

TEST_F(FileOperationTest, EmptyListDoesNothingAndSucceeds)
{
    for (const auto kind :
         {FileOperationKind::Copy, FileOperationKind::Move, FileOperationKind::Delete}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_TRUE(Run(kind, {}));
    }
    // An empty list must not ask for a delete confirmation and must report no progress.
    EXPECT_TRUE(ui.confirmations.empty());
    EXPECT_EQ(ui.progressCalls, 0);
}

TEST_F(FileOperationTest, CopyKeepsModificationTimeAndPermissions)
{
    const std::string song = Src("song.mp3");
    ASSERT_TRUE(Write(song, Pattern(300000)));
    // The first entry sets the access time and the second the modification time. The nonzero
    // nanoseconds check that the copy keeps full precision.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, song.c_str(), times, 0), 0);
    // 0640 differs from Write's 0644, so the check shows the mode was really copied.
    ASSERT_EQ(::chmod(song.c_str(), 0640), 0);

    EXPECT_TRUE(Run(FileOperationKind::Copy, {song}));

    const struct timespec kept = MTime(Dst("song.mp3"));
    EXPECT_EQ(kept.tv_sec, 1234567890);
    EXPECT_EQ(kept.tv_nsec, 123456789);
    EXPECT_EQ(Mode(Dst("song.mp3")), 0640u);
    EXPECT_EQ(Read(Dst("song.mp3")), Pattern(300000));
}

// ---- Failures and the answers to them --------------------------------------------------------

TEST_F(FileOperationTest, MissingSourceAsksAndEveryAnswerDoesWhatItSays)
{
    // Every case copies gone1, ok1, gone2 and ok2, with both "gone" files missing at the start.
    const struct {
        const char* name;
        std::deque<FailureAnswer> answers;
        bool createBeforeRetry; // the user puts the missing file back before "Повторить"
        bool result;
        size_t questions;
        Files copied;
    } cases[] = {
        {"skip each",
         {FailureAnswer::Skip, FailureAnswer::Skip},
         false,
         false,
         2,
         Files{{"ok1", "1"}, {"ok2", "2"}}},
        {"skip all", {FailureAnswer::SkipAll}, false, false, 1, Files{{"ok1", "1"}, {"ok2", "2"}}},
        {"cancel", {FailureAnswer::Cancel}, false, false, 1, Files{}},
        {"retry after creating, then skip",
         {FailureAnswer::Retry, FailureAnswer::Skip},
         true,
         false,
         2,
         Files{{"gone1", "back"}, {"ok1", "1"}, {"ok2", "2"}}},
        {"retry after creating both",
         {FailureAnswer::Retry, FailureAnswer::Retry},
         true,
         true,
         2,
         Files{{"gone1", "back"}, {"ok1", "1"}, {"gone2", "back"}, {"ok2", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the target and restores the sources so each case starts from the same state.
        for (const auto& [name, data] : test::FolderListing(dst))
            ASSERT_EQ(::unlink(Dst(name).c_str()), 0);
        ASSERT_TRUE(Write(Src("ok1"), "1"));
        ASSERT_TRUE(Write(Src("ok2"), "2"));
        ::unlink(Src("gone1").c_str());
        ::unlink(Src("gone2").c_str());
        ui = ScriptedUi();
        ui.answers = c.answers;
        // With this set, `beforeAnswer` recreates each missing file before any answer, Skip
        // included. In "retry after creating, then skip", gone2 exists again, yet Skip still
        // leaves it uncopied.
        if (c.createBeforeRetry)
            ui.beforeAnswer = [](const FileFailure& f) { ASSERT_TRUE(Write(f.source, "back")); };

        EXPECT_EQ(
            Run(FileOperationKind::Copy, {Src("gone1"), Src("ok1"), Src("gone2"), Src("ok2")}),
            c.result);

        EXPECT_EQ(ui.failures.size(), c.questions);
        EXPECT_EQ(test::FolderListing(dst), c.copied);
        EXPECT_TRUE(ui.answers.empty());
        for (const FileFailure& f : ui.failures) {
            EXPECT_EQ(f.error, ENOENT);
            EXPECT_EQ(f.reason, "Нет такого файла или папки");
        }
        if (!ui.failures.empty()) {
            EXPECT_EQ(ui.failures[0].source, Src("gone1"));
        }
    }
}

TEST_F(FileOperationTest, FolderAsSourceIsAFailureForEveryKindAndStaysUntouched)
{
    ASSERT_EQ(::mkdir(Src("album").c_str(), 0755), 0);
    ASSERT_TRUE(Write(Src("album/track.mp3"), "inside"));
    for (const auto kind :
         {FileOperationKind::Copy, FileOperationKind::Move, FileOperationKind::Delete}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ui = ScriptedUi();
        ui.answers = {FailureAnswer::Skip};

        // Each kind asks once with EISDIR, touches nothing inside the folder and creates nothing
        // in the target.
        EXPECT_FALSE(Run(kind, {Src("album")}));

        ASSERT_EQ(ui.failures.size(), 1u);
        EXPECT_EQ(ui.failures[0].error, EISDIR);
        EXPECT_EQ(ui.failures[0].reason, "Это папка, а не файл");
        EXPECT_EQ(Read(Src("album/track.mp3")), "inside");
        EXPECT_TRUE(test::FolderListing(dst).empty());
    }
}

TEST_F(FileOperationTest, MissingTargetFolderIsAskedAboutForEachFile)
{
    for (const auto kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_TRUE(Write(Src("a.mp3"), "a"));
        ASSERT_TRUE(Write(Src("b.mp3"), "b"));
        ui = ScriptedUi();
        ui.answers = {FailureAnswer::Skip, FailureAnswer::Skip};

        // The target folder is missing, so the question comes once per file rather than once per
        // run. A move must also leave both sources where they are.
        EXPECT_FALSE(RunFileOperation(kind, {Src("a.mp3"), Src("b.mp3")}, root + "/no/such", ui));

        ASSERT_EQ(ui.failures.size(), 2u);
        EXPECT_EQ(ui.failures[1].source, Src("b.mp3"));
        for (const FileFailure& f : ui.failures) {
            EXPECT_EQ(f.error, ENOENT);
            EXPECT_EQ(f.reason,
                      "Не удалось записать в папку назначения: Нет такого файла или папки");
        }
        EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", "a"}, {"b.mp3", "b"}}));
    }
}

TEST_F(FileOperationTest, ReadOnlyTargetFolderIsAskedAbout)
{
    // Run as a user who is not root: root writes into read-only folders.
    ASSERT_TRUE(Write(Src("a.mp3"), "a"));
    // The source side stays reachable for the unprivileged user, while the target denies writing.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(src.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dst.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(Src("a.mp3").c_str(), 0644), 0);
    for (const auto kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // What the unprivileged run saw: its result, then each failure's errno and reason.
        const std::optional<std::string> seen = test::RunUnprivileged([&] {
            ScriptedUi asked;
            asked.answers = {FailureAnswer::Skip};
            // The run happens inside the lambda, so it sees the folders as the unprivileged user
            // and not as root. Its result and failures are flattened into text.
            const bool result = RunFileOperation(kind, {Src("a.mp3")}, dst, asked);
            std::string text = result ? "true" : "false";
            for (const FileFailure& f : asked.failures)
                text += "\n" + std::to_string(f.error) + " " + f.reason;
            return text;
        });
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, "false\n" + std::to_string(EACCES) +
                             " Не удалось записать в папку назначения: Отказано в доступе");
        EXPECT_EQ(Read(Src("a.mp3")), "a");
    }
    ::chmod(dst.c_str(), 0755);
    // Access is given back first so the listing can be read. It must show that nothing was
    // created.
    EXPECT_TRUE(test::FolderListing(dst).empty());
}

TEST_F(FileOperationTest, FaultsOnTheTargetSide)
{
    // Two chunks plus 5000 bytes, so the copy is still writing after the one-chunk limit where
    // write faults begin.
    const std::string data = Pattern(kCopyChunkBytes * 2 + 5000);
    ASSERT_TRUE(Write(Src("a.mp3"), data));
    const struct {
        const char* name;
        int createError;
        int writeError;
        bool noCopyRange;
        const char* reason;
    } cases[] = {
        {"no permission", EACCES, 0, false,
         "Не удалось записать в папку назначения: Отказано в доступе"},
        {"read-only file system", EROFS, 0, false,
         "Не удалось записать в папку назначения: Файловая система доступна только для чтения"},
        {"disk full during copy_file_range", 0, ENOSPC, false,
         "Ошибка при копировании: Нет места на диске"},
        {"disk full during write", 0, ENOSPC, true, "Ошибка при копировании: Нет места на диске"},
        {"quota", 0, EDQUOT, false, "Ошибка при копировании: Превышена дисковая квота"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyCalls calls;
        calls.createError = c.createError;
        calls.writeError = c.writeError;
        calls.writeErrorAt = static_cast<int64_t>(kCopyChunkBytes); // after one chunk
        calls.noCopyRange = c.noCopyRange;
        ui = ScriptedUi();
        // The first attempt fails; the user frees the disk and retries.
        ui.answers = {FailureAnswer::Retry};
        // Before Retry is answered, the target must hold no half-written file. The faults are then
        // cleared so the second attempt succeeds.
        ui.beforeAnswer = [&](const FileFailure&) {
            EXPECT_TRUE(test::FolderListing(dst).empty()) << "partial copy left behind";
            calls.createError = 0;
            calls.writeError = 0;
        };

        EXPECT_TRUE(Run(FileOperationKind::Copy, {Src("a.mp3")}, calls));

        ASSERT_EQ(ui.failures.size(), 1u);
        // Create faults report `createError`; in the cases with no create fault, the write error
        // is the one reported.
        EXPECT_EQ(ui.failures[0].error, c.createError != 0 ? c.createError : c.writeError);
        EXPECT_EQ(ui.failures[0].reason, c.reason);
        EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", data}}));
        ASSERT_EQ(::unlink(Dst("a.mp3").c_str()), 0);
    }
}

TEST_F(FileOperationTest, FailedDeleteAsksAndKeepsTheFile)
{
    ASSERT_TRUE(Write(Src("a.mp3"), "a"));
    ASSERT_TRUE(Write(Src("b.mp3"), "b"));
    FaultyCalls calls;
    calls.unlinkFailPath = Src("a.mp3");
    calls.unlinkError = EACCES;
    ui.answers = {FailureAnswer::Skip};

    // Only a.mp3's removal fails. After Skip, b.mp3 is still removed, and the run reports false.
    EXPECT_FALSE(Run(FileOperationKind::Delete, {Src("a.mp3"), Src("b.mp3")}, calls));

    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].source, Src("a.mp3"));
    EXPECT_EQ(ui.failures[0].reason, "Отказано в доступе");
    EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", "a"}}));
}

TEST_F(FileOperationTest, SourceThatVanishesMidOperationIsAskedAbout)
{
    ASSERT_TRUE(Write(Src("a.mp3"), "a"));
    ASSERT_TRUE(Write(Src("b.mp3"), "b"));
    ASSERT_TRUE(Write(Src("c.mp3"), "c"));
    // Someone removes b while a is being copied.
    ui.onProgress = [&](size_t index, int64_t) {
        // The hook fires while a.mp3 is in progress, so b.mp3 is gone by its turn and must be
        // asked about, not silently dropped.
        if (index == 0)
            ::unlink(Src("b.mp3").c_str());
    };
    ui.answers = {FailureAnswer::Skip};

    EXPECT_FALSE(Run(FileOperationKind::Copy, {Src("a.mp3"), Src("b.mp3"), Src("c.mp3")}));

    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].source, Src("b.mp3"));
    EXPECT_EQ(ui.failures[0].error, ENOENT);
    EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", "a"}, {"c.mp3", "c"}}));
}

// ---- Cancel ----------------------------------------------------------------------------------

TEST_F(FileOperationTest, CancelInTheMiddleOfALargeFileLeavesNoPartialFile)
{
    // Three chunks plus 123 bytes, so a cancel after the first chunk falls well inside the file.
    const std::string data = Pattern(kCopyChunkBytes * 3 + 123);
    ASSERT_TRUE(Write(Src("small.mp3"), "small"));
    ASSERT_TRUE(Write(Src("big.mp3"), data));
    // A copy, and a move that has to copy because the target is on another file system.
    for (const auto kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FaultyCalls calls;
        // EXDEV across folders makes the move copy the data, just as a copy would.
        calls.renameError = EXDEV;
        ui = ScriptedUi();
        bool partialSeen = true;
        // `done` counts bytes across the whole run. small.mp3 is 5 bytes, so `done > 5` at index 1
        // means some of big.mp3 is done. partialSeen is true only if anything besides small.mp3
        // shows in the target.
        ui.onProgress = [&](size_t index, int64_t done) {
            // Once the first chunk of the big file is written, the user cancels.
            if (index == 1 && done > 5) {
                partialSeen = test::FolderListing(dst).size() > 1;
                ui.cancelled = true;
            }
        };

        EXPECT_FALSE(Run(kind, {Src("small.mp3"), Src("big.mp3")}, calls));

        // The copy was under way, and nothing of it could be seen in the target folder.
        EXPECT_FALSE(partialSeen);
        // At least small.mp3 plus one chunk of big.mp3 were written, and not all of big.mp3. So
        // the cancel landed mid-file.
        EXPECT_GE(calls.written, static_cast<int64_t>(5 + kCopyChunkBytes));
        EXPECT_LT(calls.written, static_cast<int64_t>(data.size()));
        EXPECT_EQ(test::FolderListing(dst), (Files{{"small.mp3", "small"}}));
        EXPECT_EQ(Read(Src("big.mp3")), data);
        EXPECT_TRUE(ui.failures.empty());
        // The move removed small.mp3 from the source, so it is written again for the next kind.
        ASSERT_EQ(::unlink(Dst("small.mp3").c_str()), 0);
        ASSERT_TRUE(Write(Src("small.mp3"), "small"));
    }
}

TEST_F(FileOperationTest, CancelBetweenFilesKeepsWhatIsDoneAndStops)
{
    ASSERT_TRUE(Write(Src("a.mp3"), "a"));
    ASSERT_TRUE(Write(Src("b.mp3"), "b"));
    ui.onProgress = [&](size_t index, int64_t done) {
        // a.mp3 is 1 byte, so `done == 1` means it has just been handled. The cancel must stop the
        // run before b.mp3 starts.
        if (index == 0 && done == 1)
            ui.cancelled = true;
    };

    EXPECT_FALSE(Run(FileOperationKind::Delete, {Src("a.mp3"), Src("b.mp3")}));

    EXPECT_EQ(test::FolderListing(src), (Files{{"b.mp3", "b"}}));
    EXPECT_EQ(ui.started.size(), 1u);
}

// ---- Moves between file systems ------------------------------------------------------------

TEST_F(FileOperationTest, MoveAcrossFileSystemsCopiesChecksThenRemoves)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/oribel-test-XXXXXX"));
    if (!shm.isValid())
        GTEST_SKIP() << "no /dev/shm to move from";
    // Comparing st_dev below makes sure the two folders really are on different file systems; if
    // they are not, the test is skipped.
    const std::string other = Bytes(shm.path());
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(other.c_str(), &a), 0);
    ASSERT_EQ(::stat(dst.c_str(), &b), 0);
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm and the temporary folder are on one file system here";

    const std::string big = Pattern(kCopyChunkBytes + 77);
    ASSERT_TRUE(Write(other + "/a.mp3", big));
    ASSERT_TRUE(Write(other + "/b.mp3", "b"));
    ASSERT_TRUE(Write(Dst("b.mp3"), "kept"));
    const struct timespec times[2] = {{1000000000, 0}, {1111111111, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (other + "/a.mp3").c_str(), times, 0), 0);

    EXPECT_TRUE(Run(FileOperationKind::Move, {other + "/a.mp3", other + "/b.mp3"}));

    // Across file systems the names still never overwrite: "b.mp3" is taken, so the moved file
    // becomes "b (2).mp3".
    EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", big}, {"b.mp3", "kept"}, {"b (2).mp3", "b"}}));
    EXPECT_TRUE(test::FolderListing(other).empty());
    EXPECT_EQ(MTime(Dst("a.mp3")).tv_sec, 1111111111);
    EXPECT_EQ(MTime(Dst("a.mp3")).tv_nsec, 500000000);
    // Progress covers both copies: the big file's bytes plus 1 for "b".
    EXPECT_EQ(ui.lastDone, static_cast<int64_t>(big.size()) + 1);
}

TEST_F(FileOperationTest, MoveThatMustCopyRemovesTheSourceOnlyAfterAGoodCopy)
{
    const std::string data = Pattern(kCopyChunkBytes + 10);
    const struct {
        const char* name;
        int fsyncError;
        bool sourceUndeletable;
        bool vanishesDuringCopy;
        bool result;
        Files target;
        bool sourceKept;
        // These are the fsync counts a case expects: 1 when syncing the copy fails, 2 once the
        // copy is synced.
        int fsyncs; // the copy, then its folder
    } cases[] = {
        {"good copy", 0, false, false, true, Files{{"a.mp3", data}}, false, 2},
        {"sync fails", EIO, false, false, false, Files{}, true, 1},
        {"source cannot be removed", 0, true, false, false, Files{}, true, 2},
        // The source went away meanwhile: the copy is all that is left, so it stays, and the
        // user is told.
        {"source vanishes during the copy", 0, false, true, false, Files{{"a.mp3", data}}, false,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write(Src("a.mp3"), data));
        FaultyCalls calls;
        calls.renameError = EXDEV;
        calls.fsyncError = c.fsyncError;
        if (c.sourceUndeletable)
            calls.unlinkFailPath = Src("a.mp3");
        ui = ScriptedUi();
        // Only failing cases queue a Skip, so a good copy that asks anything fails through
        // ScriptedUi.
        if (!c.result)
            ui.answers = {FailureAnswer::Skip};
        if (c.vanishesDuringCopy)
            ui.onProgress = [&](size_t, int64_t done) {
                // Removes the source once any of it has been copied, before the engine's own
                // unlink.
                if (done > 0)
                    ::unlink(Src("a.mp3").c_str());
            };

        EXPECT_EQ(Run(FileOperationKind::Move, {Src("a.mp3")}, calls), c.result);

        EXPECT_EQ(calls.fsyncs, c.fsyncs);
        EXPECT_EQ(test::FolderListing(dst), c.target);
        EXPECT_EQ(Exists(Src("a.mp3")), c.sourceKept);
        if (c.sourceKept) {
            EXPECT_EQ(Read(Src("a.mp3")), data);
        }
        if (c.fsyncError != 0) {
            ASSERT_EQ(ui.failures.size(), 1u);
            EXPECT_EQ(ui.failures[0].reason, "Ошибка при записи копии: Ошибка ввода-вывода");
        }
        if (c.sourceUndeletable) {
            ASSERT_EQ(ui.failures.size(), 1u);
            EXPECT_EQ(ui.failures[0].reason,
                      "Не удалось удалить исходный файл после копирования: Отказано в доступе");
        }
        if (c.vanishesDuringCopy) {
            ASSERT_EQ(ui.failures.size(), 1u);
            EXPECT_EQ(ui.failures[0].reason,
                      "Исходный файл исчез во время перемещения; копия оставлена: «" +
                          Dst("a.mp3") + "»");
        }
        // Clears both folders whatever the case left, ready for the next one.
        for (const auto& [name, contents] : test::FolderListing(dst))
            ::unlink(Dst(name).c_str());
        ::unlink(Src("a.mp3").c_str());
    }
}

TEST_F(FileOperationTest, MoveWithoutNoReplaceRenameLinksOrCopiesAndStillNeverOverwrites)
{
    const struct {
        const char* name;
        int linkError;
        int links;
        bool sameFile;
    } cases[] = {
        {"hard links", 0, 2, true},                // a.mp3 taken: EEXIST, then a (2).mp3
        {"no hard links either", EPERM, 1, false}, // copy, then remove
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write(Dst("a.mp3"), "kept"));
        ASSERT_TRUE(Write(Src("a.mp3"), "moved"));
        struct stat before {};
        ASSERT_EQ(::stat(Src("a.mp3").c_str(), &before), 0);
        FaultyCalls calls;
        // EINVAL makes every no-replace rename fail outside the EXDEV path, so the engine has to
        // link or copy instead.
        calls.renameError = EINVAL;
        calls.linkError = c.linkError;
        ui = ScriptedUi();

        EXPECT_TRUE(Run(FileOperationKind::Move, {Src("a.mp3")}, calls));

        EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", "kept"}, {"a (2).mp3", "moved"}}));
        EXPECT_FALSE(Exists(Src("a.mp3")));
        EXPECT_EQ(calls.links, c.links);
        struct stat after {};
        ASSERT_EQ(::stat(Dst("a (2).mp3").c_str(), &after), 0);
        // The inode shows which path was taken: a link keeps it, a copy makes a new one.
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
        ASSERT_EQ(::unlink(Dst("a.mp3").c_str()), 0);
        ASSERT_EQ(::unlink(Dst("a (2).mp3").c_str()), 0);
    }
}

TEST_F(FileOperationTest, CopyWithoutCopyFileRangeGoesThroughABuffer)
{
    // 3 MiB plus 999 bytes, with seed 5, so the data differs from the other tests' patterns.
    const std::string data = Pattern((size_t{3} << 20) + 999, 5);
    ASSERT_TRUE(Write(Src("a.mp3"), data));
    FaultyCalls calls;
    calls.noCopyRange = true;

    EXPECT_TRUE(Run(FileOperationKind::Copy, {Src("a.mp3")}, calls));

    EXPECT_EQ(Read(Dst("a.mp3")), data);
    // `written` equals the size exactly, so every byte went through Write once and no part was
    // written twice.
    EXPECT_EQ(calls.written, static_cast<int64_t>(data.size()));
    EXPECT_GE(ui.progressCalls, 4); // one per megabyte at least
}

// ---- Delete ----------------------------------------------------------------------------------

TEST_F(FileOperationTest, DeleteAsksFirstAndRemovesOnlyWhenConfirmed)
{
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Да" : "Нет");
        ASSERT_TRUE(Write(Src("a.mp3"), "a"));
        ASSERT_TRUE(Write(Src("b.mp3"), "b"));
        ASSERT_TRUE(Write(Src("c.mp3"), "c"));
        // The link is relative and points at c.mp3, which is not in the delete list.
        ASSERT_EQ(::symlink("c.mp3", Src("link.mp3").c_str()), 0);
        ui = ScriptedUi();
        ui.confirm = confirm;

        EXPECT_EQ(Run(FileOperationKind::Delete, {Src("b.mp3"), Src("a.mp3"), Src("link.mp3")}),
                  confirm);

        // One question for all three files, asked before anything is removed, in either case.
        EXPECT_EQ(ui.confirmations, std::vector<size_t>{3});
        if (confirm) {
            // The link goes, not the file it points to.
            EXPECT_EQ(test::FolderListing(src), (Files{{"c.mp3", "c"}}));
            EXPECT_EQ(ui.started,
                      (std::vector<std::string>{Src("b.mp3"), Src("a.mp3"), Src("link.mp3")}));
        } else {
            // When declined, all four entries stay, no file starts and the run reports false.
            EXPECT_EQ(test::FolderListing(src).size(), 4u);
            EXPECT_EQ(ui.progressCalls, 0);
        }
        EXPECT_TRUE(test::FolderListing(dst).empty());
        ::unlink(Src("c.mp3").c_str());
        ::unlink(Src("link.mp3").c_str());
    }
}

TEST_F(FileOperationTest, DeleteOfTheSamePathTwiceFindsItGoneTheSecondTime)
{
    ASSERT_TRUE(Write(Src("a.mp3"), "a"));
    ui.answers = {FailureAnswer::SkipAll};

    // The first delete removes the file. The second finds it gone and asks, and the SkipAll answer
    // also covers the third.
    EXPECT_FALSE(Run(FileOperationKind::Delete, {Src("a.mp3"), Src("a.mp3"), Src("a.mp3")}));

    EXPECT_FALSE(Exists(Src("a.mp3")));
    ASSERT_EQ(ui.failures.size(), 1u); // "Пропустить все" answers the third
    EXPECT_EQ(ui.failures[0].error, ENOENT);
}

} // namespace
