#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/EntryList.h"
#include "core/PlaylistEntry.h"

namespace oribel {

// Rows [First, Last], both included.
struct RowRange {
    int First = 0;
    int Last = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// Sorted, with overlapping and touching ranges joined, so that every row appears once.
std::vector<RowRange> NormalizeRanges(std::vector<RowRange> ranges);

// What the mark commands do to each selected row.
enum class MarkCommand { Mark = 0, Unmark = 1, Toggle = 2 };

// The mark a row takes under `command`, given the one it has.
MarkState Applied(MarkCommand command, MarkState mark);

// Applies `command` to every row in `ranges` (normalised, within the list). Returns the number of
// rows visited.
size_t ApplyMarkCommand(std::vector<PlaylistEntry>& entries, const std::vector<RowRange>& ranges,
                        MarkCommand command);

// Stores `mark` in every entry.
void SetAllMarks(std::vector<PlaylistEntry>& entries, MarkState mark);
void SetAllMarks(EntryList& entries, MarkState mark);

// Marks every entry for which `matches` holds, visiting them from the last to the first. Marks
// are only added, never cleared. Returns the number of entries that match.
size_t MarkWhere(std::vector<PlaylistEntry>& entries,
                 const std::function<bool(const PlaylistEntry&)>& matches);

// The paths of the marked entries (EntryPath: a "file:" URL's local path), from the last row to
// the first: the list of files that the file commands act on. A path that several marked rows
// carry is in it once for each of them.
std::vector<std::string> MarkedPathsFromLast(const std::vector<PlaylistEntry>& entries);
std::vector<std::string> MarkedPathsFromLast(const EntryList& entries);

// A text searched for in titles and paths as the user sees them: the stored bytes decoded as
// UTF-8 when valid, otherwise as Windows-1251. The search is exact: case-sensitive, nothing
// trimmed. An empty query occurs nowhere.
class TextQuery {
public:
    explicit TextQuery(std::u16string_view query);

    bool FoundIn(std::string_view bytes) const;

private:
    std::string m_utf8;   // the query as UTF-8, searched in texts that are valid UTF-8
    std::string m_cp1251; // the query as Windows-1251, searched in the others
    bool m_empty = true;
    bool m_cp1251Valid = false; // false when some character has no Windows-1251 byte
};

} // namespace oribel
