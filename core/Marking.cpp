/*
 * Sets and reads the marks of playlist rows and finds text in their raw bytes. Row ranges are
 * normalised first, then ApplyMarkCommand changes each row's mark through Applied. SetAllMarks and
 * MarkWhere act on whole lists, and MarkedPathsFromLast collects the decoded paths of marked rows
 * in reverse row order. TextQuery encodes a UTF-16 query once into UTF-8 and once into
 * Windows-1251 bytes, and FoundIn picks which of the two to look for by whether the searched bytes
 * are valid UTF-8.
 */
#include "core/Marking.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/PathCompletion.h"
#include "core/Text.h"

namespace oribel {

std::vector<RowRange> NormalizeRanges(std::vector<RowRange> ranges)
{
    // Empty ranges (Last before First) are dropped before sorting, so they can never widen a
    // merged range.
    std::erase_if(ranges, [](const RowRange& r) { return r.Last < r.First; });
    std::sort(ranges.begin(), ranges.end(),
              [](const RowRange& a, const RowRange& b) { return a.First < b.First; });
    std::vector<RowRange> out;
    for (const RowRange& r : ranges) {
        // A range that starts at or before the previous end plus one is merged: [0,3] and [4,6]
        // become [0,6], while [0,3] and [5,6] stay apart. The sum is taken in int64_t so that a
        // Last of INT_MAX does not overflow.
        if (!out.empty() &&
            static_cast<int64_t>(r.First) <= static_cast<int64_t>(out.back().Last) + 1)
            out.back().Last = std::max(out.back().Last, r.Last);
        else
            out.push_back(r);
    }
    return out;
}

MarkState Applied(MarkCommand command, MarkState mark)
{
    switch (command) {
    case MarkCommand::Mark:
        return MarkState::Marked;
    case MarkCommand::Unmark:
        return MarkState::Unmarked;
    case MarkCommand::Toggle:
        break;
    }
    // Reached by Toggle, and also by a command value outside the three enumerators, which matches
    // no case.
    return Toggled(mark);
}

size_t ApplyMarkCommand(std::vector<PlaylistEntry>& entries, const std::vector<RowRange>& ranges,
                        MarkCommand command)
{
    size_t visited = 0;
    const int count = static_cast<int>(entries.size());
    for (const RowRange& r : ranges) {
        // Each range is clipped to [0, count-1]; a range wholly outside the list gives first >
        // last and visits nothing. Rows in overlapping ranges are visited once per range, so a
        // Toggle would flip them twice.
        const int first = std::max(r.First, 0);
        const int last = std::min(r.Last, count - 1);
        for (int row = first; row <= last; ++row) {
            MarkState& mark = entries[static_cast<size_t>(row)].Mark;
            mark = Applied(command, mark);
            ++visited;
        }
    }
    return visited;
}

void SetAllMarks(std::vector<PlaylistEntry>& entries, MarkState mark)
{
    for (PlaylistEntry& e : entries)
        e.Mark = mark;
}

void SetAllMarks(EntryList& entries, MarkState mark)
{
    entries.ForEachPiece([mark](std::span<PlaylistEntry> piece) {
        for (PlaylistEntry& e : piece)
            e.Mark = mark;
    });
}

size_t MarkWhere(std::vector<PlaylistEntry>& entries,
                 const std::function<bool(const PlaylistEntry&)>& matches)
{
    size_t found = 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A non-matching entry keeps its mark. Entries that were already marked and match still
        // add to the count.
        if (matches(*it)) {
            it->Mark = MarkState::Marked;
            ++found;
        }
    }
    return found;
}

namespace {

// `forEachPieceFromLast(f)` calls f with each piece of the entries, from the last to the first.
template <class Entries, class ForEachPieceFromLast>
std::vector<std::string> PathsFromLast(const Entries& entries, ForEachPieceFromLast&& forEachPiece)
{
    std::vector<std::string> paths;
    // One pass counts the marked entries so that the vector never reallocates while the paths are
    // collected.
    paths.reserve(static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.IsMarked(); })));
    // Reused for every entry. EntryPath may return a reference into it, and push_back copies that
    // text before the next call overwrites it.
    std::string scratch;
    forEachPiece([&](std::span<const PlaylistEntry> piece) {
        // The pieces arrive from last to first and each is walked backwards, so the whole list
        // comes out from the last row to the first.
        for (auto it = piece.rbegin(); it != piece.rend(); ++it)
            if (it->IsMarked())
                paths.push_back(EntryPath(*it, scratch));
    });
    return paths;
}

} // namespace

std::vector<std::string> MarkedPathsFromLast(const std::vector<PlaylistEntry>& entries)
{
    return PathsFromLast(entries, [&entries](auto&& f) { f(std::span<const PlaylistEntry>(entries)); });
}

std::vector<std::string> MarkedPathsFromLast(const EntryList& entries)
{
    return PathsFromLast(entries, [&entries](auto&& f) { entries.ForEachPieceFromLast(f); });
}

namespace {

// Encodes one code point as UTF-8 in one to four bytes, chosen by its range. For example, U+0416
// is below 0x800 and gives 0xD0 0x96.
void AppendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

TextQuery::TextQuery(std::u16string_view query) : m_empty(query.empty())
{
    // Windows-1251 decodes byte by byte, so searching the query's bytes in the raw text is the
    // same as searching the query in the decoded text.
    std::array<std::pair<char16_t, unsigned char>, 256> toByte{};
    for (int b = 0; b < 256; ++b)
        toByte[static_cast<size_t>(b)] = {Cp1251ToUnicode(static_cast<unsigned char>(b)),
                                          static_cast<unsigned char>(b)};
    // Sorting by character lets lower_bound find the byte for a query character.
    std::sort(toByte.begin(), toByte.end());

    m_cp1251Valid = true;
    for (size_t i = 0; i < query.size(); ++i) {
        char32_t cp = query[i];
        // A high surrogate followed by a low one is joined into one code point: 0xD83D 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < query.size() && query[i + 1] >= 0xDC00 &&
            query[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (query[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate cannot be typed into valid text
        }
        AppendUtf8(cp, m_utf8);

        // A code point above U+FFFF has no Windows-1251 byte. The lookup key of 0 is only a
        // placeholder, and the test below rejects that character whatever the search returns.
        const auto it = std::lower_bound(
            toByte.begin(), toByte.end(),
            std::pair<char16_t, unsigned char>{cp <= 0xFFFF ? static_cast<char16_t>(cp) : 0, 0});
        // Once any character lacks a byte, m_cp1251 is incomplete and FoundIn never searches it.
        // The UTF-8 form is still built in full.
        if (cp > 0xFFFF || it == toByte.end() || it->first != cp)
            m_cp1251Valid = false;
        else
            m_cp1251 += static_cast<char>(it->second);
    }
}

bool TextQuery::FoundIn(std::string_view bytes) const
{
    // Checked first because an empty needle would otherwise be found at offset 0 of any text.
    if (m_empty)
        return false;
    if (IsValidUtf8(bytes))
        return bytes.find(m_utf8) != std::string_view::npos;
    // Text that is not valid UTF-8 is searched only for the Windows-1251 form, and only when every
    // query character had a byte.
    return m_cp1251Valid && bytes.find(m_cp1251) != std::string_view::npos;
}

} // namespace oribel
