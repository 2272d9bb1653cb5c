#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace oribel::bench {

// Settings for a generated playlist. The same settings always give the same bytes.
struct GenOptions {
    uint64_t count = 0;           // records to write
    uint64_t seed = 1;
    std::string filesDir;         // folder the media files live under, as absolute paths name it
    std::string relativeFilesDir; // the same folder as seen from the playlist's folder ("media/")
    bool crlf = false;            // end lines with CR LF instead of LF
    // Which kind of playlist users have it looks like (see GeneratePlaylist).
    enum class Shape {
        Mixed,    // the varied shape below
        Plain,    // "Artist N - Title N", one folder, absolute paths of nearly equal length
        Cyrillic, // deep Cyrillic folders, titles of 150-250 characters, Windows-1251 and UTF-8
        LongTitles, // the varied shape, with titles of 2-8 KB on a tenth of the entries
        Cjk,      // Japanese and Chinese titles and folder names mixed with Latin
    };
    Shape shape = Shape::Mixed;
};

// The shape named "mixed", "plain", "cyrillic", "long" or "cjk"; false for another name.
bool ParseShape(std::string_view name, GenOptions::Shape& shape);

// What went into a generated playlist.
struct GenStats {
    uint64_t entries = 0;
    uint64_t infoRecords = 0;       // "#EXTINF:" + path
    uint64_t pathRecords = 0;       // bare path lines
    uint64_t absolutePaths = 0;
    uint64_t fileBytes = 0;
    uint64_t titleBytes = 0;        // sum of the titles' bytes
    uint64_t pathBytes = 0;         // sum of the path lines' bytes, as written
};

// Writes a playlist: "#EXTM3U", then about nine in ten info records and one in ten bare path
// records. Titles are ASCII, UTF-8 Cyrillic or Windows-1251 Cyrillic, some with commas; paths are
// 60-120 bytes as written, relative or absolute, spread over a few thousand folders
// (artist/album/track). `onFile` gets each record's full file name (under filesDir) so the caller
// can create some of them. Returns the playlist's bytes. Other shapes (options.shape) keep the
// header and record kinds but fill titles and paths as their names say.
std::string GeneratePlaylist(const GenOptions& options, GenStats* stats = nullptr,
                             const std::function<void(const std::string& fullPath)>& onFile = {});

// Small deterministic generator (splitmix64), so output never depends on the standard library.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t Next();
    // Uniform in [0, bound).
    uint64_t Below(uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }
    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t m_state;
};

} // namespace oribel::bench
