// The line reader and the record reader against plain reference versions written here, over many
// generated inputs read in chunks and buffers of many sizes.
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteSource.h"
#include "core/Duration.h"
#include "core/Errors.h"
#include "core/M3uReader.h"

namespace oribel {
namespace {

struct Line {
    std::string text;
    uint64_t position; // bytes taken up once the line is read
    bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* os)
{
    *os << testing::PrintToString(line.text) << " @" << line.position;
}

// The rules in their plainest form: LF ends a line, every CR is dropped, bytes after the last
// LF make one more line.
std::vector<Line> ReferenceLines(std::string_view data)
{
    std::vector<Line> lines;
    std::string text;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n') {
            lines.push_back({text, i + 1});
            text.clear();
        } else if (data[i] != '\r') {
            text.push_back(data[i]);
        }
    }
    if (!data.empty() && data.back() != '\n')
        lines.push_back({text, data.size()});
    return lines;
}

std::vector<Line> ReaderLines(std::string_view data, size_t chunk, size_t bufferSize)
{
    MemorySource source(data, chunk);
    LineReader reader(source, bufferSize);
    std::vector<Line> lines;
    std::string_view line;
    while (reader.Next(line)) {
        lines.push_back({std::string(line), reader.Position()});
        if (lines.size() > data.size()) {
            ADD_FAILURE() << "more lines than bytes";
            break;
        }
    }
    EXPECT_EQ(reader.Position(), data.size()) << "everything read at the end";
    return lines;
}

// Random text from pieces: text bytes, lone CRs, LFs, CR LFs, and long runs of each, so that
// line ends fall on every place of the scanned blocks and read chunks, lines cross them, and
// some stretches hold far more line ends than bytes of text.
std::string Generate(std::mt19937& random, size_t pieces)
{
    // Weights differ per input so that some inputs are mostly CR LF, some mostly lone CRs.
    std::uniform_int_distribution<int> weight(0, 8);
    std::discrete_distribution<int> piece({double(weight(random)) + 1, double(weight(random)),
                                           double(weight(random)) + 1, double(weight(random)) + 1,
                                           0.3, 0.3, 0.3, 0.3});
    std::uniform_int_distribution<size_t> runLength(1, 300);
    std::string data;
    for (size_t i = 0; i < pieces; ++i) {
        switch (piece(random)) {
        case 0:
            data += 'a';
            break;
        case 1:
            data += '\r';
            break;
        case 2:
            data += '\n';
            break;
        case 3:
            data += "\r\n";
            break;
        case 4:
            data.append(runLength(random), 'a');
            break;
        case 5:
            data.append(runLength(random), '\r');
            break;
        case 6:
            data.append(runLength(random), '\n');
            break;
        default:
            for (size_t n = runLength(random); n > 0; --n)
                data += "\r\n";
            break;
        }
    }
    return data;
}

constexpr size_t kChunks[] = {1, 2, 3, 7, 64, 4096, SIZE_MAX};

TEST(LineReaderDifferentialTest, MatchesReferenceOnGeneratedInputs)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pieces(0, 120);
    for (int input = 0; input < 400; ++input) {
        const std::string data = Generate(random, pieces(random));
        const std::vector<Line> expected = ReferenceLines(data);
        for (const size_t chunk : kChunks) {
            for (const size_t bufferSize :
                 {size_t{1}, size_t{5}, size_t{64}, size_t{100}, LineReader::kDefaultBufferSize}) {
                SCOPED_TRACE("input " + std::to_string(input) + " (" +
                             testing::PrintToString(data) + "), chunk " + std::to_string(chunk) +
                             ", buffer " + std::to_string(bufferSize));
                ASSERT_EQ(ReaderLines(data, chunk, bufferSize), expected);
            }
        }
    }
}

// Inputs of several hundred kilobytes: many index spans and full index lists, and buffer refills
// at every kind of place.
TEST(LineReaderDifferentialTest, MatchesReferenceOnLargeInputs)
{
    std::mt19937 random(77);
    for (int input = 0; input < 6; ++input) {
        const std::string data = Generate(random, 20000);
        const std::vector<Line> expected = ReferenceLines(data);
        for (const size_t chunk : {size_t{7}, size_t{4096}, SIZE_MAX}) {
            for (const size_t bufferSize : {size_t{1000}, size_t{65536}, size_t{1} << 20}) {
                SCOPED_TRACE("input " + std::to_string(input) + " of " +
                             std::to_string(data.size()) + " bytes, chunk " +
                             std::to_string(chunk) + ", buffer " + std::to_string(bufferSize));
                ASSERT_EQ(ReaderLines(data, chunk, bufferSize), expected);
            }
        }
    }
}

struct Record {
    std::string title;
    int32_t seconds;
    std::string path;
    uint64_t position;
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& r, std::ostream* os)
{
    *os << "{" << testing::PrintToString(r.title) << ", " << r.seconds << ", "
        << testing::PrintToString(r.path) << " @" << r.position << "}";
}

// The record rules over the reference lines; the header line is not among `data`.
std::vector<Record> ReferenceRecords(std::string_view data, uint64_t headerSize)
{
    const std::vector<Line> lines = ReferenceLines(data);
    std::vector<Record> records;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        if (text.starts_with("#EXTINF:")) {
            const size_t comma = text.find(',');
            const int32_t seconds = StrToInt(std::string_view(text).substr(8, comma - 8));
            if (i + 1 == lines.size() || lines[i + 1].text.empty()) {
                ++i;
                continue;
            }
            ++i;
            records.push_back(
                {text.substr(comma + 1), seconds, lines[i].text, headerSize + lines[i].position});
        } else if (!text.empty()) {
            records.push_back({"", -1, text, headerSize + lines[i].position});
        }
    }
    return records;
}

// Playlists of info records, path records and empty lines, with LF, CR LF and lone CRs.
std::string GeneratePlaylistBody(std::mt19937& random, size_t lines)
{
    const std::string_view seconds[] = {"0", "5", "245", "-1", "3600", "12345678", " 7", "$1F"};
    const std::string_view texts[] = {"a", "Artist - Title, with a comma", "",
                                      "/music/a long folder name/track.mp3", "#EXTINF"};
    const std::string_view ends[] = {"\n", "\r\n", "\r", "\r\r\n"};
    std::uniform_int_distribution<size_t> kind(0, 9);
    std::uniform_int_distribution<size_t> pick(0, 1000);
    std::string body;
    for (size_t i = 0; i < lines; ++i) {
        if (kind(random) < 5)
            body += "#EXTINF:" + std::string(seconds[pick(random) % std::size(seconds)]) + ",";
        body += texts[pick(random) % std::size(texts)];
        // Mostly one kind of line end, as in real files.
        const size_t end = pick(random);
        body += ends[end < 900 ? 0 : end % std::size(ends)];
    }
    return body;
}

TEST(M3uReaderDifferentialTest, RecordsAndPositionsMatchTheReference)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<size_t> lines(0, 60);
    for (int input = 0; input < 300; ++input) {
        const std::string header = input % 2 == 0 ? "#EXTM3U\n" : "#EXTM3U\r\n";
        const std::string body = GeneratePlaylistBody(random, lines(random));
        const std::vector<Record> expected = ReferenceRecords(body, header.size());
        const std::string data = header + body;
        for (const size_t chunk : kChunks) {
            SCOPED_TRACE("input " + std::to_string(input) + " (" + testing::PrintToString(data) +
                         "), chunk " + std::to_string(chunk));
            MemorySource source(data, chunk);
            M3uReader reader(source);
            ASSERT_TRUE(reader.ReadHeader());
            std::vector<Record> records;
            M3uRecordView record;
            while (reader.Next(record)) {
                records.push_back({std::string(record.Title), record.Seconds,
                                   std::string(record.Path), reader.Position()});
                ASSERT_LE(records.size(), data.size());
            }
            ASSERT_EQ(records, expected);
        }
    }
}

// A seconds field gives the same value, or the same error, as the full conversion, whether the
// line is short or long and whether the field takes the quick way or not.
TEST(M3uReaderDifferentialTest, SecondsMatchTheFullConversion)
{
    const std::string_view fields[] = {
        "0",           "7",           "42",         "319",        "3600",       "007",
        "-1",          "-0",          "-42",        "1234567",    "-1234567",   "12345678",
        "-12345678",   "123456789",   "999999999",  "1000000000", "2147483647", "2147483648",
        "-2147483648", "-2147483649", "4294967295", "",           "-",          "--1",
        "+5",          " 5",          "5 ",         "1a",         "a1",         "1-",
        "$1F",         "x10",         "0x7FFFFFFF", "0xFFFFFFFF", "-$10",       "4.5",
        "1\x80",       "9:",          "/5",         "5\t",
    };
    for (const std::string_view field : fields) {
        for (const std::string_view title : {"", "t", "Artist - A rather long title"}) {
            const std::string data =
                "#EXTM3U\n#EXTINF:" + std::string(field) + "," + std::string(title) + "\nx.mp3\n";
            SCOPED_TRACE(testing::PrintToString(data));
            const std::optional<int32_t> expected = ParseSeconds(field);
            for (const size_t chunk : {size_t{1}, size_t{5}, SIZE_MAX}) {
                MemorySource source(data, chunk);
                M3uReader reader(source);
                ASSERT_TRUE(reader.ReadHeader());
                M3uRecord record;
                if (expected) {
                    ASSERT_TRUE(reader.Next(record));
                    EXPECT_EQ(record.Seconds, *expected);
                    EXPECT_EQ(record.Title, title);
                    EXPECT_EQ(record.Path, "x.mp3");
                } else {
                    EXPECT_THROW(reader.Next(record), ConvertError);
                }
            }
        }
    }
}

} // namespace
} // namespace oribel
