// Reads arbitrary bytes as the window does (header, records, paths completed against the
// playlist's folder), writes the entries, reads the written file again and requires the same
// entries; the writer's bytes must be those of the plain reference, and writing the entries read
// back must give them again.
//
// Input: two bytes that choose how this input is read and written, then the playlist's bytes.
//   byte 0: bit 0 set: Windows paths, clear: POSIX paths; bits 1-4 the size of the pieces the
//           writer hands over (kWriteChunks); bits 5-7 100: the sizes of 256 KiB and more
//           may be chosen for the pieces and the line reader's buffer (else the next smaller
//           entry stands for them)
//   byte 1: bits 0-3 the most bytes one read of the source gives (kReadChunks); bits 4-7 the
//           line reader's starting buffer (kReadBuffers)
// Each input is read and written once in each direction, so it costs in proportion to its size;
// over a campaign the fuzzer reaches every combination. fuzz/make_corpus.py writes the seeds in
// this layout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteSource.h"
#include "core/Errors.h"
#include "core/M3uReader.h"
#include "core/M3uWriter.h"
#include "core/PathCompletion.h"
#include "core/PlaylistEntry.h"
#include "fuzz/Leading.h"
#include "fuzz/Reference.h"

using namespace oribel;
using namespace oribel::fuzz;

namespace {

// Written pieces from one an entry (0) over a few bytes to the default of 1 MiB.
constexpr size_t kWriteChunks[16] = {0,    1,    2,    7,     16,    64,    100,     1000,
                                     4095, 4096, 4097, 16384, 65536, 65537, 1 << 18, 1 << 20};
// Read pieces that split every kind of line end, up to the whole input.
constexpr size_t kReadChunks[16] = {1,  2,  3,  4,   5,    7,    8,     13,
                                    63, 64, 65, 256, 1000, 4097, 16385, SIZE_MAX};

// Starting buffers of the line reader, from one byte (grown by every long line) to the default;
// kInputSize stands for a buffer of the input's size. A small buffer comes first: it is what
// most inputs get, and it costs no more than the input needs.
constexpr size_t kInputSize = 0;
constexpr size_t kReadBuffers[16] = {4096,      1,     2,     7,     16,
                                     63,        64,    65,    1000,  3000,
                                     16384,     16385, 32768, 65536, LineReader::kDefaultBufferSize,
                                     kInputSize};

struct Config {
    PathStyle style;
    size_t writeChunk;
    size_t readChunk;
    size_t readBuffer;
};

// The config the leading bytes choose; `bytes` is left with the playlist.
Config TakeConfig(std::string_view& bytes)
{
    const LeadingBytes leading = TakeLeadingBytes(bytes);
    Config config;
    config.style = (leading.first & 1) != 0 ? PathStyle::Windows : PathStyle::Posix;
    // The writer reserves a whole piece, the line reader zero-fills its whole buffer.
    const bool costly = AllowsCostly(leading.first);
    config.writeChunk = kWriteChunks[SizeIndex((leading.first >> 1) & 0x0F, 14, 15, costly)];
    config.readChunk = ReadPiece(kReadChunks[leading.second & 0x0F], bytes.size());
    config.readBuffer = kReadBuffers[SizeIndex(leading.second >> 4, 14, 14, costly)];
    if (config.readBuffer == kInputSize)
        config.readBuffer = bytes.size();
    return config;
}

// The entries of a playlist; a seconds field that does not convert ends the list there, as it
// ends the window's read.
std::vector<PlaylistEntry> Read(std::string_view bytes, const std::string& folder,
                                const Config& config, bool& complete)
{
    std::vector<PlaylistEntry> entries;
    MemorySource source(bytes, config.readChunk);
    M3uReader reader(source, config.readBuffer);
    complete = false;
    if (!reader.ReadHeader())
        return entries;
    try {
        M3uRecord record;
        while (reader.Next(record)) {
            PlaylistEntry e;
            e.Title = std::move(record.Title);
            e.Seconds = record.Seconds;
            SetEntryPath(e, record.Path, folder, config.style);
            // An address stays as it was read.
            FUZZ_CHECK((e.Kind != PathKind::Plain) == ReferenceIsUrl(record.Path));
            FUZZ_CHECK(e.Kind == PathKind::Plain || e.Path == record.Path);
            entries.push_back(std::move(e));
        }
        complete = true;
    } catch (const ConvertError&) {
    }
    return entries;
}

// The bytes written for `entries`, in pieces of `chunk`; `expected` is the size they should have.
std::string Write(const std::vector<PlaylistEntry>& entries, size_t chunk, size_t expected)
{
    std::string all;
    all.reserve(expected);
    FUZZ_CHECK(WritePlaylist(
        entries,
        [&all](std::string_view piece) {
            all.append(piece);
            return true;
        },
        chunk));
    return all;
}

// Reads the written file as the first read did and requires `entries` again, record by record.
// The records are taken as views, so the reader's other way of giving them is checked as well,
// and no second list is built.
void CheckReadBack(std::string_view written, const std::vector<PlaylistEntry>& entries,
                   const std::string& folder, const Config& config)
{
    MemorySource source(written, config.readChunk);
    M3uReader reader(source, config.readBuffer);
    FUZZ_CHECK(reader.ReadHeader());
    size_t count = 0;
    bool complete = false;
    try {
        M3uRecordView record;
        while (reader.Next(record)) {
            FUZZ_CHECK(count < entries.size());
            const PlaylistEntry& want = entries[count];
            FUZZ_CHECK(record.Title == want.Title);
            FUZZ_CHECK(record.Seconds == want.Seconds);
            PlaylistEntry got;
            SetEntryPath(got, record.Path, folder, config.style);
            FUZZ_CHECK(got.Path == want.Path);
            FUZZ_CHECK(got.Kind == want.Kind);
            ++count;
        }
        complete = true;
    } catch (const ConvertError&) {
    }
    FUZZ_CHECK(complete); // what we write we can always read
    FUZZ_CHECK(count == entries.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Config config = TakeConfig(bytes);
    const std::string folder = config.style == PathStyle::Posix ? "/music/" : "C:\\music\\";

    bool complete = false;
    std::vector<PlaylistEntry> first = Read(bytes, folder, config, complete);
    const std::string reference = ReferenceWrite(first);
    const std::string written = Write(first, config.writeChunk, reference.size());
    FUZZ_CHECK(written == reference);

    // A sink that refuses a piece stops the writing there.
    size_t pieces = 0;
    FUZZ_CHECK(!WritePlaylist(
        first,
        [&pieces](std::string_view) {
            ++pieces;
            return false;
        },
        config.writeChunk));
    FUZZ_CHECK(pieces == 1);

    // An entry without a title is written as its path alone: its duration is not kept.
    for (PlaylistEntry& e : first)
        if (e.Title.empty())
            e.Seconds = -1;

    CheckReadBack(written, first, folder, config);
    // The entries read back are these: writing them gives the same bytes again.
    FUZZ_CHECK(Write(first, config.writeChunk, written.size()) == written);
    return 0;
}
