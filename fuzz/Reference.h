#pragma once

// Plain, slow restatements of the reader's and the writer's rules that the fuzz targets compare
// the real code against, and the check that stops a run when they disagree.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Stops the fuzzer with a report, in every build type (assert would vanish under NDEBUG).
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace oribel::fuzz {

// The lines of a text, kept in one string of their bytes, so that a line costs no allocation of
// its own. A line is kept as its place in that string, so the list may be moved.
struct ReferenceLineList {
    struct Place {
        size_t begin;
        size_t size;
    };
    std::string text;         // every line's bytes, one after another
    std::vector<Place> lines; // in `text`
    size_t size() const { return lines.size(); }
    bool empty() const { return lines.empty(); }
    std::string_view operator[](size_t i) const
    {
        return {text.data() + lines[i].begin, lines[i].size};
    }
};

// The lines of `bytes`: split at every LF, every CR dropped; bytes after the last LF (if any)
// form one more line.
inline ReferenceLineList ReferenceLines(std::string_view bytes)
{
    ReferenceLineList out;
    out.text.reserve(bytes.size());
    out.lines.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        const std::string_view line = bytes.substr(0, lf);
        const size_t begin = out.text.size();
        if (line.find('\r') == std::string_view::npos)
            out.text.append(line);
        else
            std::copy_if(line.begin(), line.end(), std::back_inserter(out.text),
                         [](char c) { return c != '\r'; });
        out.lines.push_back({begin, out.text.size() - begin});
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    }
    return out;
}

// The seconds field: blanks, a sign, then decimal digits in the signed 32-bit range, or after
// "$", "x", "X", "0x", "0X" hexadecimal digits up to 32 bits (negated as 32-bit values).
inline std::optional<int32_t> ReferenceSeconds(std::string_view text)
{
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view digits = text.substr(i);
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    } else if (!digits.empty() && (digits[0] == '$' || digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    __int128 value = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        if (value > (__int128{1} << 40))
            return std::nullopt; // far beyond every limit below
    }
    if (base == 16) {
        if (value > 0xFFFFFFFF)
            return std::nullopt;
        const uint32_t bits = static_cast<uint32_t>(value);
        return static_cast<int32_t>(negative ? 0u - bits : bits);
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// One record as the reader should give it; the texts are views into the lines it came from.
struct ReferenceRecord {
    std::string_view title;
    int32_t seconds = -1;
    std::string_view path;
    bool operator==(const ReferenceRecord&) const = default;
};

// The records of `lines` from `first` on, and whether a seconds field that does not convert
// ended them.
struct ReferenceRecords {
    std::vector<ReferenceRecord> records;
    bool badSeconds = false;
};

inline ReferenceRecords ReferenceParse(const ReferenceLineList& lines, size_t first)
{
    constexpr std::string_view kInfo = "#EXTINF:";
    ReferenceRecords out;
    for (size_t i = first; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.starts_with(kInfo)) {
            const size_t comma = line.find(',', kInfo.size());
            const std::string_view field = comma == std::string_view::npos
                                               ? std::string_view()
                                               : line.substr(kInfo.size(), comma - kInfo.size());
            const std::optional<int32_t> seconds = ReferenceSeconds(field);
            if (!seconds) {
                out.badSeconds = true;
                return out;
            }
            // The next line is the path, whatever it holds; none or an empty one: no record.
            if (i + 1 >= lines.size() || lines[i + 1].empty()) {
                ++i;
                continue;
            }
            ++i;
            out.records.push_back(
                {comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1),
                 *seconds, lines[i]});
        } else if (!line.empty()) {
            out.records.push_back({std::string_view(), -1, line});
        }
    }
    return out;
}

// Whether a path line is an address, never completed: a letter, then letters, digits, "+", "-"
// or "."; two characters at least (a single letter is a drive); then "://". Or "file", in any
// case, then ":/": the one-slash form of a file: URL.
inline bool ReferenceIsUrl(std::string_view line)
{
    if (line.size() >= 6) {
        std::string head(line.substr(0, 6));
        for (char& c : head)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        if (head == "file:/")
            return true;
    }
    const size_t end = line.find("://");
    if (end == std::string_view::npos || end < 2)
        return false;
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && (i == 0 || !(digit || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// The local path that a "file:" URL line names ("file:///p", "file://localhost/p" or "file:/p",
// scheme and host in any case): escapes decoded, no escaped NUL or separator; in the Windows style "/C:..."
// with "/" turned to "\", and the first "/" dropped. Nothing for any other line.
inline std::optional<std::string> ReferenceFileUrlPath(std::string_view line, bool windows)
{
    std::string lower(line.substr(0, 17));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    std::string_view rest;
    if (lower.starts_with("file:///"))
        rest = line.substr(7);
    else if (lower.starts_with("file://localhost/"))
        rest = line.substr(16);
    else if (lower.starts_with("file:/") && !lower.starts_with("file://"))
        rest = line.substr(5);
    else
        return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += windows && rest[i] == '/' ? '\\' : rest[i];
            continue;
        }
        const std::string digits(rest.substr(i + 1, 2));
        if (digits.size() != 2 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        const char byte = static_cast<char>(std::stoi(digits, nullptr, 16));
        if (byte == '\0' || byte == '/' || (windows && byte == '\\'))
            return std::nullopt;
        path += byte;
        i += 2;
    }
    if (windows) {
        const bool drive = path.size() >= 3 &&
                           ((path[1] | 0x20) >= 'a' && (path[1] | 0x20) <= 'z') && path[2] == ':' &&
                           (path.size() == 3 || path[3] == '\\');
        if (!drive)
            return std::nullopt;
        path.erase(0, 1);
    }
    return path;
}

// The file the writer should give for `entries` (anything with Title, Seconds and Path): the
// header line, then for each entry an "#EXTINF:" line of its seconds and title when the title is
// not empty, and the line of its path; every line ends with CR LF.
template <typename Entries> std::string ReferenceWrite(const Entries& entries)
{
    std::string out = "#EXTM3U\r\n";
    for (const auto& e : entries) {
        if (!e.Title.empty())
            out.append("#EXTINF:")
                .append(std::to_string(e.Seconds))
                .append(",")
                .append(e.Title)
                .append("\r\n");
        out.append(e.Path).append("\r\n");
    }
    return out;
}

} // namespace oribel::fuzz
