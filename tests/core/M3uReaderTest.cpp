/*
 * Tests the byte-level playlist reading path: MemorySource hands out bytes in bounded reads,
 * LineReader splits them into lines, and M3uReader checks the header line and then turns later
 * lines into records. Most tests rerun every case for each read size in kChunks, and the line
 * tests also for each buffer size in kBufferSizes, so line ends and records fall across read and
 * refill boundaries at every position. Wrapper sources count the bytes taken, generate long input
 * without storing it, or throw IoError once their data runs out. Expected records are compared
 * through Rec, a plain copy of the three M3uRecord fields.
 */
#include "core/M3uReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteSource.h"
#include "core/Errors.h"

namespace oribel {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The fields of a record, comparable and printable.
struct Rec {
    std::string title;
    int32_t seconds;
    std::string path;
    // Defaulted so EXPECT_EQ can compare whole vectors of Rec field by field.
    bool operator==(const Rec&) const = default;
};

// Lets gtest print a mismatching Rec with its strings quoted and escaped, so NUL and non-ASCII
// bytes in titles and paths stay readable in failure output.
void PrintTo(const Rec& r, std::ostream* os)
{
    *os << "{title " << testing::PrintToString(r.title) << ", seconds " << r.seconds << ", path "
        << testing::PrintToString(r.path) << "}";
}

// Copies out the three compared fields, so records read one after another into a single reused
// M3uRecord can still be collected and compared.
Rec Fields(const M3uRecord& r)
{
    return Rec{r.Title, r.Seconds, r.Path};
}

// Reads of at most this many bytes split lines and line ends at every possible place.
constexpr size_t kChunks[] = {1, 2, 3, 7, SIZE_MAX};

// Sizes of the line reader's own buffer, so that lines also cross buffer refills.
constexpr size_t kBufferSizes[] = {1, 2, 3, 7, 256 * 1024};

// SIZE_MAX as a chunk means no chunk limit, so traces name that case in words instead of showing
// the huge number.
std::string ChunkName(size_t chunk)
{
    return chunk == SIZE_MAX ? "unlimited" : std::to_string(chunk);
}

// Expected record built from an #EXTINF line plus the path line after it.
Rec Info(std::string title, int32_t seconds, std::string path)
{
    return Rec{std::move(title), seconds, std::move(path)};
}

// Expected record built from a lone path line: an empty title and -1 seconds, the values the tests
// expect when no info line comes before the path.
Rec PathOnly(std::string path)
{
    return Rec{std::string(), -1, std::move(path)};
}

// Passes on the bytes of another source and counts them.
class CountingSource : public ByteSource {
public:
    // Keeps only a reference, so the inner source must outlive this wrapper.
    explicit CountingSource(ByteSource& inner) : m_inner(inner) {}
    size_t Read(char* buffer, size_t capacity) override
    {
        const size_t n = m_inner.Read(buffer, capacity);
        // Adds only the bytes actually returned, so Count is what the reader pulled from the
        // source; the bounded-read tests compare it with kReadBound.
        m_count += n;
        return n;
    }
    uint64_t Count() const { return m_count; }

private:
    ByteSource& m_inner;
    uint64_t m_count = 0;
};

// `prefix` followed by `fillerSize` copies of `filler`, made up on the fly.
class GeneratedSource : public ByteSource {
public:
    // m_total is the prefix length plus the filler count, so input of kLongLine bytes never has to
    // exist in memory.
    GeneratedSource(std::string prefix, char filler, uint64_t fillerSize)
        : m_prefix(std::move(prefix)), m_filler(filler), m_total(m_prefix.size() + fillerSize)
    {
    }
    size_t Read(char* buffer, size_t capacity) override
    {
        // Hands out at most what remains; once m_pos reaches m_total the difference is 0, and
        // every later call returns 0, which marks the end.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, m_total - m_pos));
        for (size_t i = 0; i < n; ++i) {
            const uint64_t at = m_pos + i;
            // Positions below the prefix length copy from the prefix and all later ones get the
            // filler; with prefix "#EXTM3U", position 7 is the first filler byte.
            buffer[i] = at < m_prefix.size() ? m_prefix[static_cast<size_t>(at)] : m_filler;
        }
        m_pos += n;
        return n;
    }

private:
    std::string m_prefix;
    char m_filler;
    uint64_t m_total;
    uint64_t m_pos = 0;
};

// Gives `bytes` in reads of at most `chunk` bytes, then fails as a broken disk would.
class FailingSource : public ByteSource {
public:
    // chunk bounds each read just as in MemorySource, so the failure can strike after any split of
    // the data, including mid-line.
    FailingSource(std::string_view bytes, size_t chunk, int errorNumber)
        : m_inner(bytes, chunk), m_errorNumber(errorNumber)
    {
    }
    size_t Read(char* buffer, size_t capacity) override
    {
        const size_t n = m_inner.Read(buffer, capacity);
        // Throws exactly where a normal source would report the end, so the reader never sees a
        // clean end of data; the tests expect this IoError to reach the caller.
        if (n == 0)
            throw IoError(m_errorNumber);
        return n;
    }

private:
    MemorySource m_inner;
    int m_errorNumber;
};

// ---------------------------------------------------------------------------------------------
// MemorySource

TEST(MemorySourceTest, GivesAllBytesInChunks)
{
    // The s suffix keeps the bytes after the embedded NUL, which a plain literal turned into
    // std::string would cut off; the data is 16 bytes long.
    const std::string data = "#EXTM3U\r\nabc\0def"s;
    for (const size_t chunk : kChunks) {
        for (const size_t capacity : {size_t{1}, size_t{4}, size_t{64}}) {
            SCOPED_TRACE("chunk " + ChunkName(chunk) + ", capacity " + std::to_string(capacity));
            MemorySource source(data, chunk);
            std::string got;
            char buffer[64];
            // The cap ends the loop even if the source never reports its end; 1-byte reads of
            // these 16 bytes take 17 calls, the last returning 0.
            for (int reads = 0; reads <= 100; ++reads) {
                const size_t n = source.Read(buffer, capacity);
                // Each read honours both the chunk and the caller's capacity: with chunk 7 and
                // capacity 4 no single read may return more than 4 bytes.
                ASSERT_LE(n, std::min(chunk, capacity));
                if (n == 0)
                    break;
                got.append(buffer, n);
            }
            EXPECT_EQ(got, data);
            EXPECT_EQ(source.Read(buffer, capacity), 0u) << "end must stay the end";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// LineReader

std::vector<std::string> ReadLines(std::string_view data, size_t chunk, size_t bufferSize)
{
    MemorySource source(data, chunk);
    LineReader reader(source, bufferSize);
    std::vector<std::string> lines;
    // Starts non-empty so that text left over from before the first call, rather than replaced,
    // would show up in the first line.
    std::string line = "stale";
    while (reader.Next(line)) {
        lines.push_back(line);
        // n bytes can form at most n + 1 lines, so more lines than that means Next keeps returning
        // true and the loop is cut off.
        if (lines.size() > data.size() + 1) {
            ADD_FAILURE() << "more lines than bytes";
            break;
        }
    }
    return lines;
}

TEST(LineReaderTest, SplitsLines)
{
    const std::string longLine(1000, 'x');
    // The expected lines follow these rules: LF or CR LF ends a line, a lone CR is dropped rather
    // than ending one, a final line end adds no empty line, and every other byte, NUL included,
    // passes through unchanged.
    const struct {
        std::string_view name;
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty data", "", {}},
        {"single LF", "\n", {""}},
        {"two LFs", "\n\n", {"", ""}},
        {"no line end", "a", {"a"}},
        {"final LF", "a\n", {"a"}},
        {"two lines, last unterminated", "a\nbc", {"a", "bc"}},
        {"CR LF", "a\r\nbc\r\n", {"a", "bc"}},
        {"CR LF, last unterminated", "a\r\nbc", {"a", "bc"}},
        {"mixed LF and CR LF", "a\nb\r\nc\n", {"a", "b", "c"}},
        {"empty line in between", "a\n\nb\n", {"a", "", "b"}},
        {"empty CR LF lines", "\r\n\r\n", {"", ""}},
        {"lone CRs do not end lines", "a\rb\rc", {"abc"}},
        {"CR-only line ends make one line", "a\rb\rc\r", {"abc"}},
        {"CR CR LF", "a\r\r\nb", {"a", "b"}},
        {"CR before text", "\rab\n", {"ab"}},
        {"a single CR is an empty line", "\r", {""}},
        {"LF CR", "a\n\r", {"a", ""}},
        {"NUL bytes kept", "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
        {"Windows-1251 bytes kept", "\xC0\xE1\xE2\r\n\xFF\n", {"\xC0\xE1\xE2", "\xFF"}},
        {"UTF-8 kept", "\xEF\xBB\xBFпесня\n", {"\xEF\xBB\xBFпесня"}},
        {"blanks kept", " a \t\n", {" a \t"}},
        {"long line", longLine + "\n" + longLine, {longLine, longLine}},
    };
    // Each case runs under all 25 pairs of chunk and buffer size; with buffer size 1 even the CR
    // and the LF of one CR LF pair arrive in separate refills.
    for (const auto& c : cases) {
        for (const size_t chunk : kChunks) {
            for (const size_t bufferSize : kBufferSizes) {
                SCOPED_TRACE(std::string(c.name) + ", chunk " + ChunkName(chunk) + ", buffer " +
                             std::to_string(bufferSize));
                EXPECT_EQ(ReadLines(c.data, chunk, bufferSize), c.lines);
            }
        }
    }
}

// After the end, further Next calls must keep returning false rather than start over or throw.
TEST(LineReaderTest, EndStaysTheEnd)
{
    MemorySource source("a\n");
    LineReader reader(source);
    std::string line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_FALSE(reader.Next(line));
    EXPECT_FALSE(reader.Next(line));
}

TEST(LineReaderTest, LimitStopsEarlyAndLeavesTheRestUnread)
{
    const std::string first = "abcdefghijklmnop";
    const std::string data = first + "\r\nnext\n";
    // Limit 0 is included: the head must still be longer than the limit, so at least one byte
    // comes back.
    for (const size_t limit : {size_t{0}, size_t{3}, size_t{10}}) {
        for (const size_t chunk : kChunks) {
            for (const size_t bufferSize : kBufferSizes) {
                SCOPED_TRACE("limit " + std::to_string(limit) + ", chunk " + ChunkName(chunk) +
                             ", buffer " + std::to_string(bufferSize));
                MemorySource source(data, chunk);
                LineReader reader(source, bufferSize);
                std::string head;
                // With a limit, Next may return part of a line, stopping once more than limit
                // bytes have been gathered.
                ASSERT_TRUE(reader.Next(head, limit));
                // Example: for limit 3, chunk 2 and a large buffer, this check and the next allow
                // a head of 4 or 5 bytes.
                EXPECT_GT(head.size(), limit);
                // Reading stops after the read that passed the limit.
                EXPECT_LE(head.size(), limit + std::min(chunk, bufferSize));
                EXPECT_TRUE(first.starts_with(head)) << head;

                // Nothing is lost: a line cut short is continued by the next call (a line
                // whose end was already at hand comes whole), then the following line comes.
                if (head.size() < first.size()) {
                    std::string rest;
                    ASSERT_TRUE(reader.Next(rest));
                    EXPECT_EQ(head + rest, first);
                }
                std::string line;
                ASSERT_TRUE(reader.Next(line));
                // Whether or not the first line was cut, its CR LF must not leak into either part
                // of it or into the following line.
                EXPECT_EQ(line, "next");
                EXPECT_FALSE(reader.Next(line));
            }
        }
    }
}

TEST(LineReaderTest, LimitDoesNotCutShorterLines)
{
    // Each line is exactly limit bytes long once CRs are dropped, so these cases check that
    // reaching the limit without passing it returns the whole line.
    const struct {
        std::string data;
        size_t limit;
        std::string line;
    } cases[] = {
        {"abc\nx", 3, "abc"}, {"abc", 3, "abc"},
        {"ab\r\nx", 2, "ab"}, {"a\rb\rc\n", 3, "abc"}, // dropped CRs do not count
        {"\n", 0, ""},
    };
    for (const auto& c : cases) {
        for (const size_t chunk : kChunks) {
            SCOPED_TRACE("\"" + c.data + "\", chunk " + ChunkName(chunk));
            MemorySource source(c.data, chunk);
            // Default buffer size, since only the read splits vary here.
            LineReader reader(source);
            std::string line;
            ASSERT_TRUE(reader.Next(line, c.limit));
            EXPECT_EQ(line, c.line);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// M3uReader: header

TEST(M3uReaderHeaderTest, FirstLineMustBeExactlyTheHeader)
{
    // The first line, after lone CRs are dropped, must equal #EXTM3U byte for byte: no blanks,
    // case changes, byte-order mark or NUL; CR-only line ends keep the later text on the same
    // line, so that line is no longer the header.
    const struct {
        std::string_view name;
        std::string data;
        bool accepted;
    } cases[] = {
        {"header alone", "#EXTM3U", true},
        {"header with LF", "#EXTM3U\n", true},
        {"header with CR LF", "#EXTM3U\r\n", true},
        {"header and records", "#EXTM3U\n#EXTINF:1,a\na.mp3\n", true},
        {"lone CR inside the header is dropped", "#EXT\rM3U\n", true},
        {"lone CR after the header is dropped", "#EXTM3U\r", true},
        {"empty file", "", false},
        {"empty first line", "\n#EXTM3U\n", false},
        {"trailing blank", "#EXTM3U \n", false},
        {"trailing tab", "#EXTM3U\t\n", false},
        {"leading blank", " #EXTM3U\n", false},
        {"lower case", "#extm3u\n", false},
        {"mixed case", "#ExtM3U\n", false},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF#EXTM3U\n", false},
        {"too short", "#EXTM3\n", false},
        {"longer word", "#EXTM3U8\n", false},
        {"trailing NUL", "#EXTM3U\0\n"s, false},
        {"record line first", "#EXTINF:1,a\na.mp3\n", false},
        {"plain path first", "a.mp3\n", false},
        {"CR-only line ends join the lines", "#EXTM3U\ra.mp3\r", false},
    };
    for (const auto& c : cases) {
        for (const size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + ChunkName(chunk));
            MemorySource source(c.data, chunk);
            M3uReader reader(source);
            EXPECT_EQ(reader.ReadHeader(), c.accepted);
        }
    }
}

// A first line of any length must not be read whole just to tell it is no header.
constexpr uint64_t kLongLine = 50u << 20;
// kLongLine is 52428800 bytes and kReadBound is 1048576, so the reader must give up after reading
// at most a fiftieth of such a line.
constexpr uint64_t kReadBound = 1u << 20;

TEST(M3uReaderHeaderTest, LongFirstLineIsRejectedAfterABoundedRead)
{
    const struct {
        std::string_view name;
        std::string prefix;
        char filler;
    } cases[] = {
        {"no line end at all", "", 'A'},
        {"header followed by more text", "#EXTM3U", 'x'},
        {"header followed by blanks", "#EXTM3U", ' '},
    };
    for (const auto& c : cases) {
        for (const size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + ChunkName(chunk));
            // The generated source offers kLongLine filler bytes without allocating them; the
            // cases whose prefix is the header check that a matching start does not lift the read
            // bound.
            GeneratedSource generated(c.prefix, c.filler, kLongLine);
            // Sits between the reader and the source, so every byte the reader pulls is tallied.
            CountingSource counted(generated);
            M3uReader reader(counted);
            EXPECT_FALSE(reader.ReadHeader());
            EXPECT_LE(counted.Count(), kReadBound);
        }
    }
}

TEST(M3uReaderHeaderTest, HugeMemoryBufferIsRejectedAfterABoundedRead)
{
    // Here the whole line really exists in memory, so the read bound must hold even when the
    // source could hand over far more per call.
    const std::string huge(static_cast<size_t>(kLongLine), 'A');
    MemorySource memory(huge);
    CountingSource counted(memory);
    M3uReader reader(counted);
    EXPECT_FALSE(reader.ReadHeader());
    EXPECT_LE(counted.Count(), kReadBound);
}

// ---------------------------------------------------------------------------------------------
// M3uReader: records

// Reads the header and then every record, reusing one record object as the caller does.
std::vector<Rec> ReadRecords(const std::string& data, size_t chunk)
{
    MemorySource source(data, chunk);
    M3uReader reader(source);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(reader.ReadHeader());
    std::vector<Rec> records;
    // Starts with stale values so that a record whose fields are not all overwritten, such as a
    // path record keeping an earlier title, is caught.
    M3uRecord record{"stale title", 12345, "stale path"};
    while (reader.Next(record)) {
        records.push_back(Fields(record));
        // Every record takes at least one byte, so more records than bytes means Next never stops
        // returning true.
        if (records.size() > data.size()) {
            ADD_FAILURE() << "more records than bytes";
            break;
        }
    }
    return records;
}

struct RecordsCase {
    std::string_view name;
    std::string body; // follows the header line
    std::vector<Rec> records;
};

TEST(M3uReaderRecordsTest, ReadsRecords)
{
    // The cases show the record rules: an #EXTINF: line, in exact case and at line start, takes
    // the very next line as its path unless that line is empty or missing, which drops the record;
    // every other non-empty line is a path record; seconds accept a leading blank and hexadecimal
    // forms with $ or 0x, so $10 gives 16.
    const RecordsCase cases[] = {
        {"no records", "", {}},
        {"only empty lines", "\n\r\n\n", {}},
        {"info record",
         "#EXTINF:125,Artist - Title\nMusic\\song.mp3\n",
         {Info("Artist - Title", 125, "Music\\song.mp3")}},
        {"info record without final line end", "#EXTINF:5,t\na.mp3", {Info("t", 5, "a.mp3")}},
        {"path record", "song.mp3\n", {PathOnly("song.mp3")}},
        {"path record after info record",
         "#EXTINF:5,t\na.mp3\nb.mp3\n#EXTINF:6,u\nc.mp3\n",
         {Info("t", 5, "a.mp3"), PathOnly("b.mp3"), Info("u", 6, "c.mp3")}},
        {"title keeps its commas", "#EXTINF:10,a, b,,c\nx.mp3\n", {Info("a, b,,c", 10, "x.mp3")}},
        {"title keeps blanks", "#EXTINF:10, a \nx.mp3\n", {Info(" a ", 10, "x.mp3")}},
        {"empty title", "#EXTINF:10,\nx.mp3\n", {Info("", 10, "x.mp3")}},
        {"unknown duration",
         "#EXTINF:-1,Radio\nhttp://host/stream\n",
         {Info("Radio", -1, "http://host/stream")}},
        {"seconds with leading blank", "#EXTINF: 42,t\nx\n", {Info("t", 42, "x")}},
        {"hexadecimal seconds",
         "#EXTINF:$10,t\nx\n#EXTINF:0x1F,u\ny\n",
         {Info("t", 16, "x"), Info("u", 31, "y")}},
        {"largest seconds", "#EXTINF:2147483647,t\nx\n", {Info("t", 2147483647, "x")}},
        {"other directives are paths",
         "#EXTVLCOPT:x\n#comment\n#EXTM3U\n#\n",
         {PathOnly("#EXTVLCOPT:x"), PathOnly("#comment"), PathOnly("#EXTM3U"), PathOnly("#")}},
        {"info prefix is case-sensitive",
         "#extinf:5,t\nx\n",
         {PathOnly("#extinf:5,t"), PathOnly("x")}},
        {"info prefix only at line start",
         " #EXTINF:5,t\nx\n",
         {PathOnly(" #EXTINF:5,t"), PathOnly("x")}},
        {"info prefix needs its colon", "#EXTINF5,t\nx\n", {PathOnly("#EXTINF5,t"), PathOnly("x")}},
        {"blank line is a path", " \n", {PathOnly(" ")}},
        {"empty lines skipped", "\n\na.mp3\n\n\nb.mp3\n\n", {PathOnly("a.mp3"), PathOnly("b.mp3")}},
        {"next line is the path whatever it holds",
         "#EXTINF:5,t\n#EXTINF:6,u\nc.mp3\n",
         {Info("t", 5, "#EXTINF:6,u"), PathOnly("c.mp3")}},
        {"path line may be a comment", "#EXTINF:5,t\n#x\n", {Info("t", 5, "#x")}},
        {"info record with empty path line gives none",
         "#EXTINF:5,t\n\nb.mp3\n",
         {PathOnly("b.mp3")}},
        {"info record at end of file gives none", "a.mp3\n#EXTINF:5,t\n", {PathOnly("a.mp3")}},
        {"info record at end of file without line end", "a.mp3\n#EXTINF:5,t", {PathOnly("a.mp3")}},
        {"CR LF line ends",
         "#EXTINF:5,t\r\na.mp3\r\nb.mp3\r\n",
         {Info("t", 5, "a.mp3"), PathOnly("b.mp3")}},
        {"lone CR dropped from title", "#EXTINF:5,a\rb\nx\n", {Info("ab", 5, "x")}},
        {"lone CRs in title and path",
         "#EXTINF:5,a\rb\nx\ry\n#EXTINF:6,c\rd\n/e\rf\n",
         {Info("ab", 5, "xy"), Info("cd", 6, "/ef")}},
        {"lone CR dropped from seconds", "#EXTINF:1\r2,t\nx\n", {Info("t", 12, "x")}},
        {"CR-only line ends join lines", "#EXTINF:5,t\ra.mp3\rb.mp3\r", {}},
        {"Windows-1251 bytes kept",
         "#EXTINF:5,\xC0\xE1\xE2\n\xCF\xE5\xF1\xED\xFF.mp3\n",
         {Info("\xC0\xE1\xE2", 5, "\xCF\xE5\xF1\xED\xFF.mp3")}},
        {"UTF-8 bytes kept",
         "#EXTINF:5,Песня \xF0\x9F\x8E\xB5\nмузыка/песня.mp3\n",
         {Info("Песня \xF0\x9F\x8E\xB5", 5, "музыка/песня.mp3")}},
        {"NUL bytes kept",
         "#EXTINF:5,a\0b\nc\0d\ne\0\n"s,
         {Info("a\0b"s, 5, "c\0d"s), PathOnly("e\0"s)}},
    };
    for (const auto& c : cases) {
        for (const size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + ChunkName(chunk));
            // The header line is prepended here so that the bodies hold only records, and each
            // body then runs at every chunk size.
            EXPECT_EQ(ReadRecords("#EXTM3U\n" + c.body, chunk), c.records);
        }
    }
}

TEST(M3uReaderRecordsTest, EndStaysTheEnd)
{
    MemorySource source("#EXTM3U\na\n");
    M3uReader reader(source);
    ASSERT_TRUE(reader.ReadHeader());
    M3uRecord record;
    ASSERT_TRUE(reader.Next(record));
    // The end of the records must stay the end on repeated calls, as for LineReader.
    EXPECT_FALSE(reader.Next(record));
    EXPECT_FALSE(reader.Next(record));
}

TEST(M3uReaderRecordsTest, BadSecondsFieldEndsReading)
{
    // The first bad seconds field ends reading with ConvertError, after the records before it have
    // come out; the message quotes the text between the colon and the first comma, which is empty
    // when the line has no comma, so #EXTINF:5 reports ''. The field is checked as soon as the
    // info line is read, so a missing or empty path line does not hide the error.
    const struct {
        std::string_view name;
        std::string body;
        std::vector<Rec> before;
        std::string message;
    } cases[] = {
        {"letters",
         "a.mp3\n#EXTINF:5,t\nb.mp3\n#EXTINF:abc,u\nc.mp3\nd.mp3\n",
         {PathOnly("a.mp3"), Info("t", 5, "b.mp3")},
         "'abc' is not a valid integer value"},
        {"no comma", "#EXTINF:5\nx.mp3\n", {}, "'' is not a valid integer value"},
        {"no comma, no field", "#EXTINF:\nx.mp3\n", {}, "'' is not a valid integer value"},
        {"empty field", "#EXTINF:,t\nx.mp3\n", {}, "'' is not a valid integer value"},
        {"trailing blank", "#EXTINF:42 ,t\nx.mp3\n", {}, "'42 ' is not a valid integer value"},
        {"fraction", "#EXTINF:4.5,t\nx.mp3\n", {}, "'4.5' is not a valid integer value"},
        {"out of range",
         "#EXTINF:2147483648,t\nx.mp3\n",
         {},
         "'2147483648' is not a valid integer value"},
        {"field ends at the first comma",
         "#EXTINF:1 2,3,t\nx.mp3\n",
         {},
         "'1 2' is not a valid integer value"},
        {"checked before the missing path",
         "a.mp3\n#EXTINF:x,t",
         {PathOnly("a.mp3")},
         "'x' is not a valid integer value"},
        {"checked before the empty path",
         "#EXTINF:x,t\n\nb.mp3\n",
         {},
         "'x' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        for (const size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + ChunkName(chunk));
            const std::string data = "#EXTM3U\n" + c.body;
            MemorySource source(data, chunk);
            M3uReader reader(source);
            ASSERT_TRUE(reader.ReadHeader());
            std::vector<Rec> records;
            M3uRecord record;
            try {
                while (reader.Next(record))
                    records.push_back(Fields(record));
                // Reached only if Next returned false without throwing.
                ADD_FAILURE() << "no ConvertError";
            } catch (const ConvertError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            // Checked after the catch, so the records gathered before the throw are compared too.
            EXPECT_EQ(records, c.before);
        }
    }
}

TEST(M3uReaderRecordsTest, ReadFailurePropagates)
{
    // Each source throws IoError(EIO) once its bytes run out, at points from inside the header to
    // mid-line; records completed before the failure must have come out, while a half-read record
    // or an info line still waiting for its path must not.
    const struct {
        std::string_view name;
        std::string data; // all the source gives before failing
        bool headerRead;
        std::vector<Rec> before;
    } cases[] = {
        {"during the header", "#EXT", false, {}},
        {"before the first record", "#EXTM3U\n", true, {}},
        {"inside a path record", "#EXTM3U\na.mp3\nb.m", true, {PathOnly("a.mp3")}},
        {"after a complete line",
         "#EXTM3U\na.mp3\nb.mp3\n",
         true,
         {PathOnly("a.mp3"), PathOnly("b.mp3")}},
        {"between info line and path", "#EXTM3U\n#EXTINF:5,t\n", true, {}},
        {"inside an info line", "#EXTM3U\na.mp3\n#EXTINF:5,", true, {PathOnly("a.mp3")}},
    };
    for (const auto& c : cases) {
        for (const size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + ChunkName(chunk));
            FailingSource source(c.data, chunk, EIO);
            M3uReader reader(source);
            bool headerRead = false;
            std::vector<Rec> records;
            try {
                headerRead = reader.ReadHeader();
                M3uRecord record;
                while (headerRead && reader.Next(record))
                    records.push_back(Fields(record));
                ADD_FAILURE() << "no IoError";
            } catch (const IoError& e) {
                EXPECT_EQ(e.ErrorNumber(), EIO);
                // The message must be exactly the text IoErrorText gives for the same error
                // number.
                EXPECT_EQ(std::string(e.what()), IoErrorText(EIO));
            }
            // headerRead stays false when ReadHeader throws, because the assignment never takes
            // place.
            EXPECT_EQ(headerRead, c.headerRead);
            EXPECT_EQ(records, c.before);
        }
    }
}

} // namespace
} // namespace oribel
