#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/EntryList.h"
#include "core/PlaylistEntry.h"

namespace oribel {

// Totals over the marked entries of a list. Sizes are added as exact byte counts split into whole
// megabytes and the bytes beyond them, so that no list of real files can overflow the total.
struct MarkedSummary {
    uint64_t Count = 0;         // marked entries
    int64_t Seconds = 0;        // sum of the known durations
    int64_t WholeMegabytes = 0; // sum of the known sizes, whole megabytes...
    int64_t RestBytes = 0;      // ...and the bytes beyond them, normalised to [0, 1048576)

    friend bool operator==(const MarkedSummary&, const MarkedSummary&) = default;
};

// Adds the figures of one entry to the totals, or takes them away again; the entry's mark is not
// looked at. Taking away every entry that was added gives the empty totals.
void AddToSummary(MarkedSummary& summary, const PlaylistEntry& entry);
void RemoveFromSummary(MarkedSummary& summary, const PlaylistEntry& entry);
// Takes away totals that were added to `summary` (the totals of some of its entries) at once.
void SubtractSummary(MarkedSummary& summary, const MarkedSummary& part);

// Adds totals of other entries to `summary` at once.
void AddSummary(MarkedSummary& summary, const MarkedSummary& part);

// Totals of many entries summed in one go, for a pass over a long list: the sizes are split into
// megabytes and bytes as they come, without carrying, and the bytes carried over once at the end.
// The totals are those AddToSummary gives, entry by entry.
class SummaryAccumulator {
public:
    void Add(const PlaylistEntry& e)
    {
        ++m_count;
        if (e.Seconds != -1)
            m_seconds += e.Seconds;
        if (e.HasSize()) {
            m_whole += e.Size >> 20;
            m_rest += e.Size & ((int64_t{1} << 20) - 1);
        }
    }
    MarkedSummary Totals() const;

private:
    uint64_t m_count = 0;
    int64_t m_seconds = 0;
    int64_t m_whole = 0;
    // Each addend is below 2^20: no count of entries a machine can hold overflows it.
    int64_t m_rest = 0;
};

// What a list keeps about rows that come into it: the totals of all of them and of the marked
// ones, and whether any of them still waits for its size.
struct EntriesTally {
    MarkedSummary All;
    MarkedSummary Marked;
    bool AnyPending = false;

    friend bool operator==(const EntriesTally&, const EntriesTally&) = default;
};

// The tally of the entries [first, last), summed in one pass.
EntriesTally TallyEntries(const PlaylistEntry* first, const PlaylistEntry* last);
// Adds the tally of more entries to `tally`.
void AddTally(EntriesTally& tally, const EntriesTally& more);

// Reads every entry: the count, the seconds of those whose duration is known and the size of
// those whose size is known (-1 means unknown, and a pending size is not known yet; any other
// value counts, negative ones included).
MarkedSummary SummarizeMarked(const std::vector<PlaylistEntry>& entries);
MarkedSummary SummarizeMarked(const EntryList& entries);

// The total size in megabytes like printf's "%8.2f": at least 8 characters, right-aligned with
// blanks, two decimals, a half rounded away from zero (so 0.125 gives 0.13 although the binary
// value is exact), no grouping, `decimalSeparator` between the whole and the decimals.
std::string FormatMegabytes(const MarkedSummary& summary, std::string_view decimalSeparator);

// The status bar line about the marked entries, in UTF-8; empty when nothing is marked.
std::string SummaryText(const MarkedSummary& summary, std::string_view decimalSeparator);

} // namespace oribel
