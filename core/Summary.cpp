/*
 * Keeps exact totals of count, seconds and size, and formats them. A size is held as whole
 * megabytes plus a rest in [0, 2^20), so entries, whole summaries and per-piece tallies can be
 * added and removed with at most one carry or borrow each. FormatMegabytes rounds that pair to
 * hundredths, and SummaryText builds the status line from it.
 */
#include "core/Summary.h"

#include <charconv>
#include <span>

namespace oribel {

namespace {

constexpr int kMegabyteShift = 20;
constexpr int64_t kMegabyte = int64_t{1} << kMegabyteShift;

std::string Decimal(uint64_t value)
{
    // 24 characters hold the up to 20 digits of any uint64_t.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

} // namespace

void AddToSummary(MarkedSummary& s, const PlaylistEntry& e)
{
    // Unknown seconds and unknown or pending sizes add nothing, but the entry is still counted.
    if (e.Seconds != -1)
        s.Seconds += e.Seconds;
    if (e.HasSize()) {
        // Arithmetic shift and mask split any value, negative ones too, into
        // whole * 2^20 + rest with 0 <= rest < 2^20.
        s.WholeMegabytes += e.Size >> kMegabyteShift;
        s.RestBytes += e.Size & (kMegabyte - 1);
        if (s.RestBytes >= kMegabyte) {
            s.WholeMegabytes += 1;
            s.RestBytes -= kMegabyte;
        }
    }
    ++s.Count;
}

// Reverses AddToSummary only if the entry's Seconds, Size and SizePending are unchanged since it
// was added; otherwise the totals drift.
void RemoveFromSummary(MarkedSummary& s, const PlaylistEntry& e)
{
    if (e.Seconds != -1)
        s.Seconds -= e.Seconds;
    if (e.HasSize()) {
        s.WholeMegabytes -= e.Size >> kMegabyteShift;
        s.RestBytes -= e.Size & (kMegabyte - 1);
        if (s.RestBytes < 0) {
            s.WholeMegabytes -= 1;
            s.RestBytes += kMegabyte;
        }
    }
    --s.Count;
}

void SubtractSummary(MarkedSummary& s, const MarkedSummary& part)
{
    s.Count -= part.Count;
    s.Seconds -= part.Seconds;
    s.WholeMegabytes -= part.WholeMegabytes;
    // Both rests lie in [0, 2^20): one borrow at most.
    s.RestBytes -= part.RestBytes;
    if (s.RestBytes < 0) {
        s.WholeMegabytes -= 1;
        s.RestBytes += kMegabyte;
    }
}

void AddSummary(MarkedSummary& s, const MarkedSummary& part)
{
    s.Count += part.Count;
    s.Seconds += part.Seconds;
    s.WholeMegabytes += part.WholeMegabytes;
    // Both rests lie in [0, 2^20): one carry at most.
    s.RestBytes += part.RestBytes;
    if (s.RestBytes >= kMegabyte) {
        s.WholeMegabytes += 1;
        s.RestBytes -= kMegabyte;
    }
}

MarkedSummary SummaryAccumulator::Totals() const
{
    static_assert(kMegabyteShift == 20, "the accumulator splits sizes at a megabyte");
    MarkedSummary s;
    s.Count = m_count;
    s.Seconds = m_seconds;
    // The accumulator's rest may exceed a megabyte; its whole megabytes move into WholeMegabytes
    // here, leaving a rest below 2^20.
    s.WholeMegabytes = m_whole + (m_rest >> kMegabyteShift);
    s.RestBytes = m_rest & (kMegabyte - 1);
    return s;
}

EntriesTally TallyEntries(const PlaylistEntry* first, const PlaylistEntry* last)
{
    SummaryAccumulator all;
    SummaryAccumulator marked;
    bool pending = false;
    for (const PlaylistEntry* e = first; e != last; ++e) {
        all.Add(*e);
        if (e->IsMarked())
            marked.Add(*e);
        // AnyPending is set if any entry in [first, last) is still waiting for its size.
        pending = pending || e->SizePending;
    }
    return {all.Totals(), marked.Totals(), pending};
}

void AddTally(EntriesTally& tally, const EntriesTally& more)
{
    AddSummary(tally.All, more.All);
    AddSummary(tally.Marked, more.Marked);
    tally.AnyPending = tally.AnyPending || more.AnyPending;
}

namespace {

template <class Entries> void AddMarked(MarkedSummary& s, const Entries& entries)
{
    for (const PlaylistEntry& e : entries)
        if (e.Mark == MarkState::Marked)
            AddToSummary(s, e);
}

} // namespace

MarkedSummary SummarizeMarked(const std::vector<PlaylistEntry>& entries)
{
    MarkedSummary s;
    AddMarked(s, entries);
    return s;
}

MarkedSummary SummarizeMarked(const EntryList& entries)
{
    MarkedSummary s;
    entries.ForEachPiece([&s](std::span<const PlaylistEntry> piece) { AddMarked(s, piece); });
    return s;
}

std::string FormatMegabytes(const MarkedSummary& summary, std::string_view decimalSeparator)
{
    // The value is WholeMegabytes + RestBytes / 2^20. Work on its magnitude.
    const bool negative = summary.WholeMegabytes < 0;
    uint64_t whole;
    uint64_t rest;
    if (!negative) {
        whole = static_cast<uint64_t>(summary.WholeMegabytes);
        rest = static_cast<uint64_t>(summary.RestBytes);
    } else {
        // -(w + r/2^20) = (-w - 1) + (2^20 - r)/2^20 when r > 0.
        whole = 0 - static_cast<uint64_t>(summary.WholeMegabytes);
        rest = static_cast<uint64_t>(summary.RestBytes);
        if (rest > 0) {
            whole -= 1;
            rest = static_cast<uint64_t>(kMegabyte) - rest;
        }
    }
    // Hundredths of the fraction, a half rounded up (away from zero on the magnitude).
    uint64_t hundredths = (rest * 100 + static_cast<uint64_t>(kMegabyte / 2)) >> kMegabyteShift;
    // A rest of 1,048,000 bytes rounds to 100 hundredths, which carries into the whole part.
    if (hundredths == 100) {
        whole += 1;
        hundredths = 0;
    }

    std::string number;
    if (negative)
        number += '-';
    number += Decimal(whole);
    number += decimalSeparator;
    number += static_cast<char>('0' + hundredths / 10);
    number += static_cast<char>('0' + hundredths % 10);

    // Width counts characters, and a separator may be more than one byte in UTF-8.
    size_t chars = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped so that each character counts once.
    for (const char c : number)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++chars;
    constexpr size_t kWidth = 8;
    // The number is right-aligned to eight characters by leading spaces; a longer number is left
    // as it is.
    if (chars < kWidth)
        number.insert(0, kWidth - chars, ' ');
    return number;
}

std::string SummaryText(const MarkedSummary& summary, std::string_view decimalSeparator)
{
    // Nothing is shown when no entry is marked.
    if (summary.Count == 0)
        return {};
    std::string text = "Выделено ";
    text += Decimal(summary.Count);
    text += " файлов, общее время ";
    text += IntToTime(summary.Seconds);
    text += ", общий размер ";
    text += FormatMegabytes(summary, decimalSeparator);
    text += "Мб";
    return text;
}

} // namespace oribel
