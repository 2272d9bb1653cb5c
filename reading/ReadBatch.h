#pragma once

// The records of a playlist as the reader parses them, in batches, and how an entry is made from
// its record and measured. The reader thread fills a batch's records and publishes the batch; the
// probe threads (ProbePool) then make its entries, probe their files and measure their texts, each
// entry by whichever thread claims it; nothing here locks, the claims go through each entry's
// state.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/M3uReader.h"
#include "core/PathCompletion.h"
#include "core/PlaylistEntry.h"
#include "reading/ColumnWidths.h"

namespace oribel {

class TextWidths;

// The records of a batch as the reader parsed them: their texts copied into one block, so that
// parsing costs no allocation per record and the entries are made by the probe threads.
struct RawRecords {
    struct Record {
        size_t title = 0;
        size_t titleSize = 0;
        size_t path = 0;
        size_t pathSize = 0;
        int32_t seconds = -1;
    };

    // Empties the records, keeping their room for the next batch.
    void Clear()
    {
        text.clear();
        records.clear();
    }
    void Add(const M3uRecordView& record)
    {
        Record& r = records.emplace_back();
        r.title = text.size();
        r.titleSize = record.Title.size();
        text.append(record.Title);
        r.path = text.size();
        r.pathSize = record.Path.size();
        text.append(record.Path);
        r.seconds = record.Seconds;
    }
    size_t size() const { return records.size(); }

    std::string text;
    std::vector<Record> records;
};

// A batch's records are filled before it is published and never change after that; probe
// threads claim its indices through `next`, a few at a time, and each entry's `state` says who has
// it. A prober takes an entry by moving it from Waiting to Building, makes the entry from its
// record, and moves it on to Probing, so an entry claimed by a thread that a hung share holds can
// be taken by another thread that has run out of work. Once the probe returns, the prober writes
// the size and widths in Writing and publishes them with Probed, unless the reader has given up on
// the entry meanwhile (GivenUp): then the entry was handed over pending, as a copy, and its size
// goes the late way. An entry the reader hands over before anyone probes it (Abandoned, when every
// probe thread is held) is made by the reader, in Building, and still probed; its size goes the
// late way too. `finished` counts this batch's entries probed, late or not.
struct ProbeBatch {
    enum State : unsigned char {
        Waiting,
        Building,
        Probing,
        Writing,
        Probed,
        GivenUp,
        Abandoned,
        AbandonedProbing,
    };

    ProbeBatch(RawRecords batchRecords, int64_t firstTicket)
        : raw(std::move(batchRecords)), entries(raw.size()), widths(raw.size()),
          sizes(raw.size(), -1), size(raw.size()), base(firstTicket),
          state(std::make_unique<std::atomic<unsigned char>[]>(size))
    {
    }

    // Handed over pending: given up on, or abandoned (probed or not yet).
    static bool Pending(unsigned char s)
    {
        return s == GivenUp || s == Abandoned || s == AbandonedProbing;
    }

    // Read by whoever makes an entry; taken back by the reader once every entry is made.
    RawRecords raw;
    std::vector<PlaylistEntry> entries; // each made by whoever has it in Building
    // Each entry's widths, or kUnmeasured where its prober had no font to measure with: the
    // reader measures those as it hands them over.
    std::vector<ColumnWidths> widths;
    std::vector<int64_t> sizes;
    const size_t size;
    const int64_t base; // the ticket of the first entry: its place in the file
    const std::unique_ptr<std::atomic<unsigned char>[]> state;
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
};

// The widths of an entry its prober did not measure.
inline constexpr ColumnWidths kUnmeasured{-1, -1, -1};

// Makes entries from their records and measures them, the same way on every thread.
class EntryMaker {
public:
    EntryMaker(std::string folder, PathStyle style) : m_folder(std::move(folder)), m_style(style) {}

    PathStyle Style() const { return m_style; }
    // Makes `entry` of record `i` of `raw`: the title, the seconds and the completed path.
    void Make(const RawRecords& raw, size_t i, PlaylistEntry& entry) const;
    // The widths of one entry's texts, its path being `path` as the list shows it (EntryPath), or
    // zeros without a font table.
    ColumnWidths Measure(TextWidths* widths, const PlaylistEntry& entry,
                         const std::string& path) const;
    // Measures the entries of [from, to) of `batch` their probers left unmeasured.
    void MeasureLeft(TextWidths* widths, ProbeBatch& batch, size_t from, size_t to,
                     std::string& decoded) const;

    // The columns' widths now (PlaylistLoader::SetColumnsFit).
    void SetColumnsFit(const ColumnWidths& fit)
    {
        m_fitTitle.store(fit.Title, std::memory_order_relaxed);
        m_fitPath.store(fit.Path, std::memory_order_relaxed);
    }

private:
    const std::string m_folder;
    const PathStyle m_style;
    // The widths of the title and path columns; -1 for none. Durations are short and measured
    // once per thread for each value anyway.
    std::atomic<int> m_fitTitle{-1};
    std::atomic<int> m_fitPath{-1};
};

} // namespace oribel
