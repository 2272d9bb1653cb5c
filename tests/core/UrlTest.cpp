#include "core/Url.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteSource.h"
#include "core/M3uReader.h"
#include "core/M3uWriter.h"
#include "core/Marking.h"
#include "core/PathCompletion.h"
#include "core/PlaylistEntry.h"

namespace oribel {
namespace {

TEST(UrlSchemeTest, TwoCharactersOrMoreOfSchemeThenColonAndTwoSlashesOrFileAndOneSlash)
{
    const struct {
        std::string_view text;
        size_t length;
    } cases[] = {
        {"http://radio.example.org:8000/stream", 4},
        {"https://example.org/a.mp3", 5},
        {"file:///home/me/a.mp3", 4},
        {"FILE:///home/me/a.mp3", 4},
        {"a1+-.b://x", 6},
        {"ab://", 2},
        {"C://a.mp3", 0}, // one letter: a drive
        {"C:\\a.mp3", 0},
        {"C:a.mp3", 0},
        {"x:y/a.mp3", 0}, // a relative folder called "x:y"
        {"ab:/x", 0},     // one slash
        {"ab:x", 0},
        {"file:/home/a", 4}, // the one-slash form of a file: URL
        {"FiLe:/home/a", 4},
        {"file:/", 4},
        {"file:home/a", 0},
        {"file:\\home\\a", 0},
        {"files:/home/a", 0}, // only "file" has the one-slash form
        {"http:/x", 0},
        {"fil:/x", 0},
        {"1ab://x", 0}, // begins with a digit
        {"+ab://x", 0},
        {" http://x", 0}, // nothing may stand before the scheme
        {"ht tp://x", 0},
        {"ht_tp://x", 0},
        {"\xD0\xAE\xD0\xBD://x", 0},
        {"/home/me/http://x", 0},
        {"", 0},
        {"://x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UrlSchemeLength(c.text), c.length);
        EXPECT_EQ(HasUrlScheme(c.text), c.length != 0);
    }
}

// A path line through everything that acts on it: the reader and the path completion make the
// entry, the list shows EntryPath, saving writes Path, and the file commands get EntryPath.
struct LineCase {
    PathStyle style;
    std::string_view line;
    PathKind kind;
    std::string_view stored; // Path of the entry, written back by a save
    std::string_view local;  // EntryPath: shown, searched, probed, played, copied
};

constexpr PathStyle P = PathStyle::Posix;
constexpr PathStyle W = PathStyle::Windows;

const LineCase kLineCases[] = {
    // file: URLs of this machine: kept as read, used as the local path.
    {P, "file:///abs/a.mp3", PathKind::FileUrl, "file:///abs/a.mp3", "/abs/a.mp3"},
    {P, "file://localhost/abs/a.mp3", PathKind::FileUrl, "file://localhost/abs/a.mp3",
     "/abs/a.mp3"},
    {P, "FILE://LocalHost/abs/a.mp3", PathKind::FileUrl, "FILE://LocalHost/abs/a.mp3",
     "/abs/a.mp3"},
    {P, "file:///m/%D0%AE%D0%BD%D0%BE%D1%81%D1%82%D1%8C%20(Remix).mp3", PathKind::FileUrl,
     "file:///m/%D0%AE%D0%BD%D0%BE%D1%81%D1%82%D1%8C%20(Remix).mp3",
     "/m/\xD0\xAE\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C (Remix).mp3"},
    // Windows-1251 bytes stay the bytes they are.
    {P, "file:///m/%DE%ED%EE%F1%F2%FC.mp3", PathKind::FileUrl, "file:///m/%DE%ED%EE%F1%F2%FC.mp3",
     "/m/\xDE\xED\xEE\xF1\xF2\xFC.mp3"},
    {P, "file:///m/100%25%20sure.mp3", PathKind::FileUrl, "file:///m/100%25%20sure.mp3",
     "/m/100% sure.mp3"},
    {P, "file:///m/%c3%a9.mp3", PathKind::FileUrl, "file:///m/%c3%a9.mp3", "/m/\xC3\xA9.mp3"},
    {P, "file:///m/%C3%A9.mp3", PathKind::FileUrl, "file:///m/%C3%A9.mp3", "/m/\xC3\xA9.mp3"},
    {P, "file:///m/a%5Cb?c#d.mp3", PathKind::FileUrl, "file:///m/a%5Cb?c#d.mp3", "/m/a\\b?c#d.mp3"},
    {P, "file:///m/\xD0\xAE raw.mp3", PathKind::FileUrl, "file:///m/\xD0\xAE raw.mp3",
     "/m/\xD0\xAE raw.mp3"},
    {P, "file:///C:/m/a.mp3", PathKind::FileUrl, "file:///C:/m/a.mp3", "/C:/m/a.mp3"},
    {P, "file:////srv/a.mp3", PathKind::FileUrl, "file:////srv/a.mp3", "//srv/a.mp3"},
    // file: URLs that name no local file: kept and shown as written.
    {P, "file:///m/AC%2FDC.mp3", PathKind::Url, "file:///m/AC%2FDC.mp3", "file:///m/AC%2FDC.mp3"},
    {P, "file:///m/%G1.mp3", PathKind::Url, "file:///m/%G1.mp3", "file:///m/%G1.mp3"},
    {P, "file:///m/a%4", PathKind::Url, "file:///m/a%4", "file:///m/a%4"},
    {P, "file:///m/a%", PathKind::Url, "file:///m/a%", "file:///m/a%"},
    {P, "file:///m/a%00b.mp3", PathKind::Url, "file:///m/a%00b.mp3", "file:///m/a%00b.mp3"},
    {P, "file://otherhost/x", PathKind::Url, "file://otherhost/x", "file://otherhost/x"},
    {P, "file://localhost", PathKind::Url, "file://localhost", "file://localhost"},
    // Other URLs.
    {P, "http://radio.example.org:8000/stream", PathKind::Url,
     "http://radio.example.org:8000/stream", "http://radio.example.org:8000/stream"},
    {P, "https://example.org/a%20b.mp3", PathKind::Url, "https://example.org/a%20b.mp3",
     "https://example.org/a%20b.mp3"},
    // Not URLs: completed as ever.
    {P, "C:\\a.mp3", PathKind::Plain, "/lists/C:\\a.mp3", "/lists/C:\\a.mp3"},
    {P, "C:a.mp3", PathKind::Plain, "/lists/C:a.mp3", "/lists/C:a.mp3"},
    {P, "C://a.mp3", PathKind::Plain, "/lists/C://a.mp3", "/lists/C://a.mp3"},
    {P, "\\a.mp3", PathKind::Plain, "/lists/\\a.mp3", "/lists/\\a.mp3"},
    {P, "x:y/a.mp3", PathKind::Plain, "/lists/x:y/a.mp3", "/lists/x:y/a.mp3"},
    // "file:" and one slash: a file: URL without a host, kept as read, never completed.
    {P, "file:/abs/a.mp3", PathKind::FileUrl, "file:/abs/a.mp3", "/abs/a.mp3"},
    {P, "File:/m/%DE%ED%EE.mp3", PathKind::FileUrl, "File:/m/%DE%ED%EE.mp3", "/m/\xDE\xED\xEE.mp3"},
    {P, "file:/m/a%2Fb.mp3", PathKind::Url, "file:/m/a%2Fb.mp3", "file:/m/a%2Fb.mp3"},
    {P, "file:/m/a%00.mp3", PathKind::Url, "file:/m/a%00.mp3", "file:/m/a%00.mp3"},
    {P, "file:/m/a%zz.mp3", PathKind::Url, "file:/m/a%zz.mp3", "file:/m/a%zz.mp3"},
    {P, "file:/", PathKind::FileUrl, "file:/", "/"},
    // Other one-slash and no-slash forms keep the rules of plain paths.
    {P, "file:abs/a.mp3", PathKind::Plain, "/lists/file:abs/a.mp3", "/lists/file:abs/a.mp3"},
    {P, "http:/abs/a.mp3", PathKind::Plain, "/lists/http:/abs/a.mp3", "/lists/http:/abs/a.mp3"},
    {P, "files:/abs/a.mp3", PathKind::Plain, "/lists/files:/abs/a.mp3",
     "/lists/files:/abs/a.mp3"},
    {P, "%20a.mp3", PathKind::Plain, "/lists/%20a.mp3", "/lists/%20a.mp3"},
    {P, "/abs/a%20b.mp3", PathKind::Plain, "/abs/a%20b.mp3", "/abs/a%20b.mp3"},

    // The Windows style: a file: URL names a drive's file.
    {W, "file:///C:/Music/a%20b.mp3", PathKind::FileUrl, "file:///C:/Music/a%20b.mp3",
     "C:\\Music\\a b.mp3"},
    {W, "file://localhost/c:/a.mp3", PathKind::FileUrl, "file://localhost/c:/a.mp3", "c:\\a.mp3"},
    {W, "file:///D:", PathKind::FileUrl, "file:///D:", "D:"},
    {W, "file:///abs/a.mp3", PathKind::Url, "file:///abs/a.mp3", "file:///abs/a.mp3"},
    {W, "file:/C:/Music/a%20b.mp3", PathKind::FileUrl, "file:/C:/Music/a%20b.mp3",
     "C:\\Music\\a b.mp3"},
    {W, "file:/abs/a.mp3", PathKind::Url, "file:/abs/a.mp3", "file:/abs/a.mp3"},
    {W, "file:C:\\a.mp3", PathKind::Plain, "D:\\Lists\\file:C:\\a.mp3",
     "D:\\Lists\\file:C:\\a.mp3"},
    {W, "file:///C:a.mp3", PathKind::Url, "file:///C:a.mp3", "file:///C:a.mp3"},
    {W, "file:///C:/a%5Cb.mp3", PathKind::Url, "file:///C:/a%5Cb.mp3", "file:///C:/a%5Cb.mp3"},
    {W, "file:///C:/a%2Fb.mp3", PathKind::Url, "file:///C:/a%2Fb.mp3", "file:///C:/a%2Fb.mp3"},
    {W, "file://otherhost/x", PathKind::Url, "file://otherhost/x", "file://otherhost/x"},
    {W, "http://radio.example.org/stream", PathKind::Url, "http://radio.example.org/stream",
     "http://radio.example.org/stream"},
    {W, "C:\\a.mp3", PathKind::Plain, "C:\\a.mp3", "C:\\a.mp3"},
    {W, "C:a.mp3", PathKind::Plain, "C:a.mp3", "C:a.mp3"},
    {W, "C://a.mp3", PathKind::Plain, "C://a.mp3", "C://a.mp3"},
    {W, "\\a.mp3", PathKind::Plain, "D:\\a.mp3", "D:\\a.mp3"},
    {W, "x:y\\a.mp3", PathKind::Plain, "x:y\\a.mp3", "x:y\\a.mp3"},
    {W, "Music\\a.mp3", PathKind::Plain, "D:\\Lists\\Music\\a.mp3", "D:\\Lists\\Music\\a.mp3"},
};

std::string_view FolderOf(PathStyle style)
{
    return style == PathStyle::Windows ? "D:\\Lists\\" : "/lists/";
}

TEST(UrlLineTest, ReaderRowSaveAndFileCommandsAgree)
{
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(testing::Message()
                     << (c.style == PathStyle::Windows ? "Windows " : "Posix ") << c.line);
        // As a path record and as the path line of an info record.
        const std::string file =
            "#EXTM3U\r\n" + std::string(c.line) + "\n#EXTINF:42,Title\n" + std::string(c.line);
        MemorySource source(file);
        M3uReader reader(source);
        ASSERT_TRUE(reader.ReadHeader());
        std::vector<PlaylistEntry> entries;
        M3uRecordView record;
        while (reader.Next(record)) {
            PlaylistEntry& e = entries.emplace_back();
            e.Title = record.Title;
            e.Seconds = record.Seconds;
            SetEntryPath(e, record.Path, FolderOf(c.style), c.style);
        }
        ASSERT_EQ(entries.size(), 2u);

        std::string scratch;
        for (const PlaylistEntry& e : entries) {
            EXPECT_EQ(e.Kind, c.kind);
            EXPECT_EQ(e.Path, c.stored);
            EXPECT_EQ(EntryPath(e, scratch, c.style), c.local);
        }
        EXPECT_EQ(PathKindOf(c.line, c.style), c.kind);
        EXPECT_EQ(CompletePath(c.line, FolderOf(c.style), c.style), c.stored);

        // Saving writes the stored text: a URL comes back byte for byte.
        EXPECT_EQ(PlaylistBytes(entries), "#EXTM3U\r\n" + std::string(c.stored) +
                                              "\r\n#EXTINF:42,Title\r\n" + std::string(c.stored) +
                                              "\r\n");

        // The file commands get what the list shows.
        for (PlaylistEntry& e : entries)
            e.Mark = MarkState::Marked;
        if (c.style == kNativePathStyle) {
            EXPECT_EQ(MarkedPathsFromLast(entries),
                      (std::vector<std::string>{std::string(c.local), std::string(c.local)}));
        }
    }
}

} // namespace
} // namespace oribel
