// The playlist reader over arbitrary bytes, fed in pieces of several sizes and through line
// buffers of several sizes, compared line by line and record by record with the plain reference.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteSource.h"
#include "core/Errors.h"
#include "core/M3uReader.h"
#include "fuzz/Reference.h"

using namespace oribel;
using namespace oribel::fuzz;

namespace {

struct Config {
    size_t chunk;      // most bytes one read of the source gives
    size_t bufferSize; // the line reader's starting buffer
};

// Small pieces and buffers move the unread bytes on every read; keep that to small inputs so a
// long line does not make the run quadratic.
std::vector<Config> Configs(size_t size)
{
    std::vector<Config> configs{{SIZE_MAX, 1024 * 1024}};
    if (size < 4096) {
        configs.push_back({1, 1});
        configs.push_back({3, 7});
    } else {
        configs.push_back({size / 37 + 1, 16});
    }
    return configs;
}

void CheckLines(std::string_view bytes, const std::vector<std::string>& expected, Config config)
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

void CheckRecords(std::string_view bytes, const std::vector<std::string>& lines, bool withHeader,
                  size_t chunk)
{
    MemorySource source(bytes, chunk);
    M3uReader reader(source);
    size_t first = 0;
    if (withHeader) {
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
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = ReferenceLines(bytes);
    const std::vector<Config> configs = Configs(size);
    for (const Config& config : configs)
        CheckLines(bytes, lines, config);
    // Every playlist reader holds a 1 MiB buffer, which makes it costly under the sanitizers:
    // the header check in small pieces, and the records alone in one piece.
    CheckRecords(bytes, lines, true, configs.back().chunk);
    CheckRecords(bytes, lines, false, configs.front().chunk);
    return 0;
}
