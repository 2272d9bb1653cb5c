// The playlist reader over arbitrary bytes, compared line by line and record by record with the
// plain reference.
//
// Input: two bytes that choose how this input is read, then the playlist's bytes.
//   byte 0: bits 0-3 the most bytes one read of the source gives (kChunks)
//   byte 1: bits 0-3 the line reader's starting buffer (kBuffers); bit 4 set: the playlist
//           reader checks the header line first, clear: it reads every line as records;
//           bits 5-7 100: the default buffer may be chosen (else 65536 stands for it)
// Each input is read once, in one way, so it costs in proportion to its size; over a campaign
// the fuzzer reaches every combination. fuzz/make_corpus.py writes the seeds in this layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteSource.h"
#include "core/Errors.h"
#include "core/M3uReader.h"
#include "fuzz/Leading.h"
#include "fuzz/Reference.h"

using namespace oribel;
using namespace oribel::fuzz;

namespace {

// Pieces that split every kind of line end and block of the line index, up to the whole input.
constexpr size_t kChunks[16] = {1,  2,  3,  4,   5,    7,    8,     13,
                                63, 64, 65, 256, 1000, 4097, 16385, SIZE_MAX};
// Buffers from one byte (grown by every long line) over the 64-byte scan blocks and the 16 KiB
// index span to the default; the last entry stands for a buffer of the input's size, which the
// whole input just fills.
constexpr size_t kInputSize = 0;
constexpr size_t kBuffers[16] = {1,         2,     7,     16,    63,
                                 64,        65,    1000,  3000,  4096,
                                 16384,     16385, 32768, 65536, LineReader::kDefaultBufferSize,
                                 kInputSize};
constexpr size_t kDefaultBuffer = 14; // zero-filled whole: chosen rarely

struct Config {
    size_t chunk;      // most bytes one read of the source gives
    size_t bufferSize; // the line reader's starting buffer
    bool withHeader;   // the playlist reader checks the header line first
};

// The config the leading bytes choose; `bytes` is left with the playlist.
Config TakeConfig(std::string_view& bytes)
{
    const LeadingBytes leading = TakeLeadingBytes(bytes);
    Config config;
    config.chunk = ReadPiece(kChunks[leading.first & 0x0F], bytes.size());
    config.bufferSize = kBuffers[SizeIndex(leading.second & 0x0F, kDefaultBuffer, kDefaultBuffer,
                                           AllowsCostly(leading.second))];
    if (config.bufferSize == kInputSize)
        config.bufferSize = bytes.size();
    config.withHeader = (leading.second & 0x10) != 0;
    return config;
}

void CheckLines(std::string_view bytes, const ReferenceLineList& expected, Config config)
{
    MemorySource source(bytes, config.chunk);
    LineReader reader(source, config.bufferSize);
    std::string_view line;
    size_t count = 0;
    while (reader.Next(line)) {
        FUZZ_CHECK(count < expected.size());
        FUZZ_CHECK(line == expected[count]);
        ++count;
    }
    FUZZ_CHECK(count == expected.size());
    FUZZ_CHECK(!reader.Next(line)); // the end stays the end
}

void CheckRecords(std::string_view bytes, const ReferenceLineList& lines, Config config)
{
    MemorySource source(bytes, config.chunk);
    M3uReader reader(source, config.bufferSize);
    size_t first = 0;
    if (config.withHeader) {
        const bool header = reader.ReadHeader();
        FUZZ_CHECK(header == (!lines.empty() && lines[0] == M3uReader::kHeader));
        if (!header)
            return; // the rest of a cut first line would follow: not a playlist anyway
        first = 1;
    }
    const ReferenceRecords expected = ReferenceParse(lines, first);
    size_t count = 0;
    bool badSeconds = false;
    try {
        M3uRecordView record;
        while (reader.Next(record)) {
            FUZZ_CHECK(count < expected.records.size());
            const ReferenceRecord& want = expected.records[count];
            FUZZ_CHECK(record.Title == want.title);
            FUZZ_CHECK(record.Seconds == want.seconds);
            FUZZ_CHECK(record.Path == want.path);
            ++count;
        }
    } catch (const ConvertError&) {
        badSeconds = true;
    }
    FUZZ_CHECK(badSeconds == expected.badSeconds);
    FUZZ_CHECK(count == expected.records.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Config config = TakeConfig(bytes);
    const ReferenceLineList lines = ReferenceLines(bytes);
    CheckLines(bytes, lines, config);
    CheckRecords(bytes, lines, config);
    return 0;
}
