// The file operations while the disk or another program changes files under them: the other
// program's action is made at the moment it matters (between chunks of a copy, right before the
// checks that come before a move removes its source). Whatever happens, nothing is lost, nothing
// torn stays under a song's name, and every failure is reported with what changed.

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <thread>
#include <random>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "core/M3uWriter.h"
#include "platform/FileOperationEngine.h"
#include "platform/FileProbe.h"
#include "platform/FileWriter.h"
#include "platform/HiddenTemporary.h"
#include "tests/support/FaultyWriter.h"
#include "tests/support/Folders.h"
#include "tests/support/SourceAndTarget.h"

extern char** environ;

namespace oribel {
namespace {

using Files = std::map<std::string, std::string>;

std::string Pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    unsigned x = seed * 2654435761u + 3;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return data;
}

bool IsLink(const std::string& path, std::string* text = nullptr)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    if (text != nullptr) {
        char buffer[4096];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        text->assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }
    return true;
}

// Answers every question with the next answer given (Skip when none is left) and keeps them.
class RecordingUi : public FileOperationUi {
public:
    bool ConfirmDelete(size_t) override { return true; }
    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        failures.push_back(failure);
        if (answers.empty())
            return FailureAnswer::Skip;
        const FailureAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Progress(size_t, size_t, const std::string&, int64_t, int64_t) override {}
    bool IsCancelled() const override { return false; }

    std::deque<FailureAnswer> answers;
    std::vector<FileFailure> failures;
};

// The real calls, with a second program acting at chosen moments and the faults a case asks for.
class RacingCalls : public FileSystemCalls {
public:
    std::string sourceFolder; // renames out of it fail with EXDEV when `crossDevice`
    bool crossDevice = false;
    bool unnamed = true;                   // false: the target makes no unnamed files
    mutable std::function<void()> midCopy; // once, after the first chunk of a copy is written
    std::string checkedPath;               // `beforeCheck` runs once before the first lstat of it
    mutable std::function<void()> beforeCheck;
    std::string unlinkFailPath; // unlink of this path (or of any hidden file: ".") fails
    int unlinkError = EROFS;
    int writeError = 0;            // copies fail with this after their first chunk
    bool refuseAttributes = false; // the target takes no extended attributes
    std::string targetFolder;
    bool madeUpTargetNumbers = false; // lookups in the target make up inode numbers
    // As FUSE file systems such as an exFAT stick report it: the change time is the modification
    // time, so putting the old modification time back leaves no trace.
    bool changeTimeMirrorsModification = false;
    // As a FAT or exFAT stick: no rename that refuses to replace, no links.
    bool stick = false;
    // Names created visibly in the target (not hidden ones), in order, with what they held then.
    mutable std::vector<std::string> visibleCreations;

    int OpenUnnamed(const std::string& folder, mode_t mode) const override
    {
        if (!unnamed) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileSystemCalls::OpenUnnamed(folder, mode);
    }
    ssize_t CopyFileRange(int in, int out, size_t length) const override
    {
        return AfterChunk(FileSystemCalls::CopyFileRange(in, out, length));
    }
    ssize_t Write(int fd, const void* buffer, size_t length) const override
    {
        return AfterChunk(FileSystemCalls::Write(fd, buffer, length));
    }
    int RenameNoReplace(const std::string& from, const std::string& to) const override
    {
        if (stick) {
            errno = EINVAL;
            return -1;
        }
        if (crossDevice && from.starts_with(sourceFolder + "/") &&
            !to.starts_with(sourceFolder + "/")) {
            errno = EXDEV;
            return -1;
        }
        return FileSystemCalls::RenameNoReplace(from, to);
    }
    int Unlink(const std::string& path) const override
    {
        const bool hidden = path.find("/.oribel-") != std::string::npos;
        if (path == unlinkFailPath || (unlinkFailPath == "." && hidden)) {
            errno = unlinkError;
            return -1;
        }
        return FileSystemCalls::Unlink(path);
    }
    int Lstat(const std::string& path, struct stat* st) const override
    {
        if (beforeCheck && path == checkedPath) {
            const std::function<void()> action = std::move(beforeCheck);
            beforeCheck = nullptr;
            action();
        }
        const int result = FileSystemCalls::Lstat(path, st);
        if (result == 0 && changeTimeMirrorsModification)
            st->st_ctim = st->st_mtim;
        // As many FUSE file systems do: every lookup of a name in the target gives a new number.
        if (result == 0 && madeUpTargetNumbers && path.starts_with(targetFolder + "/"))
            st->st_ino += static_cast<ino_t>(++m_lookups) * 1000003;
        return result;
    }
    bool MayMakeUpInodeNumbers(int) const override { return madeUpTargetNumbers; }
    int Fstat(int fd, struct stat* st) const override
    {
        const int result = FileSystemCalls::Fstat(fd, st);
        if (result == 0 && changeTimeMirrorsModification)
            st->st_ctim = st->st_mtim;
        return result;
    }
    int Open(const std::string& path, int flags, mode_t mode) const override
    {
        if ((flags & O_CREAT) != 0 && !targetFolder.empty() &&
            path.starts_with(targetFolder + "/") && path.find("/.oribel-") == std::string::npos)
            visibleCreations.push_back(path);
        return FileSystemCalls::Open(path, flags, mode);
    }
    int Link(const std::string& from, const std::string& to) const override
    {
        if (stick) {
            errno = EPERM;
            return -1;
        }
        return FileSystemCalls::Link(from, to);
    }
    int SetXattr(int fd, const char* name, const void* value, size_t size) const override
    {
        if (refuseAttributes) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileSystemCalls::SetXattr(fd, name, value, size);
    }

private:
    mutable unsigned m_lookups = 0;

    ssize_t AfterChunk(ssize_t n) const
    {
        if (n > 0 && midCopy) {
            const std::function<void()> action = std::move(midCopy);
            midCopy = nullptr;
            action();
        }
        if (n > 0 && writeError != 0) {
            errno = writeError;
            return -1;
        }
        return n;
    }
};

class FileRaceTest : public test::SourceAndTargetFolders {
protected:
    void Clear()
    {
        for (const std::string& folder : {src, dst})
            for (const auto& [name, bytes] : test::FolderListing(folder))
                ::unlink((folder + "/" + name).c_str());
    }

    // A source whose modification time lies in the past, so that any write shows in it even
    // within the clock's resolution.
    void MakeSource(const std::string& name, const std::string& data)
    {
        ASSERT_TRUE(test::WriteFileBytes(Src(name), data));
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Src(name).c_str(), times, 0), 0);
    }
};

// ---- A path with a NUL byte ------------------------------------------------------------------

TEST_F(FileRaceTest, APathWithANulByteIsAMissingFileAndTheShorterNameIsNeverTouched)
{
    const std::string shorter = Src("a.mp3");
    const std::string withNul = shorter + std::string(1, '\0') + ".part";
    const std::string missing = Src("missing.mp3");

    EXPECT_EQ(SystemFileProbe().FileSize(withNul), -1);
    EXPECT_EQ(SystemFileProbe().FileExists(withNul), Existence::Missing);

    const struct {
        const char* name;
        FileOperationKind kind;
        bool crossDevice;
    } cases[] = {
        {"copy", FileOperationKind::Copy, false},
        {"move", FileOperationKind::Move, false},
        {"move across file systems", FileOperationKind::Move, true},
        {"delete", FileOperationKind::Delete, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ASSERT_TRUE(test::WriteFileBytes(shorter, "the unmarked row's song"));
        EXPECT_EQ(SystemFileProbe().FileSize(shorter), 23);
        RacingCalls calls;
        calls.sourceFolder = src;
        calls.crossDevice = c.crossDevice;
        RecordingUi ui;

        EXPECT_FALSE(RunFileOperation(c.kind, {withNul, missing}, dst, ui, calls));

        // The same question as for a file that is not there, for both.
        ASSERT_EQ(ui.failures.size(), 2u);
        EXPECT_EQ(ui.failures[0].source, withNul);
        EXPECT_EQ(ui.failures[0].error, ENOENT);
        EXPECT_EQ(ui.failures[0].error, ui.failures[1].error);
        EXPECT_EQ(ui.failures[0].reason, ui.failures[1].reason);
        EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", "the unmarked row's song"}}));
        EXPECT_TRUE(test::FolderListing(dst).empty());
    }

    // Saving writes the path as it was read, NUL and all.
    std::vector<PlaylistEntry> entries(1);
    entries[0].Path = withNul;
    entries[0].Title = "t";
    entries[0].Seconds = 5;
    const std::string list = root + "/list.m3u";
    ASSERT_EQ(
        SystemFileWriter()
            .WriteFile(list, [&](const ByteSink& sink) { return WritePlaylist(entries, sink); })
            .kind,
        FileWriter::Outcome::Kind::Written);
    EXPECT_NE(test::ReadFileBytes(list).find(withNul + "\r\n"), std::string::npos);
}

// ---- An address kept as a playlist wrote it ----------------------------------------------------

// Makes `folder` the working folder for its lifetime.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder)
    {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) != nullptr)
            m_before = buffer;
        m_changed = ::chdir(folder.c_str()) == 0;
    }
    ~WorkingFolder()
    {
        if (!m_before.empty())
            (void)::chdir(m_before.c_str());
    }
    bool Changed() const { return m_changed; }

private:
    std::string m_before;
    bool m_changed = false;
};

TEST_F(FileRaceTest, AnAddressIsAMissingFileAndTheRelativePathItSpellsIsNeverTouched)
{
    // Taken as paths relative to the working folder, these addresses would name the files below.
    const std::string addresses[] = {"http://radio/stream", "file://otherhost/song.mp3",
                                     "file:///m/AC%2FDC.mp3"};
    ASSERT_EQ(::mkdir(Src("http:").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Src("http:/radio").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Src("file:").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Src("file:/otherhost").c_str(), 0755), 0);
    const std::string lookalikes[] = {Src("http:/radio/stream"), Src("file:/otherhost/song.mp3")};
    WorkingFolder working(src);
    ASSERT_TRUE(working.Changed());

    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        for (const std::string& file : lookalikes)
            ASSERT_TRUE(test::WriteFileBytes(file, "not the address's song"));
        EXPECT_EQ(SystemFileProbe().FileSize(address), -1);
        EXPECT_EQ(SystemFileProbe().FileExists(address), Existence::Missing);
        for (const FileOperationKind kind :
             {FileOperationKind::Copy, FileOperationKind::Move, FileOperationKind::Delete}) {
            RecordingUi ui;
            EXPECT_FALSE(RunFileOperation(kind, {address}, dst, ui, SystemFileSystemCalls()));
            // The question of a file that is not there, naming the address as written.
            ASSERT_EQ(ui.failures.size(), 1u);
            EXPECT_EQ(ui.failures[0].source, address);
            EXPECT_EQ(ui.failures[0].error, ENOENT);
            for (const std::string& file : lookalikes)
                EXPECT_EQ(test::ReadFileBytes(file), "not the address's song");
            EXPECT_TRUE(test::FolderListing(dst).empty());
        }
    }
}

// ---- Another program during a move across file systems ---------------------------------------

TEST_F(FileRaceTest, AMoveAcrossFileSystemsRemovesTheSourceOnlyWhenSure)
{
    // Two chunks, so that the other program acts while the copy is half made.
    const std::string song = Pattern(kCopyChunkBytes + 4321, 1);
    const std::string newer = Pattern(song.size(), 2);
    const std::string other = "another song";

    enum class Expect {
        Moved,      // the copy in the target, the source gone
        SourceKept, // nothing in the target, the source as it is now
        BothKept,   // a complete copy of the song in the target, and the source name kept
        CopyReplaced, // another file under the copy's name, the source kept as it was
    };
    struct Case {
        const char* name;
        bool unnamed;
        std::function<void(RacingCalls&)> arm;
        Expect expect;
        std::string sourceAfter; // what the source name holds afterwards, when kept
        const char* reason;      // the start of the failure's reason; null: no failure
    };
    auto deleteTarget = [this] {
        for (const auto& [name, bytes] : test::FolderListing(dst))
            ::unlink(Dst(name).c_str());
    };
    auto replaceSource = [this, newer] {
        // As a tagger saves: a new file renamed over the name.
        ASSERT_TRUE(test::WriteFileBytes(Src(".a.mp3.new"), newer));
        ASSERT_EQ(::rename(Src(".a.mp3.new").c_str(), Src("a.mp3").c_str()), 0);
    };
    auto renameOther = [this, other] {
        // The user renames: the song's name now names another song.
        ASSERT_TRUE(test::WriteFileBytes(Src("b.mp3"), other));
        ASSERT_EQ(::unlink(Src("a.mp3").c_str()), 0);
        ASSERT_EQ(::rename(Src("b.mp3").c_str(), Src("a.mp3").c_str()), 0);
    };
    auto rewriteInPlace = [this] {
        // Rewritten at the same size, in place.
        const int fd = ::open(Src("a.mp3").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "REWRITTEN", 9, 0), 9);
        ::close(fd);
    };
    std::string rewritten = song;
    rewritten.replace(0, 9, "REWRITTEN");
    std::string lookalike = song;
    lookalike.replace(lookalike.size() - 9, 9, "LOOKALIKE");
    auto replaceCopy = [this, lookalike] {
        // Another file of the same size and modification time takes the copy's name.
        struct stat copy {};
        ASSERT_EQ(::stat(Dst("a.mp3").c_str(), &copy), 0);
        ASSERT_TRUE(test::WriteFileBytes(Dst(".other"), lookalike));
        const struct timespec times[2] = {copy.st_atim, copy.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, Dst(".other").c_str(), times, 0), 0);
        ASSERT_EQ(::rename(Dst(".other").c_str(), Dst("a.mp3").c_str()), 0);
    };

    std::vector<Case> cases;
    for (const bool unnamed : {true, false}) {
        cases.push_back({"nothing happens", unnamed, {}, Expect::Moved, {}, nullptr});
        cases.push_back({"the half-made copy is deleted", unnamed,
                         [&](RacingCalls& c) { c.midCopy = deleteTarget; },
                         // An unnamed copy cannot be deleted by name: the move goes through.
                         unnamed ? Expect::Moved : Expect::SourceKept, song,
                         unnamed ? nullptr : "Не удалось записать в папку назначения"});
        cases.push_back({"the copy is deleted once named", unnamed,
                         [&](RacingCalls& c) {
                             c.checkedPath = Dst("a.mp3");
                             c.beforeCheck = deleteTarget;
                         },
                         Expect::SourceKept, song,
                         "Копия в папке назначения удалена или заменена другим файлом: «"});
        cases.push_back({"the copy is replaced by a look-alike once named", unnamed,
                         [&](RacingCalls& c) {
                             c.checkedPath = Dst("a.mp3");
                             c.beforeCheck = replaceCopy;
                         },
                         Expect::CopyReplaced, song,
                         "Копия в папке назначения удалена или заменена другим файлом: «"});
        cases.push_back({"a new version is renamed over the source during the copy", unnamed,
                         [&](RacingCalls& c) { c.midCopy = replaceSource; }, Expect::BothKept,
                         newer, "Под исходным именем теперь другой файл; оба файла оставлены"});
        cases.push_back({"a new version is renamed over the source before the check", unnamed,
                         [&](RacingCalls& c) {
                             c.checkedPath = Dst("a.mp3");
                             c.beforeCheck = replaceSource;
                         },
                         Expect::BothKept, newer,
                         "Под исходным именем теперь другой файл; оба файла оставлены"});
        cases.push_back({"the source name now names another song", unnamed,
                         [&](RacingCalls& c) { c.midCopy = renameOther; }, Expect::BothKept, other,
                         "Под исходным именем теперь другой файл; оба файла оставлены"});
        cases.push_back({"the source is rewritten in place during the copy", unnamed,
                         [&](RacingCalls& c) { c.midCopy = rewriteInPlace; }, Expect::SourceKept,
                         rewritten,
                         "Исходный файл изменился во время копирования, копия не сохранена"});
        cases.push_back({"the source's permissions change before the check", unnamed,
                         [&](RacingCalls& c) {
                             c.checkedPath = Dst("a.mp3");
                             c.beforeCheck = [this] {
                                 // Past the coarse clock that change times are taken from.
                                 ::usleep(20000);
                                 ::chmod(Src("a.mp3").c_str(), 0600);
                             };
                         },
                         Expect::BothKept, song,
                         "Исходный файл изменился во время перемещения (время изменения "
                         "атрибутов); оба файла оставлены, копия: «"});
    }

    // Every case also where the target makes up inode numbers: the move still works, and every
    // change is still caught.
    for (const bool madeUp : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << (c.unnamed ? ", unnamed copy" : ", hidden temporary copy")
                     << (madeUp ? ", target making up inode numbers" : ""));
        Clear();
        MakeSource("a.mp3", song);
        RacingCalls calls;
        calls.sourceFolder = src;
        calls.crossDevice = true;
        calls.unnamed = c.unnamed;
        calls.targetFolder = dst;
        calls.madeUpTargetNumbers = madeUp;
        if (c.arm)
            c.arm(calls);
        RecordingUi ui;

        const bool result =
            RunFileOperation(FileOperationKind::Move, {Src("a.mp3")}, dst, ui, calls);

        EXPECT_EQ(result, c.reason == nullptr);
        if (c.reason != nullptr) {
            ASSERT_EQ(ui.failures.size(), 1u);
            EXPECT_TRUE(ui.failures[0].reason.starts_with(c.reason)) << ui.failures[0].reason;
        } else {
            EXPECT_TRUE(ui.failures.empty()) << ui.failures[0].reason;
        }
        const Files target = test::FolderListing(dst);
        switch (c.expect) {
        case Expect::Moved:
            EXPECT_EQ(target, (Files{{"a.mp3", song}}));
            EXPECT_TRUE(test::FolderListing(src).empty());
            break;
        case Expect::SourceKept:
            EXPECT_TRUE(target.empty()) << target.size() << " files in the target";
            EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", c.sourceAfter}}));
            break;
        case Expect::CopyReplaced:
            EXPECT_EQ(target, (Files{{"a.mp3", lookalike}}));
            EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", c.sourceAfter}}));
            break;
        case Expect::BothKept:
            EXPECT_EQ(target, (Files{{"a.mp3", song}}));
            EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", c.sourceAfter}}));
            EXPECT_NE(ui.failures[0].reason.find("«" + Dst("a.mp3") + "»"), std::string::npos)
                << "the copy is named";
            break;
        }
    }
}

// A tagger saving a song in place: the same size, and the old modification time put back.
void RewriteKeepingTime(const std::string& path, const std::string& bytes)
{
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FileRaceTest, ATaggerSavingInPlaceAndPuttingTheTimeBackIsCaught)
{
    const std::string song = Pattern(kCopyChunkBytes + 4321, 7);
    std::string tagged = song;
    tagged.replace(0, 10, "ID3-TAGGED");
    enum class When { DuringTheCopy, BeforeTheSourceGoes };
    struct Case {
        FileOperationKind kind;
        When when;
    };
    const Case cases[] = {
        {FileOperationKind::Copy, When::DuringTheCopy},
        {FileOperationKind::Move, When::DuringTheCopy},
        {FileOperationKind::Move, When::BeforeTheSourceGoes},
    };
    for (const bool mirrors : {false, true}) {
        for (const bool unnamed : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message()
                             << (c.kind == FileOperationKind::Copy ? "copy" : "move")
                             << (c.when == When::DuringTheCopy ? ", during the copy"
                                                               : ", before the source goes")
                             << (mirrors ? ", change time mirrors modification time" : "")
                             << (unnamed ? "" : ", hidden temporary copy"));
                Clear();
                MakeSource("a.mp3", song);
                RacingCalls calls;
                calls.sourceFolder = src;
                calls.targetFolder = dst;
                calls.crossDevice = true;
                calls.unnamed = unnamed;
                calls.changeTimeMirrorsModification = mirrors;
                auto tag = [this, tagged] { RewriteKeepingTime(Src("a.mp3"), tagged); };
                if (c.when == When::DuringTheCopy) {
                    calls.midCopy = tag;
                } else {
                    calls.checkedPath = Dst("a.mp3");
                    calls.beforeCheck = tag;
                }
                RecordingUi ui;

                EXPECT_FALSE(RunFileOperation(c.kind, {Src("a.mp3")}, dst, ui, calls));

                ASSERT_EQ(ui.failures.size(), 1u);
                // The tagged version stays where it was, whatever happened.
                EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", tagged}}));
                if (c.when == When::DuringTheCopy) {
                    // The torn copy never gets the song's name.
                    EXPECT_EQ(ui.failures[0].reason,
                              "Исходный файл изменился во время копирования, копия не сохранена");
                    EXPECT_TRUE(test::FolderListing(dst).empty());
                } else {
                    // Both stay: the copy of the old version, and the new version in its place.
                    EXPECT_TRUE(ui.failures[0].reason.starts_with(
                        "Исходный файл изменился во время перемещения ("))
                        << ui.failures[0].reason;
                    EXPECT_NE(ui.failures[0].reason.find("оба файла оставлены"), std::string::npos);
                    EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", song}}));
                }
            }
        }
    }
}

TEST_F(FileRaceTest, RenamesOverTheSourceDuringMovesLoseNothing)
{
    // A second program keeps saving a new version of the song the way editors do (written
    // beside it, renamed over it) at random moments while moves across file systems run, for a
    // bounded time. No version may ever be lost: the one moved is in the target, the one renamed
    // over the source is in the source folder (or, where it came first, moved itself).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::mt19937 random(12345);
    int trials = 0;
    int lost = 0;
    int moved = 0;
    const std::string old = Pattern(256 * 1024, 11);
    const std::string fresh = Pattern(256 * 1024, 12);
    while (std::chrono::steady_clock::now() < until) {
        ++trials;
        Clear();
        ASSERT_TRUE(test::WriteFileBytes(Src("a.mp3"), old));
        ASSERT_TRUE(test::WriteFileBytes(Src(".a.new"), fresh));
        const int delayUs = static_cast<int>(random() % 1500);
        std::thread other([this, delayUs] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::rename(Src(".a.new").c_str(), Src("a.mp3").c_str());
        });
        RacingCalls calls;
        calls.sourceFolder = src;
        calls.targetFolder = dst;
        calls.crossDevice = true;
        RecordingUi ui;
        const bool result = RunFileOperation(FileOperationKind::Move, {Src("a.mp3")}, dst, ui, calls);
        other.join();
        moved += result ? 1 : 0;
        int olds = 0;
        int freshes = 0;
        bool movedFresh = false; // the new version came first and was moved itself
        for (const std::string& folder : {src, dst}) {
            for (const auto& [name, bytes] : test::FolderListing(folder)) {
                olds += bytes == old ? 1 : 0;
                freshes += bytes == fresh ? 1 : 0;
                movedFresh = movedFresh || (folder == dst && bytes == fresh);
            }
        }
        // The old version goes only where the other program replaced it before the move read it.
        if ((olds == 0 && !movedFresh) || freshes == 0) {
            ++lost;
            ADD_FAILURE() << "trial " << trials << ": " << (olds == 0 ? "the moved version" : "")
                          << (freshes == 0 ? "the new version" : "") << " lost ("
                          << (result ? "reported as moved" : "reported as failed") << ")";
        }
    }
    std::fprintf(stderr, "rename race: %d trials, %d moved, %d losses\n", trials, moved, lost);
    EXPECT_EQ(lost, 0);
    EXPECT_GT(trials, 20);
}

TEST_F(FileRaceTest, OnAStickNothingEmptyOrPartialEverStandsUnderTheSongsName)
{
    // No unnamed files, no exclusive renames, no links, as on a FAT or exFAT stick. Every name
    // is taken only by the finished copy; a name taken already (also one that differs only in
    // case, which such a stick answers as taken) gets the next number.
    const std::string song = Pattern(kCopyChunkBytes + 10, 9);
    ASSERT_TRUE(test::WriteFileBytes(Src("a.mp3"), song));
    ASSERT_TRUE(test::WriteFileBytes(Src("b.mp3"), "b"));
    ASSERT_TRUE(test::WriteFileBytes(Dst("b.mp3"), "kept"));
    RacingCalls calls;
    calls.sourceFolder = src;
    calls.targetFolder = dst;
    calls.unnamed = false;
    calls.stick = true;
    std::vector<std::string> seenMidCopy;
    calls.midCopy = [&] {
        for (const auto& [name, bytes] : test::FolderListing(dst))
            seenMidCopy.push_back(name);
    };
    RecordingUi ui;

    EXPECT_TRUE(RunFileOperation(FileOperationKind::Copy, {Src("a.mp3"), Src("b.mp3")}, dst, ui,
                                 calls));

    EXPECT_TRUE(calls.visibleCreations.empty()) << calls.visibleCreations[0];
    for (const std::string& name : seenMidCopy)
        EXPECT_TRUE(name == "b.mp3" || name.starts_with(".oribel-")) << name;
    EXPECT_EQ(test::FolderListing(dst),
              (Files{{"a.mp3", song}, {"b.mp3", "kept"}, {"b (2).mp3", "b"}}));
}

TEST_F(FileRaceTest, ACopyOfASourceWrittenMeanwhileIsDropped)
{
    const std::string song = Pattern(kCopyChunkBytes + 99, 3);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed copy" : "hidden temporary copy");
        Clear();
        MakeSource("a.mp3", song);
        RacingCalls calls;
        calls.unnamed = unnamed;
        calls.midCopy = [this] {
            const int fd = ::open(Src("a.mp3").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_EQ(::write(fd, "more", 4), 4);
            ::close(fd);
        };
        RecordingUi ui;
        ui.answers = {FailureAnswer::Retry};

        // Asked, retried, and then copied whole as the file now is.
        EXPECT_TRUE(RunFileOperation(FileOperationKind::Copy, {Src("a.mp3")}, dst, ui, calls));

        ASSERT_EQ(ui.failures.size(), 1u);
        EXPECT_EQ(ui.failures[0].reason,
                  "Исходный файл изменился во время копирования, копия не сохранена");
        EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", song + "more"}}));
    }
}

// ---- Cleaning up --------------------------------------------------------------------------------

TEST_F(FileRaceTest, APartialFileThatCannotBeRemovedIsNamed)
{
    const std::string song = Pattern(kCopyChunkBytes + 5, 4);

    // A copy breaks off and its hidden temporary file cannot be removed (the disk went
    // read-only): the message names the file left behind.
    MakeSource("a.mp3", song);
    RacingCalls calls;
    calls.unnamed = false;
    calls.writeError = EIO;
    calls.unlinkFailPath = ".";
    RecordingUi ui;
    EXPECT_FALSE(RunFileOperation(FileOperationKind::Copy, {Src("a.mp3")}, dst, ui, calls));
    ASSERT_EQ(ui.failures.size(), 1u);
    const Files target = test::FolderListing(dst);
    ASSERT_EQ(target.size(), 1u);
    const std::string leftover = Dst(target.begin()->first);
    EXPECT_TRUE(target.begin()->first.starts_with(".oribel-"));
    EXPECT_EQ(ui.failures[0].reason, "Ошибка при копировании: Ошибка ввода-вывода; не удалось "
                                     "удалить «" +
                                         leftover +
                                         "»: Файловая система доступна только для чтения");

    // An unnamed copy leaves nothing to remove.
    Clear();
    MakeSource("a.mp3", song);
    calls.unnamed = true;
    ui = RecordingUi();
    EXPECT_FALSE(RunFileOperation(FileOperationKind::Copy, {Src("a.mp3")}, dst, ui, calls));
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].reason, "Ошибка при копировании: Ошибка ввода-вывода");
    EXPECT_TRUE(test::FolderListing(dst).empty());

    // A move across file systems whose source cannot be removed, nor then its copy: both named.
    Clear();
    MakeSource("a.mp3", song);
    struct BothFail : RacingCalls {
        int Unlink(const std::string&) const override
        {
            errno = EACCES;
            return -1;
        }
    } both;
    both.sourceFolder = src;
    both.crossDevice = true;
    ui = RecordingUi();
    EXPECT_FALSE(RunFileOperation(FileOperationKind::Move, {Src("a.mp3")}, dst, ui, both));
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].reason,
              "Не удалось удалить исходный файл после копирования: Отказано в доступе; не удалось "
              "удалить «" +
                  Dst("a.mp3") + "»: Отказано в доступе");
    EXPECT_EQ(test::FolderListing(src), (Files{{"a.mp3", song}}));
    EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", song}}));
}

// ---- Extended attributes
// -------------------------------------------------------------------------

// An access ACL in the form the kernel keeps it: owner rw, user 4242 r, group r, mask r, other r.
std::string AccessAcl()
{
    std::string acl;
    auto u32 = [&acl](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            acl.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        acl.push_back(static_cast<char>(tag & 0xff));
        acl.push_back(static_cast<char>(tag >> 8));
        acl.push_back(static_cast<char>(perm & 0xff));
        acl.push_back(static_cast<char>(perm >> 8));
        u32(id);
    };
    u32(2);                      // version
    entry(0x01, 6, 0xffffffffu); // owner
    entry(0x02, 4, 4242);        // a named user
    entry(0x04, 4, 0xffffffffu); // owning group
    entry(0x10, 4, 0xffffffffu); // mask
    entry(0x20, 4, 0xffffffffu); // other
    return acl;
}

TEST_F(FileRaceTest, AMoveAcrossFileSystemsKeepsExtendedAttributesWhereTheTargetTakesThem)
{
    const char* const user = "user.oribel.rating";
    const char* const acl = "system.posix_acl_access";
    const std::string aclBytes = AccessAcl();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the target refuses them" : "the target takes them");
        Clear();
        MakeSource("a.mp3", "song");
        if (::setxattr(Src("a.mp3").c_str(), user, "5", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder takes no user attributes: "
                         << std::strerror(errno);
        const bool hasAcl =
            ::setxattr(Src("a.mp3").c_str(), acl, aclBytes.data(), aclBytes.size(), 0) == 0;
        RacingCalls calls;
        calls.sourceFolder = src;
        calls.crossDevice = true;
        calls.refuseAttributes = refused;
        RecordingUi ui;

        EXPECT_TRUE(RunFileOperation(FileOperationKind::Move, {Src("a.mp3")}, dst, ui, calls));

        EXPECT_TRUE(ui.failures.empty());
        EXPECT_EQ(test::FolderListing(dst), (Files{{"a.mp3", "song"}}));
        EXPECT_TRUE(test::FolderListing(src).empty());
        char value[256];
        const ssize_t n = ::getxattr(Dst("a.mp3").c_str(), user, value, sizeof value);
        if (refused) {
            EXPECT_LT(n, 0);
        } else {
            EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), "5");
        }
        if (hasAcl && !refused) {
            const ssize_t m = ::getxattr(Dst("a.mp3").c_str(), acl, value, sizeof value);
            EXPECT_EQ(std::string(value, m > 0 ? static_cast<size_t>(m) : 0), aclBytes);
        }
    }
}

// ---- Symbolic links
// -------------------------------------------------------------------------------

TEST_F(FileRaceTest, SymbolicLinksAreTreatedAsCpAndMvTreatThem)
{
    const struct {
        const char* name;
        FileOperationKind kind;
        bool crossDevice;
        bool linkInTarget; // a link with the same text; else a copy of the song
        bool linkKept;
    } cases[] = {
        {"copy follows the link", FileOperationKind::Copy, false, false, true},
        {"move renames the link", FileOperationKind::Move, false, true, false},
        {"move across file systems makes the link again", FileOperationKind::Move, true, true,
         false},
        {"delete removes the link only", FileOperationKind::Delete, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ASSERT_TRUE(test::WriteFileBytes(Src("song.mp3"), "the song"));
        ASSERT_EQ(::symlink("song.mp3", Src("link.mp3").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere.mp3", Src("dangling.mp3").c_str()), 0);
        RacingCalls calls;
        calls.sourceFolder = src;
        calls.crossDevice = c.crossDevice;
        RecordingUi ui;
        std::vector<std::string> sources = {Src("link.mp3")};
        if (c.kind != FileOperationKind::Copy)
            sources.push_back(Src("dangling.mp3")); // moved and deleted like any link

        EXPECT_TRUE(RunFileOperation(c.kind, sources, dst, ui, calls));

        EXPECT_TRUE(ui.failures.empty()) << ui.failures[0].reason;
        EXPECT_EQ(test::ReadFileBytes(Src("song.mp3")), "the song");
        EXPECT_EQ(IsLink(Src("link.mp3")), c.linkKept);
        std::string text;
        if (c.linkInTarget) {
            ASSERT_TRUE(IsLink(Dst("link.mp3"), &text));
            EXPECT_EQ(text, "song.mp3");
            ASSERT_TRUE(IsLink(Dst("dangling.mp3"), &text));
            EXPECT_EQ(text, "nowhere.mp3");
        } else if (c.kind == FileOperationKind::Copy) {
            EXPECT_FALSE(IsLink(Dst("link.mp3")));
            EXPECT_EQ(test::ReadFileBytes(Dst("link.mp3")), "the song");
        } else {
            EXPECT_TRUE(test::FolderListing(dst).empty());
        }
    }

    // Across file systems, a link changed between reading and removing it stays, beside the
    // new one.
    Clear();
    ASSERT_EQ(::symlink("song.mp3", Src("link.mp3").c_str()), 0);
    RecordingUi ui;
    // The first lstat is the engine's look at the source; the change comes after it.
    struct Changing : RacingCalls {
        std::string link;
        mutable int seen = 0;
        int Lstat(const std::string& path, struct stat* st) const override
        {
            if (path == link && ++seen == 2) {
                ::unlink(link.c_str());
                EXPECT_EQ(::symlink("other.mp3", link.c_str()), 0);
            }
            return RacingCalls::Lstat(path, st);
        }
    } changing;
    changing.sourceFolder = src;
    changing.crossDevice = true;
    changing.link = Src("link.mp3");
    EXPECT_FALSE(RunFileOperation(FileOperationKind::Move, {Src("link.mp3")}, dst, ui, changing));
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].reason, "Ссылка под исходным именем изменилась; оба файла оставлены, "
                                     "новая ссылка: «" +
                                         Dst("link.mp3") + "»");
    std::string text;
    EXPECT_TRUE(IsLink(Src("link.mp3"), &text));
    EXPECT_EQ(text, "other.mp3");
    EXPECT_TRUE(IsLink(Dst("link.mp3"), &text));
    EXPECT_EQ(text, "song.mp3");
}

// ---- Killed in the middle
// --------------------------------------------------------------------------

// Starts the copying child on `source` into `target`, waits until it has copied a first part,
// and kills it with SIGKILL.
void CopyAndKill(const std::string& source, const std::string& target, bool unnamed)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> args = {ORIBEL_COPY_CHILD, source, target};
    if (!unnamed)
        args.push_back("--named");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, ORIBEL_COPY_CHILD, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    struct pollfd p {
        pipeFds[0], POLLIN, 0
    };
    const int ready = ::poll(&p, 1, 30000);
    char signal = 0;
    const bool midCopy = ready == 1 && ::read(pipeFds[0], &signal, 1) == 1 && signal == 'c';
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_TRUE(midCopy) << "the child never got into the copy";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(FileRaceTest, AProgramKilledMidCopyLeavesNoFileUnderTheSongsName)
{
    // Three chunks; the child stops after the first one until it is killed.
    const std::string song = Pattern(kCopyChunkBytes * 2 + 1000, 5);
    ASSERT_TRUE(test::WriteFileBytes(Src("song.mp3"), song));
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed copy" : "hidden temporary copy");
        CopyAndKill(Src("song.mp3"), dst, unnamed);
        const Files target = test::FolderListing(dst);
        for (const auto& [name, bytes] : target)
            EXPECT_EQ(name[0], '.') << "a visible file after the kill: " << name;
        if (unnamed) {
            EXPECT_TRUE(target.empty()) << target.size() << " files in the target";
        }
        EXPECT_EQ(test::FolderListing(src), (Files{{"song.mp3", song}}));

        // A copy made afterwards takes the song's own name, and clears what the kill left once
        // it can no longer be a file just being made.
        ::sleep(kAbandonedAfterSeconds + 1);
        RecordingUi ui;
        EXPECT_TRUE(RunFileOperation(FileOperationKind::Copy, {Src("song.mp3")}, dst, ui));
        EXPECT_EQ(test::FolderListing(dst), (Files{{"song.mp3", song}}));
        for (const auto& [name, bytes] : test::FolderListing(dst))
            ::unlink(Dst(name).c_str());
    }
}

TEST_F(FileRaceTest, ASaveShowsNoFileUntilItReplacesTheOldOne)
{
    const std::string list = root + "/list.m3u";
    ASSERT_TRUE(test::WriteFileBytes(list, "#EXTM3U\r\nold.mp3\r\n"));
    std::vector<PlaylistEntry> entries(3000);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].Path = "/music/track" + std::to_string(i) + ".mp3";

    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden temporary name");
        test::FaultyWriter writer;
        writer.unnamed = unnamed;
        size_t listed = 0;
        const FileWriter::Outcome outcome = writer.WriteFile(list, [&](const ByteSink& sink) {
            const bool written = WritePlaylist(entries, sink);
            // Killed now, this is what would stay beside the old playlist.
            listed = test::FolderListing(root).size();
            return written;
        });
        EXPECT_EQ(outcome.kind, FileWriter::Outcome::Kind::Written);
        // src, dst and the playlist; the hidden file only where no unnamed file can be made.
        EXPECT_EQ(listed, unnamed ? 3u : 4u);
        EXPECT_EQ(test::FolderListing(root).size(), 3u);
        EXPECT_TRUE(test::ReadFileBytes(list).starts_with("#EXTM3U\r\n/music/track0.mp3\r\n"));
    }
}

} // namespace
} // namespace oribel
