/*
 * Tests how a playlist's folder is taken from its full name, and how a path written in the
 * playlist is completed against that folder, in Windows and Posix path styles. CheckCompletion
 * chains the two calls: PlaylistFolder first, then CompletePath with the folder it returned. That
 * lets each case be written with the playlist's full name instead of its folder.
 */
#include "core/PathCompletion.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace oribel {
namespace {

// Labels failure traces; any style other than Windows prints as Posix.
const char* StyleName(PathStyle style)
{
    return style == PathStyle::Windows ? "Windows" : "Posix";
}

TEST(PlaylistFolderTest, KeepsEverythingUpToTheLastSeparator)
{
    // The folder is everything up to and including the last separator, doubled separators kept,
    // and empty when there is none; "C:best.m3u" has a drive but no separator and so also gives an
    // empty folder.
    const struct {
        std::string_view fullName;
        PathStyle style;
        std::string_view folder;
    } cases[] = {
        {R"(D:\Lists\best.m3u)", PathStyle::Windows, R"(D:\Lists\)"},
        {R"(D:\best.m3u)", PathStyle::Windows, R"(D:\)"},
        {R"(\\srv\share\best.m3u)", PathStyle::Windows, R"(\\srv\share\)"},
        {R"(D:\a\\best.m3u)", PathStyle::Windows, R"(D:\a\\)"},
        {R"(D:\Lists\)", PathStyle::Windows, R"(D:\Lists\)"},
        {"best.m3u", PathStyle::Windows, ""},
        {"C:best.m3u", PathStyle::Windows, ""},
        {"/home/u/best.m3u", PathStyle::Windows, ""}, // "/" is no separator there
        {"", PathStyle::Windows, ""},
        {"/home/u/Lists/best.m3u", PathStyle::Posix, "/home/u/Lists/"},
        {"/best.m3u", PathStyle::Posix, "/"},
        {"/a//best.m3u", PathStyle::Posix, "/a//"},
        {"/home/u/Lists/", PathStyle::Posix, "/home/u/Lists/"},
        {"best.m3u", PathStyle::Posix, ""},
        {R"(D:\Lists\best.m3u)", PathStyle::Posix, ""}, // "\" is an ordinary character there
        {"", PathStyle::Posix, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << StyleName(c.style) << " \"" << c.fullName << '"');
        EXPECT_EQ(PlaylistFolder(c.fullName, c.style), c.folder);
    }
}

// One completion case: the path as written in the playlist and the full path expected once it is
// completed against the playlist's folder.
struct CompletionCase {
    std::string_view playlist; // full name of the playlist the path stands in
    std::string_view path;
    std::string_view expected;
};

// The folder is derived with the same style that completes the path, and the trace shows style,
// playlist and path together when a case fails.
void CheckCompletion(PathStyle style, const CompletionCase& c)
{
    SCOPED_TRACE(testing::Message() << StyleName(style) << " playlist \"" << c.playlist
                                    << "\" path \"" << c.path << '"');
    const std::string folder = PlaylistFolder(c.playlist, style);
    EXPECT_EQ(CompletePath(c.path, folder, style), c.expected);
}

TEST(CompletePathTest, WindowsStyle)
{
    // With folder D:\Lists\, relative paths are joined as they stand: "..", ".", doubled
    // separators, "#" and forward slashes are kept, so nothing is normalized. Paths with a drive
    // letter, even "C:a.mp3" or a bare "C:", are returned unchanged.
    const CompletionCase cases[] = {
        // Relative to the playlist's folder.
        {R"(D:\Lists\best.m3u)", R"(Music\song.mp3)", R"(D:\Lists\Music\song.mp3)"},
        {R"(D:\Lists\best.m3u)", "song.mp3", R"(D:\Lists\song.mp3)"},
        {R"(D:\Lists\best.m3u)", R"(..\a.mp3)", R"(D:\Lists\..\a.mp3)"},
        {R"(D:\Lists\best.m3u)", R"(.\a.mp3)", R"(D:\Lists\.\a.mp3)"},
        {R"(D:\Lists\best.m3u)", R"(Music\\a.mp3)", R"(D:\Lists\Music\\a.mp3)"},
        {R"(D:\Lists\best.m3u)", "#comment", R"(D:\Lists\#comment)"},
        {R"(D:\Lists\best.m3u)", "a", R"(D:\Lists\a)"},
        {R"(D:\Lists\best.m3u)", "ab", R"(D:\Lists\ab)"},
        {R"(D:\Lists\best.m3u)", "/unix/a.mp3", R"(D:\Lists\/unix/a.mp3)"},
        {R"(D:\Lists\best.m3u)", "\xC0\xE1\xE2.mp3", "D:\\Lists\\\xC0\xE1\xE2.mp3"},
        {R"(E:\best.m3u)", "x.mp3", R"(E:\x.mp3)"},
        // Absolute with a drive: kept, whatever the drive.
        {R"(D:\Lists\best.m3u)", R"(C:\a.mp3)", R"(C:\a.mp3)"},
        {R"(D:\Lists\best.m3u)", R"(D:\a.mp3)", R"(D:\a.mp3)"},
        {R"(D:\Lists\best.m3u)", "C:a.mp3", "C:a.mp3"},
        {R"(D:\Lists\best.m3u)", "C:", "C:"},
        // Rooted without a drive: takes the playlist's drive.
        {R"(D:\Lists\best.m3u)", R"(\Music\a.mp3)", R"(D:\Music\a.mp3)"},
        {R"(D:\Lists\best.m3u)", R"(\)", R"(D:\)"},
        {R"(D:\Lists\best.m3u)", R"(\\srv\music\a.mp3)", R"(D:\\srv\music\a.mp3)"},
        {R"(E:\best.m3u)", R"(\x.mp3)", R"(E:\x.mp3)"},
    };
    // A path starting with one backslash takes the playlist's drive, and one starting with two
    // does too: \\srv\music\a.mp3 becomes D:\\srv\music\a.mp3, not a share path.
    for (const auto& c : cases)
        CheckCompletion(PathStyle::Windows, c);
}

TEST(CompletePathTest, PosixStyle)
{
    // Only a leading "/" makes a path absolute, so "//srv/a.mp3" is kept. "~", a drive-letter form
    // and a backslash-led path are joined to the folder like any relative name, and a leading
    // blank is kept. With folder /a//, b.mp3 becomes /a//b.mp3 with the doubled separator
    // preserved.
    const CompletionCase cases[] = {
        {"/home/u/Lists/best.m3u", "/abs/a.mp3", "/abs/a.mp3"},
        {"/home/u/Lists/best.m3u", "/", "/"},
        {"/home/u/Lists/best.m3u", "//srv/a.mp3", "//srv/a.mp3"},
        {"/home/u/Lists/best.m3u", "Music/a.mp3", "/home/u/Lists/Music/a.mp3"},
        {"/home/u/Lists/best.m3u", "a", "/home/u/Lists/a"},
        {"/home/u/Lists/best.m3u", "../a.mp3", "/home/u/Lists/../a.mp3"},
        {"/home/u/Lists/best.m3u", "./a.mp3", "/home/u/Lists/./a.mp3"},
        {"/home/u/Lists/best.m3u", "Music//a.mp3", "/home/u/Lists/Music//a.mp3"},
        {"/home/u/Lists/best.m3u", "~/a.mp3", "/home/u/Lists/~/a.mp3"},
        {"/home/u/Lists/best.m3u", "#comment", "/home/u/Lists/#comment"},
        {"/home/u/Lists/best.m3u", R"(C:\a.mp3)", R"(/home/u/Lists/C:\a.mp3)"},
        {"/home/u/Lists/best.m3u", R"(\Music\a.mp3)", R"(/home/u/Lists/\Music\a.mp3)"},
        {"/home/u/Lists/best.m3u", " a.mp3", "/home/u/Lists/ a.mp3"},
        {"/home/u/Lists/best.m3u", "\xD0\xB0.mp3", "/home/u/Lists/\xD0\xB0.mp3"},
        {"/a//best.m3u", "b.mp3", "/a//b.mp3"},
        {"/best.m3u", "b.mp3", "/b.mp3"},
    };
    for (const auto& c : cases)
        CheckCompletion(PathStyle::Posix, c);
}

TEST(CompletePathTest, FolderlessPlaylistLeavesRelativePathsAsTheyAre)
{
    // A playlist named without a folder: relative paths stay relative to the working folder.
    EXPECT_EQ(CompletePath("a.mp3", PlaylistFolder("best.m3u", PathStyle::Posix), PathStyle::Posix),
              "a.mp3");
    // The Windows style does the same: the empty folder adds nothing, so the path comes back as
    // written.
    EXPECT_EQ(
        CompletePath("a.mp3", PlaylistFolder("best.m3u", PathStyle::Windows), PathStyle::Windows),
        "a.mp3");
}

} // namespace
} // namespace oribel
