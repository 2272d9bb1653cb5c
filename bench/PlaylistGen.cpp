/*
 * Builds M3U playlist text for the benchmarks from fixed word tables and a seeded Random, so one
 * GenOptions value yields the same bytes on every run. GeneratePlaylist writes the varied and
 * long-title shapes itself from an artist and album table made by MakeArtists, and hands the
 * plain, Cyrillic and CJK shapes to GenerateShaped. Both write an "#EXTM3U" header, then one
 * record per entry through AppendLine, add up GenStats as they go, and pass each record's file
 * name to onFile when one is given. Every random choice draws from the Random passed down, so the
 * order of the draws fixes the output.
 */
#include "bench/PlaylistGen.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace oribel::bench {

// Adds a fixed increment to the state and scrambles the sum with two xor-shift-multiply rounds;
// the state is all that is carried between calls, so generators with equal seeds give equal
// sequences.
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

// How an artist's words are stored: ASCII Latin, UTF-8 Cyrillic, or the same Cyrillic converted by
// ToCp1251.
enum class Script { Latin, Utf8Cyrillic, Cp1251Cyrillic };

// UTF-8 Cyrillic (U+0400..U+045F) to Windows-1251; ASCII passes through.
std::string ToCp1251(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // Handles only one- and two-byte UTF-8 sequences: a lead byte of 0x80 or above is joined with
    // the next byte into a code point and both are consumed. А to я map onto one run, Ё and ё
    // separately, anything else becomes '?'. For example "ё" (U+0451) becomes 0xB8, and U+0436
    // gives 0xC0 + 0x26 = 0xE6.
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

// Each call draws exactly one value from rng; the Windows-1251 case picks from the Cyrillic table
// and converts the word, so both Cyrillic scripts choose words alike.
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
    // Reached only for a value outside the enum.
    return {};
}

std::string Words(Random& rng, Script script, uint64_t count, bool capitalize)
{
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0)
            text.push_back(' ');
        std::string w = Word(rng, script);
        // Only the first word of a Latin text is capitalized, by shifting its first letter from
        // lowercase to uppercase; the Latin table holds only lowercase ASCII words, and Cyrillic
        // words are left as they are.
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
    // The seed is mixed with a constant so the artist table uses a different sequence from the
    // main one in GeneratePlaylist, which starts from the same seed.
    Random rng(seed ^ 0xA5A5A5A5DEADBEEFULL);
    std::vector<Artist> artists;
    artists.reserve(kArtists);
    for (uint64_t i = 0; i < kArtists; ++i) {
        Artist a;
        // By index modulo 10, one artist in ten is Windows-1251 Cyrillic, three are UTF-8 Cyrillic
        // and six are Latin: of the 600, that is 60, 180 and 360.
        const uint64_t kind = i % 10;
        a.script = kind == 0 ? Script::Cp1251Cyrillic
                   : kind <= 3 ? Script::Utf8Cyrillic
                               : Script::Latin;
        a.name = Words(rng, a.script, 1 + rng.Below(2), true);
        for (uint64_t j = 0; j < kAlbumsPerArtist; ++j) {
            char year[16];
            // Each album name starts with a year from 1965 to 2024 and " - ", then one or two
            // words in the artist's script.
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

constexpr std::array<std::string_view, 32> kJapaneseWords = {
    "夜",     "川",     "光",       "踊り",     "青い",   "心",     "道",       "夏",
    "冬",     "花火",   "夢",       "街",       "石",     "雨",     "銀河",     "金色",
    "こだま", "影",     "嵐",       "朝",       "海",     "さくら", "ありがとう", "東京",
    "月",     "メロディー", "ギター", "ラジオ", "恋",     "機械",   "最後の",   "北へ",
};

constexpr std::array<std::string_view, 32> kChineseWords = {
    "夜晚", "河流", "光明", "舞蹈", "蓝色", "心跳", "道路", "夏天", "冬天", "火焰", "梦想",
    "城市", "石头", "下雨", "银色", "金色", "回声", "影子", "风暴", "早晨", "海洋", "月亮",
    "太阳", "玻璃", "公路", "电台", "爱情", "机器", "最后", "破碎", "永远", "北方",
};

std::string CjkWords(Random& rng, bool japanese, uint64_t count)
{
    std::string text;
    for (uint64_t i = 0; i < count; ++i)
        text += japanese ? kJapaneseWords[rng.Below(kJapaneseWords.size())]
                         : kChineseWords[rng.Below(kChineseWords.size())];
    return text;
}

// Writes a "#EXTINF:<seconds>,<title>" line and the path line; only GenerateShaped calls it, and
// its paths are all absolute, so each record counts as an info record, an entry and an absolute
// path.
void Record(std::string& out, GenStats& s, const std::string& title, int64_t seconds,
            const std::string& path, bool crlf)
{
    std::string line = "#EXTINF:" + std::to_string(seconds) + ",";
    line += title;
    AppendLine(out, line, crlf);
    AppendLine(out, path, crlf);
    ++s.infoRecords;
    ++s.entries;
    ++s.absolutePaths;
    s.titleBytes += title.size();
    s.pathBytes += path.size();
}

// The shapes other than the varied one; every path is absolute.
std::string GenerateShaped(const GenOptions& options, GenStats* stats,
                           const std::function<void(const std::string& fullPath)>& onFile)
{
    Random rng(options.seed);
    GenStats s;
    std::string out;
    out.reserve(static_cast<size_t>(options.count) * 160 + 16);
    // The plain shape always ends lines with CR LF, whatever options.crlf says.
    const bool crlf = options.crlf || options.shape == GenOptions::Shape::Plain;
    AppendLine(out, "#EXTM3U", crlf);
    std::string prefix = options.filesDir;
    // A non-empty filesDir gets one trailing slash so names can be appended directly; an empty one
    // leaves paths as built.
    if (!prefix.empty() && prefix.back() != '/')
        prefix.push_back('/');

    // Folders of the Cyrillic and CJK shapes, chosen from a fixed set.
    std::vector<std::string> folders;
    // The 3000 folders are made before any record, so their draws come first; each record then
    // picks one at random. Cyrillic folders are 5 to 8 levels of one or two words.
    if (options.shape == GenOptions::Shape::Cyrillic) {
        for (int i = 0; i < 3000; ++i) {
            std::string folder;
            const uint64_t depth = 5 + rng.Below(4);
            for (uint64_t d = 0; d < depth; ++d)
                folder += Words(rng, Script::Utf8Cyrillic, 1 + rng.Below(2), false) + "/";
            folders.push_back(std::move(folder));
        }
    } else if (options.shape == GenOptions::Shape::Cjk) {
        for (int i = 0; i < 3000; ++i) {
            const bool japanese = i % 2 == 0;
            // CJK folders alternate Japanese and Chinese by index, and every fifth starts with two
            // Latin words instead; the second level is a year and a title.
            std::string folder = i % 5 == 0 ? Words(rng, Script::Latin, 2, true)
                                            : CjkWords(rng, japanese, 1 + rng.Below(3));
            folder += "/" + std::to_string(1965 + rng.Below(60)) + " - " +
                      CjkWords(rng, japanese, 1 + rng.Below(3)) + "/";
            folders.push_back(std::move(folder));
        }
    }

    std::string title;
    std::string path;
    for (uint64_t n = 0; n < options.count; ++n) {
        const int64_t seconds = 90 + static_cast<int64_t>(rng.Below(390));
        switch (options.shape) {
        case GenOptions::Shape::Plain: {
            const std::string number = std::to_string(n + 1);
            title = "Artist " + number + " - Title " + number;
            path = prefix + title + ".mp3";
            break;
        }
        case GenOptions::Shape::Cyrillic: {
            const bool cp1251 = rng.Below(2) == 0;
            const size_t length = 150 + rng.Below(101);
            title.clear();
            // The target counts bytes: a Cyrillic letter is two bytes in UTF-8, so 150 to 250
            // characters become 300 to 500 bytes, and the loop stops at the first word that
            // reaches it.
            while (title.size() < length * 2) {
                if (!title.empty())
                    title.push_back(' ');
                title += Word(rng, Script::Utf8Cyrillic);
            }
            char number[16];
            // Three-digit number from n modulo 1000; entry 1234 gets "234 ".
            std::snprintf(number, sizeof number, "%03llu ",
                          static_cast<unsigned long long>(n % 1000));
            path = prefix + folders[rng.Below(folders.size())] + number +
                   Words(rng, Script::Utf8Cyrillic, 2 + rng.Below(3), false) + ".mp3";
            // Title and path are converted together, so a record is wholly Windows-1251 or wholly
            // UTF-8, each about half the time.
            if (cp1251) {
                title = ToCp1251(title);
                path = ToCp1251(path);
            }
            break;
        }
        case GenOptions::Shape::Cjk: {
            const bool japanese = rng.Below(2) == 0;
            // Of ten kinds, 0 to 2 give a Latin artist, 4 puts the song in corner brackets
            // followed by a Latin word, 5 adds a "(feat. ...)" part; the rest are plain CJK.
            const uint64_t kind = rng.Below(10);
            title = kind < 3 ? Words(rng, Script::Latin, 1 + rng.Below(2), true)
                             : CjkWords(rng, japanese, 1 + rng.Below(2));
            title += " - ";
            title += kind == 4 ? "「" + CjkWords(rng, japanese, 2) + "」、" +
                                     Words(rng, Script::Latin, 1, false)
                               : CjkWords(rng, japanese, 1 + rng.Below(4));
            if (kind == 5)
                title += " (feat. " + Words(rng, Script::Latin, 1, true) + ")";
            char number[16];
            std::snprintf(number, sizeof number, "%02llu ",
                          static_cast<unsigned long long>(1 + rng.Below(20)));
            path = prefix + folders[rng.Below(folders.size())] + number +
                   CjkWords(rng, japanese, 1 + rng.Below(3)) + ".mp3";
            break;
        }
        // GeneratePlaylist never passes these shapes here, since it writes them itself.
        case GenOptions::Shape::Mixed:
        case GenOptions::Shape::LongTitles:
            break;
        }
        Record(out, s, title, seconds, path, crlf);
        if (onFile)
            onFile(path);
    }
    // fileBytes is the whole text, header included.
    s.fileBytes = out.size();
    if (stats)
        *stats = s;
    return out;
}

} // namespace

bool ParseShape(std::string_view name, GenOptions::Shape& shape)
{
    static constexpr std::pair<std::string_view, GenOptions::Shape> kNames[] = {
        {"mixed", GenOptions::Shape::Mixed},       {"plain", GenOptions::Shape::Plain},
        {"cyrillic", GenOptions::Shape::Cyrillic}, {"long", GenOptions::Shape::LongTitles},
        {"cjk", GenOptions::Shape::Cjk},
    };
    // Compares the name exactly, case included; on no match shape is left unchanged.
    for (const auto& [n, s] : kNames) {
        if (n == name) {
            shape = s;
            return true;
        }
    }
    return false;
}

std::string GeneratePlaylist(const GenOptions& options, GenStats* stats,
                             const std::function<void(const std::string& fullPath)>& onFile)
{
    if (options.shape != GenOptions::Shape::Mixed && options.shape != GenOptions::Shape::LongTitles)
        return GenerateShaped(options, stats, onFile);
    const std::vector<Artist> artists = MakeArtists(options.seed);
    // Picks the entries that get a title of several kilobytes, apart from the main sequence so
    // that the rest of the playlist stays as in the varied shape.
    Random longPick(options.seed ^ 0x10C6710C6710C67ULL);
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
        // Per entry, 90 in 100 records carry an info line, 35 in 100 use the absolute prefix, and
        // the path aims at 60 to 120 bytes.
        const bool info = rng.Below(100) < 90;
        const bool absolute = rng.Below(100) < 35;
        const uint64_t targetLength = 60 + rng.Below(61);

        // The song's name; the file is named after it.
        std::string song = Words(rng, artist.script, 1 + rng.Below(4), true);
        // Six in 100 songs get a comma and more words, four in 100 a "(live, year)" part; such
        // commas end up inside the #EXTINF title.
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
        // Seven-digit entry number and a space, "0000042 " for n = 42, which keeps file names
        // distinct within an album.
        std::snprintf(number, sizeof number, "%07llu ", static_cast<unsigned long long>(n));
        path.assign(prefix).append(artist.name).push_back('/');
        path.append(album).push_back('/');
        path.append(number);
        const size_t fixed =
            prefix.size() + folderPart + std::char_traits<char>::length(number) + 4; // ".mp3"
        std::string fileWords;
        // fixed counts the prefix, "artist/album/", the number and ".mp3"; the +1 is the space
        // before each word, counted for the first word too. With fixed 50 and target 60, "night"
        // fits (50+0+5+1 = 56) but "river" does not (50+5+5+1 = 61), giving a 55-byte path; the
        // word that does not fit still used a draw.
        for (;;) {
            std::string w = Word(rng, artist.script);
            if (fixed + fileWords.size() + w.size() + 1 > targetLength)
                break;
            if (!fileWords.empty())
                fileWords.push_back(' ');
            fileWords += w;
        }
        // When fixed alone leaves no room for a word, the file is named "track" and the path may
        // exceed the target.
        if (fileWords.empty())
            fileWords = "track";
        path.append(fileWords).append(".mp3");

        if (info) {
            int64_t seconds;
            const uint64_t kind = rng.Below(100);
            // One in 100 info records has -1 seconds, one has 3600 to 23599, the rest 90 to 479.
            if (kind == 0)
                seconds = -1;
            else if (kind == 1)
                seconds = 3600 + static_cast<int64_t>(rng.Below(20000));
            else
                seconds = 90 + static_cast<int64_t>(rng.Below(390));
            title.assign(artist.name).append(" - ").append(song);
            // A tenth of the info records, chosen by longPick, grow to at least 2048 to 8192 bytes
            // by whole words, so the last word may overshoot the length.
            if (options.shape == GenOptions::Shape::LongTitles && longPick.Below(10) == 0) {
                const uint64_t length = 2048 + longPick.Below(6145);
                while (title.size() < length)
                    title.append(" ").append(Word(longPick, artist.script));
            }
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
            // Swaps the prefix the path was built with for absolutePrefix, so onFile gets a name
            // under filesDir for relative records too.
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
