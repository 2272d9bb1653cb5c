/*
 * Tests that PlaylistBytes and WritePlaylist turn playlist entries back into M3U bytes. ReadRows
 * runs bytes through M3uReader and CompletePath to build entries, the writer serializes them, and
 * the results are compared with expected bytes and checked to stay the same when written output is
 * read and written again. Every line the writer gives ends in CR LF after an #EXTM3U header, and
 * WritePlaylist hands its output to a sink in pieces, stopping once the sink returns false.
 */
#include "core/M3uWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/ByteSource.h"
#include "core/M3uReader.h"
#include "core/PathCompletion.h"
#include "tests/support/Entries.h"

namespace oribel {
namespace {

using test::MakeEntry;

using namespace std::string_literals;

// The rows the reader makes of `bytes` for a playlist in `folder`, paths completed.
std::vector<PlaylistEntry> ReadRows(const std::string& bytes, PathStyle style,
                                    const std::string& folder)
{
    MemorySource source(bytes);
    M3uReader reader(source);
    EXPECT_TRUE(reader.ReadHeader());
    std::vector<PlaylistEntry> rows;
    M3uRecord record;
    while (reader.Next(record))
        rows.push_back(
            MakeEntry(record.Title, record.Seconds, CompletePath(record.Path, folder, style)));
    return rows;
}

TEST(M3uWriter, EveryKindOfRecordComesBackAsTheReaderMadeIt)
{
    struct Case {
        const char* name;
        std::string read;    // the record(s) after the header
        std::string written; // what the writer gives back after the header
    };
    // An empty title drops the #EXTINF line and writes the path alone, while -1 seconds with a
    // title is kept; seconds are written in decimal, so 0x1F becomes 31 and +007 becomes 7.
    const Case cases[] = {
        {"info record with a title", "#EXTINF:215,Artist - Song\r\n/m/a.mp3\r\n",
         "#EXTINF:215,Artist - Song\r\n/m/a.mp3\r\n"},
        {"info record with an empty title", "#EXTINF:215,\r\n/m/a.mp3\r\n", "/m/a.mp3\r\n"},
        {"path record", "/m/b.mp3\r\n", "/m/b.mp3\r\n"},
        {"relative path completed", "sub/c.mp3\n", "/lists/sub/c.mp3\r\n"},
        {"comment taken as a path", "#EXTVLCOPT:x\n", "/lists/#EXTVLCOPT:x\r\n"},
        {"hex seconds come back decimal", "#EXTINF:0x1F,T\n/a\n", "#EXTINF:31,T\r\n/a\r\n"},
        {"plus sign and leading zero dropped", "#EXTINF:+007,T\n/a\n", "#EXTINF:7,T\r\n/a\r\n"},
        {"minus one with a title kept", "#EXTINF:-1,Stream\n/a\n", "#EXTINF:-1,Stream\r\n/a\r\n"},
        {"commas in the title", "#EXTINF:5,a, b,, c\n/a\n", "#EXTINF:5,a, b,, c\r\n/a\r\n"},
        {"CP1251 bytes unchanged", "#EXTINF:1,\xcf\xe5\xf1\xed\xff\n/\xcf.mp3\n",
         "#EXTINF:1,\xcf\xe5\xf1\xed\xff\r\n/\xcf.mp3\r\n"},
        {"UTF-8 bytes unchanged", "#EXTINF:1,\xd0\x9f\xd0\xb5\n/\xd0\x9f.mp3\n",
         "#EXTINF:1,\xd0\x9f\xd0\xb5\r\n/\xd0\x9f.mp3\r\n"},
        {"largest seconds", "#EXTINF:2147483647,T\n/a\n", "#EXTINF:2147483647,T\r\n/a\r\n"},
        {"negative seconds", "#EXTINF:-2147483648,T\n/a\n", "#EXTINF:-2147483648,T\r\n/a\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PlaylistEntry> rows =
            ReadRows("#EXTM3U\r\n" + c.read, PathStyle::Posix, "/lists/");
        const std::string written = PlaylistBytes(rows);
        EXPECT_EQ(written, "#EXTM3U\r\n" + c.written);
        // What is written is stable: read and written again, it stays the same.
        EXPECT_EQ(PlaylistBytes(ReadRows(written, PathStyle::Posix, "/elsewhere/")), written);
    }
}

TEST(M3uWriter, AnEmptyListIsTheHeaderAlone)
{
    EXPECT_EQ(PlaylistBytes(std::vector<PlaylistEntry>{}), "#EXTM3U\r\n");
    // Both container types are accepted and give the same header-only output.
    EXPECT_EQ(PlaylistBytes(EntryList{}), "#EXTM3U\r\n");
}

TEST(M3uWriter, OnlyTitleSecondsAndPathAreWritten)
{
    PlaylistEntry e = MakeEntry("T", 3, "/a");
    // Size and Mark get non-default values to show that they never reach the output.
    e.Size = 12345;
    e.Mark = MarkState::Marked;
    const std::vector<PlaylistEntry> rows{e};
    EXPECT_EQ(PlaylistBytes(rows), "#EXTM3U\r\n#EXTINF:3,T\r\n/a\r\n");
}

TEST(M3uWriter, AFileOfFullPathsAndTitlesComesBackLineForLine)
{
    const std::string file =
        "#EXTM3U\r\n#EXTINF:1,One\r\n/m/1.mp3\r\n#EXTINF:22,Two\r\n/m/2.mp3\r\n"
        "#EXTINF:333,Three\r\n/m/3.mp3\r\n";
    EXPECT_EQ(PlaylistBytes(ReadRows(file, PathStyle::Posix, "/x/")), file);
    const std::string windows = "#EXTM3U\r\n#EXTINF:1,One\r\nD:\\m\\1.mp3\r\n";
    // Windows style: a path with its own drive letter comes back unchanged even though the
    // playlist folder is on another drive.
    EXPECT_EQ(PlaylistBytes(ReadRows(windows, PathStyle::Windows, "C:\\l\\")), windows);
}

TEST(M3uWriter, ComesInPiecesAndStopsWhenTheSinkRefuses)
{
    std::vector<PlaylistEntry> rows;
    for (int i = 0; i < 1000; ++i)
        rows.push_back(MakeEntry("Title " + std::to_string(i), i, "/music/" + std::to_string(i)));
    const std::string whole = PlaylistBytes(rows);

    std::string joined;
    int pieces = 0;
    // With 1000 entries and 100 as the last argument the output must arrive in more than 100
    // pieces, and the joined pieces must equal the bytes from PlaylistBytes.
    EXPECT_TRUE(WritePlaylist(
        rows,
        [&](std::string_view piece) {
            joined.append(piece);
            ++pieces;
            return true;
        },
        100));
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces, 100);

    int calls = 0;
    // The sink returns false on its third call, so WritePlaylist must stop there, make no fourth
    // call and report false.
    EXPECT_FALSE(WritePlaylist(
        rows, [&](std::string_view) { return ++calls < 3; }, 100));
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace oribel
