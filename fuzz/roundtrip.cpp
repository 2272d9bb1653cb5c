// Reads arbitrary bytes as the window does (header, records, paths completed against the
// playlist's folder), writes the entries, reads the written file again and requires the same
// entries; writing those again must give the same bytes.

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
#include "fuzz/Reference.h"

using namespace oribel;

namespace {

// The entries of a playlist; a seconds field that does not convert ends the list there, as it
// ends the window's read.
std::vector<PlaylistEntry> Read(std::string_view bytes, const std::string& folder, PathStyle style,
                                bool& complete)
{
    std::vector<PlaylistEntry> entries;
    MemorySource source(bytes);
    M3uReader reader(source);
    complete = false;
    if (!reader.ReadHeader())
        return entries;
    try {
        M3uRecord record;
        while (reader.Next(record)) {
            PlaylistEntry e;
            e.Title = std::move(record.Title);
            e.Seconds = record.Seconds;
            e.Path = CompletePath(record.Path, folder, style);
            entries.push_back(std::move(e));
        }
        complete = true;
    } catch (const ConvertError&) {
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PathStyle style = size % 2 == 0 ? PathStyle::Posix : PathStyle::Windows;
    const std::string folder = style == PathStyle::Posix ? "/music/" : "C:\\music\\";

    bool complete = false;
    std::vector<PlaylistEntry> first = Read(bytes, folder, style, complete);
    const std::string written = PlaylistBytes(first);

    // Writing in small pieces gives the same bytes.
    std::string pieces;
    FUZZ_CHECK(WritePlaylist(
        first,
        [&pieces](std::string_view piece) {
            pieces.append(piece);
            return true;
        },
        7));
    FUZZ_CHECK(pieces == written);

    // An entry without a title is written as its path alone: its duration is not kept.
    for (PlaylistEntry& e : first)
        if (e.Title.empty())
            e.Seconds = -1;

    bool secondComplete = false;
    const std::vector<PlaylistEntry> second = Read(written, folder, style, secondComplete);
    FUZZ_CHECK(secondComplete); // what we write we can always read
    FUZZ_CHECK(second.size() == first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        FUZZ_CHECK(second[i].Title == first[i].Title);
        FUZZ_CHECK(second[i].Seconds == first[i].Seconds);
        FUZZ_CHECK(second[i].Path == first[i].Path);
    }
    FUZZ_CHECK(PlaylistBytes(second) == written);
    return 0;
}
