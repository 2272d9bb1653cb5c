/*
 * Makes entries from a batch's parsed records and measures their column widths the same way on any
 * thread; MeasureLeft lets the reader finish the widths that probers left as kUnmeasured.
 */
#include "reading/ReadBatch.h"

#include "reading/TextWidths.h"

namespace oribel {

void EntryMaker::Make(const RawRecords& raw, size_t i, PlaylistEntry& entry) const
{
    // Title and path are slices of the batch's one text block, at the offsets and sizes
    // RawRecords::Add recorded.
    const RawRecords::Record& r = raw.records[i];
    const std::string_view text = raw.text;
    entry.Title.assign(text.substr(r.title, r.titleSize));
    entry.Seconds = r.seconds;
    SetEntryPath(entry, text.substr(r.path, r.pathSize), m_folder, m_style);
}

ColumnWidths EntryMaker::Measure(TextWidths* widths, const PlaylistEntry& entry,
                                 const std::string& path) const
{
    ColumnWidths w;
    if (widths == nullptr)
        return w;
    // A text that surely fits the width its column has already reached is not measured.
    const auto width = [widths](std::string_view text, const std::atomic<int>& fit) {
        // A text already within its column's width counts as 0, so the column keeps its width
        // without paying for a measure.
        return widths->FitsWithin(text, fit.load(std::memory_order_relaxed)) ? 0
                                                                             : widths->Width(text);
    };
    w.Title = width(entry.Title, m_fitTitle);
    w.Duration = widths->DurationWidth(entry.Seconds);
    w.Path = width(path, m_fitPath);
    return w;
}

void EntryMaker::MeasureLeft(TextWidths* widths, ProbeBatch& batch, size_t from, size_t to,
                             std::string& decoded) const
{
    for (size_t i = from; i < to; ++i) {
        // Only entries still kUnmeasured are measured; widths a prober already wrote stay as they
        // are.
        if (batch.widths[i] == kUnmeasured)
            batch.widths[i] =
                Measure(widths, batch.entries[i], EntryPath(batch.entries[i], decoded, m_style));
    }
}

} // namespace oribel
