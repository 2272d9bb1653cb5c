#include "bench/PlaylistGen.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

namespace oribel::bench {

uint64_t Random::Next()
{
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {

constexpr std::array<std::string_view, 40> kLatinWords = {
    "night",  "river",   "light",  "dance",  "blue",    "heart",  "road",    "summer",
    "winter", "fire",    "dream",  "city",   "stone",   "rain",   "silver",  "golden",
    "echo",   "shadow",  "velvet", "storm",  "morning", "ocean",  "wild",    "electric",
    "garden", "mirror",  "paper",  "moon",   "sun",     "glass",  "highway", "radio",
    "love",   "machine", "last",   "broken", "forever", "little", "north",   "crystal",
};

// UTF-8 source text; Windows-1251 variants are made from these.
constexpr std::array<std::string_view, 40> kCyrillicWords = {
    "ночь",   "река",    "свет",    "танец",   "синий",  "сердце",  "дорога", "лето",
    "зима",   "огонь",   "мечта",   "город",   "камень", "дождь",   "серебро", "золото",
    "эхо",    "тень",    "бархат",  "гроза",   "утро",   "океан",   "дикий",  "ёлка",
    "сад",    "зеркало", "бумага",  "луна",    "солнце", "стекло",  "шоссе",  "радио",
    "любовь", "машина",  "последний", "разбитый", "навсегда", "маленький", "север", "Кино",
};

enum class Script { Latin, Utf8Cyrillic, Cp1251Cyrillic };

// UTF-8 Cyrillic (U+0400..U+045F) to Windows-1251; ASCII passes through.
std::string ToCp1251(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        const auto b2 = static_cast<unsigned char>(utf8[i + 1]);
        const unsigned cp = ((b & 0x1Fu) << 6) | (b2 & 0x3Fu);
        ++i;
        unsigned char c = '?';
        if (cp >= 0x410 && cp <= 0x44F)
            c = static_cast<unsigned char>(0xC0 + (cp - 0x410));
        else if (cp == 0x401)
            c = 0xA8;
        else if (cp == 0x451)
            c = 0xB8;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string Word(Random& rng, Script script)
{
    switch (script) {
    case Script::Latin:
        return std::string(kLatinWords[rng.Below(kLatinWords.size())]);
    case Script::Utf8Cyrillic:
        return std::string(kCyrillicWords[rng.Below(kCyrillicWords.size())]);
    case Script::Cp1251Cyrillic:
        return ToCp1251(kCyrillicWords[rng.Below(kCyrillicWords.size())]);
    }
    return {};
}

std::string Words(Random& rng, Script script, uint64_t count, bool capitalize)
{
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0)
            text.push_back(' ');
        std::string w = Word(rng, script);
        if (capitalize && i == 0 && script == Script::Latin && !w.empty())
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
        text += w;
    }
    return text;
}

struct Artist {
    Script script;
    std::string name;
    std::vector<std::string> albums;
};

constexpr uint64_t kArtists = 600;
constexpr uint64_t kAlbumsPerArtist = 6;

std::vector<Artist> MakeArtists(uint64_t seed)
{
    Random rng(seed ^ 0xA5A5A5A5DEADBEEFULL);
    std::vector<Artist> artists;
    artists.reserve(kArtists);
    for (uint64_t i = 0; i < kArtists; ++i) {
        Artist a;
        const uint64_t kind = i % 10;
        a.script = kind == 0 ? Script::Cp1251Cyrillic
                   : kind <= 3 ? Script::Utf8Cyrillic
                               : Script::Latin;
        a.name = Words(rng, a.script, 1 + rng.Below(2), true);
        for (uint64_t j = 0; j < kAlbumsPerArtist; ++j) {
            char year[16];
            std::snprintf(year, sizeof year, "%llu - ",
                          static_cast<unsigned long long>(1965 + rng.Below(60)));
            a.albums.push_back(year + Words(rng, a.script, 1 + rng.Below(2), true));
        }
        artists.push_back(std::move(a));
    }
    return artists;
}

void AppendLine(std::string& out, std::string_view line, bool crlf)
{
    out.append(line);
    if (crlf)
        out.push_back('\r');
    out.push_back('\n');
}

} // namespace

std::string GeneratePlaylist(const GenOptions& options, GenStats* stats,
                             const std::function<void(const std::string& fullPath)>& onFile)
{
    const std::vector<Artist> artists = MakeArtists(options.seed);
    Random rng(options.seed);
    GenStats s;
    std::string out;
    out.reserve(static_cast<size_t>(options.count) * 130 + 16);
    AppendLine(out, "#EXTM3U", options.crlf);

    std::string absolutePrefix = options.filesDir;
    if (!absolutePrefix.empty() && absolutePrefix.back() != '/')
        absolutePrefix.push_back('/');
    std::string relativePrefix = options.relativeFilesDir;
    if (!relativePrefix.empty() && relativePrefix.back() != '/')
        relativePrefix.push_back('/');

    std::string path;
    std::string title;
    std::string line;
    for (uint64_t n = 0; n < options.count; ++n) {
        const Artist& artist = artists[rng.Below(artists.size())];
        const std::string& album = artist.albums[rng.Below(artist.albums.size())];
        const bool info = rng.Below(100) < 90;
        const bool absolute = rng.Below(100) < 35;
        const uint64_t targetLength = 60 + rng.Below(61);

        // The song's name; the file is named after it.
        std::string song = Words(rng, artist.script, 1 + rng.Below(4), true);
        const uint64_t commaKind = rng.Below(100);
        if (commaKind < 6)
            song += ", " + Words(rng, artist.script, 1 + rng.Below(2), false);
        else if (commaKind < 10)
            song += " (live, " + std::to_string(1970 + rng.Below(55)) + ")";

        // Path: <prefix><artist>/<album>/<number> <song words...>.mp3, filled towards the target
        // length with whole words.
        const std::string& prefix = absolute ? absolutePrefix : relativePrefix;
        const size_t folderPart = artist.name.size() + 1 + album.size() + 1;
        char number[24];
        std::snprintf(number, sizeof number, "%07llu ", static_cast<unsigned long long>(n));
        path.assign(prefix).append(artist.name).push_back('/');
        path.append(album).push_back('/');
        path.append(number);
        const size_t fixed =
            prefix.size() + folderPart + std::char_traits<char>::length(number) + 4; // ".mp3"
        std::string fileWords;
        for (;;) {
            std::string w = Word(rng, artist.script);
            if (fixed + fileWords.size() + w.size() + 1 > targetLength)
                break;
            if (!fileWords.empty())
                fileWords.push_back(' ');
            fileWords += w;
        }
        if (fileWords.empty())
            fileWords = "track";
        path.append(fileWords).append(".mp3");

        if (info) {
            int64_t seconds;
            const uint64_t kind = rng.Below(100);
            if (kind == 0)
                seconds = -1;
            else if (kind == 1)
                seconds = 3600 + static_cast<int64_t>(rng.Below(20000));
            else
                seconds = 90 + static_cast<int64_t>(rng.Below(390));
            title.assign(artist.name).append(" - ").append(song);
            line.assign("#EXTINF:").append(std::to_string(seconds)).push_back(',');
            line.append(title);
            AppendLine(out, line, options.crlf);
            ++s.infoRecords;
            s.titleBytes += title.size();
        } else {
            ++s.pathRecords;
        }
        AppendLine(out, path, options.crlf);
        ++s.entries;
        s.pathBytes += path.size();
        if (absolute)
            ++s.absolutePaths;

        if (onFile) {
            std::string full = absolutePrefix;
            full.append(path, prefix.size(), std::string::npos);
            onFile(full);
        }
    }
    s.fileBytes = out.size();
    if (stats)
        *stats = s;
    return out;
}

} // namespace oribel::bench
