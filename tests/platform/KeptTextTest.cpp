// The old text that a save in place keeps while it writes: never taken for a leftover, found again
// after the save broke off, put back on request, and gone once a save completes.

#include "platform/KeptText.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/FileOperationEngine.h"
#include "platform/FileWriter.h"
#include "platform/HiddenTemporary.h"
#include "tests/support/BrokenSave.h"
#include "tests/support/Folders.h"

using namespace oribel;

namespace {

// A playlist of `rows` rows, each naming its number.
std::string Playlist(int rows, const std::string& tag)
{
    std::string text = "#EXTM3U\r\n";
    for (int i = 0; i < rows; ++i)
        text += "#EXTINF:1," + tag + std::to_string(i) + "\r\n/music/" + tag + std::to_string(i) +
                ".mp3\r\n";
    return text;
}

std::vector<std::string> KeptIn(const std::string& folder)
{
    std::vector<std::string> kept;
    for (const auto& [name, bytes] : test::FolderListing(folder))
        if (name.ends_with(kKeptTextSuffix))
            kept.push_back(name);
    return kept;
}

class KeptTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        const std::string root = QFile::encodeName(temp.path()).toStdString();
        folder = root + "/lists";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        song = root + "/song.mp3";
        list = folder + "/list.m3u";
        second = folder + "/second.m3u";
        cache = root + "/cache";
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    // The playlist with `text`, and a second name for it, so that saves write it in place.
    void MakeLinkedPlaylist(const std::string& text)
    {
        ::unlink(list.c_str());
        ::unlink(second.c_str());
        ASSERT_TRUE(test::WriteFileBytes(list, text));
        ASSERT_EQ(::link(list.c_str(), second.c_str()), 0);
    }

    QTemporaryDir temp;
    std::string folder;
    std::string list;
    std::string second;
    std::string cache;
    std::string song;
};

TEST_F(KeptTextTest, ABrokenOffSaveLeavesTheOldTextWhichNoCleanUpTakesAndWhichGoesBackWhole)
{
    const std::string old = Playlist(200, "old");
    const struct {
        const char* name;
        std::string text;
        size_t cutAt;
    } cases[] = {
        {"a longer text, broken off past the old length", Playlist(400, "new"), old.size() + 10},
        {"a longer text, broken off early", Playlist(400, "new"), 100},
        {"a shorter text, broken off just before its end", Playlist(20, "new"),
         Playlist(20, "new").size() - 1},
    };
    bool waited = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeLinkedPlaylist(old);
        ASSERT_TRUE(test::BreakOffSaveInPlace(list, c.text, c.cutAt));

        const std::string torn = test::ReadFileBytes(list);
        EXPECT_NE(torn, old);
        EXPECT_NE(torn, c.text);
        const std::vector<std::string> kept = KeptIn(folder);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].starts_with(".list.m3u.")) << kept[0];
        EXPECT_FALSE(IsHiddenTemporaryName(kept[0]));
        EXPECT_EQ(test::ReadFileBytes(folder + "/" + kept[0]), old);

        // What cleans up after a kill, as a copy into the folder or a save of another playlist
        // there runs it, takes leftovers only once they are a little old.
        if (!waited) {
            std::this_thread::sleep_for(std::chrono::seconds(kAbandonedAfterSeconds) +
                                        std::chrono::milliseconds(200));
            waited = true;
        }
        EXPECT_EQ(RemoveAbandonedTemporaries(folder), 0);
        ASSERT_TRUE(test::WriteFileBytes(song, "song"));
        class Quiet : public FileOperationUi {
            bool ConfirmDelete(size_t) override { return true; }
            FailureAnswer OnFailure(const FileFailure&) override { return FailureAnswer::Cancel; }
            void Progress(size_t, size_t, const std::string&, int64_t, int64_t) override {}
            bool IsCancelled() const override { return false; }
        } ui;
        EXPECT_TRUE(RunFileOperation(FileOperationKind::Copy, {song}, folder, ui));
        EXPECT_EQ(SystemFileWriter()
                      .WriteFile(folder + "/other.m3u",
                                 [](const ByteSink& sink) { return sink("#EXTM3U\r\n"); })
                      .kind,
                  FileWriter::Outcome::Kind::Written);
        ASSERT_EQ(KeptIn(folder), kept);

        const std::optional<KeptText> found = FindKeptText(list);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->path, folder + "/" + kept[0]);
        EXPECT_EQ(found->size, static_cast<int64_t>(old.size()));

        const FileWriter::Outcome back = PutKeptTextBack(SystemFileWriter(), list, found->path);
        EXPECT_EQ(back.kind, FileWriter::Outcome::Kind::Written);
        EXPECT_EQ(test::ReadFileBytes(list), old);
        EXPECT_EQ(test::ReadFileBytes(second), old) << "the second name lost the text";
        EXPECT_TRUE(KeptIn(folder).empty());
        EXPECT_FALSE(FindKeptText(list).has_value());
        ::unlink((folder + "/song.mp3").c_str());
        ::unlink((folder + "/other.m3u").c_str());
    }
}

TEST_F(KeptTextTest, OnlyTheTextOfASaveThatDidNotCompleteIsFound)
{
    const std::string old = Playlist(5, "old");
    MakeLinkedPlaylist(old);
    // A save that completes leaves no kept text, beside the playlist or in the cache.
    ASSERT_EQ(SystemFileWriter()
                  .WriteFile(list, [](const ByteSink& sink) { return sink(Playlist(6, "new")); })
                  .kind,
              FileWriter::Outcome::Kind::Written);
    EXPECT_EQ(test::ReadFileBytes(second), Playlist(6, "new"));
    EXPECT_TRUE(KeptIn(folder).empty());
    EXPECT_TRUE(test::FolderListing(cache).empty() ||
                test::FolderListing(cache + "/oribel").empty());
    EXPECT_FALSE(FindKeptText(list).has_value());

    struct stat playlist {};
    ASSERT_EQ(::stat(list.c_str(), &playlist), 0);
    std::mt19937_64 random(7);
    const auto make = [&](ino_t inode, const std::string& text, time_t modified) {
        const std::string name = NewKeptTextName(list, inode, true, {}, random);
        EXPECT_TRUE(test::WriteFileBytes(name, text));
        const struct timespec times[2] = {{modified, 0}, {modified, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        return name;
    };
    const time_t now = ::time(nullptr);
    // Of another file that had the playlist's name: a completed save replaced it since.
    const std::string stale = make(playlist.st_ino + 1, "stale", now - 50);
    // Two broken-off saves, the second while putting the first one's text back: the older text
    // is the one from before them.
    const std::string first = make(playlist.st_ino, "first", now - 20);
    const std::string later = make(playlist.st_ino, "later", now - 10);
    // One that a save running now holds.
    const std::string held = make(playlist.st_ino, "held", now - 30);
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    HoldHiddenTemporary(holder);

    const std::optional<KeptText> found = FindKeptText(list);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, first);
    EXPECT_EQ(found->modified, static_cast<int64_t>(now - 20));
    EXPECT_EQ(::access(stale.c_str(), F_OK), -1) << "a kept text of a replaced file stayed";
    EXPECT_EQ(::access(held.c_str(), F_OK), 0);
    EXPECT_EQ(::access(later.c_str(), F_OK), 0);
    // Through a symbolic link to the playlist the same text is found.
    ASSERT_EQ(::symlink(list.c_str(), (folder + "/link.m3u").c_str()), 0);
    const std::optional<KeptText> viaLink = FindKeptText(folder + "/link.m3u");
    ASSERT_TRUE(viaLink.has_value());
    EXPECT_EQ(viaLink->path, first);
    ::close(holder);
}

} // namespace
