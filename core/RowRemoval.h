#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Marking.h"

namespace oribel {

// Rows to take out of a list, and where the rows that stay end up. The rows that stay keep their
// order, so a row's new number is its old one less the removed rows before it. The rows are kept
// as bits, with the count of removed rows before every 64 of them, so any row's new number is
// found at once and the whole is made in one light pass, however many rows go.
class RowRemoval {
public:
    // `removed[row]` is true for each row that goes.
    explicit RowRemoval(const std::vector<bool>& removed);

    // The rows `row` of [0, rows) for which `removed(row)` is true go.
    // A long list is looked at on two threads, each over one half of the rows: `removed` must
    // allow that.
    template <class Removed> static RowRemoval Where(size_t rows, Removed&& removed)
    {
        RowRemoval r;
        r.m_rows = rows;
        r.m_words.assign((rows + 63) / 64, 0);
        const auto fill = [&r, &removed, rows](size_t firstWord, size_t endWord) {
            for (size_t w = firstWord; w < endWord; ++w) {
                const size_t first = w * 64;
                const size_t end = first + 64 < rows ? first + 64 : rows;
                uint64_t bits = 0;
                for (size_t row = first; row < end; ++row)
                    bits |= static_cast<uint64_t>(removed(row) ? 1 : 0) << (row - first);
                r.m_words[w] = bits;
            }
        };
        const size_t words = r.m_words.size();
        if (words < kSplitWords || !FillHalvesApart(words, fill))
            fill(0, words);
        r.Count();
        return r;
    }

    size_t RowCount() const { return m_rows; }
    size_t RemovedCount() const { return m_removedCount; }
    bool Removed(int row) const
    {
        const auto r = static_cast<size_t>(row);
        return ((m_words[r / 64] >> (r % 64)) & 1) != 0;
    }
    // The removal marks of rows [64 * word, 64 * word + 64), one bit each, row 64 * word lowest.
    uint64_t RemovedWord(size_t word) const { return m_words[word]; }

    // The new number of a row that stays.
    int NewRow(int row) const { return row - RemovedBefore(static_cast<size_t>(row)); }

    // The new number of the first row at or after `row` that stays; failing that, of the last
    // row before it that stays; -1 when no row stays.
    int NearestKept(int row) const;

    // Selected ranges of the old rows as ranges of the new ones: the rows of a range that stay
    // are adjacent afterwards. Ranges that come to touch are joined.
    std::vector<RowRange> MapRanges(const std::vector<RowRange>& ranges) const;

    // Takes the removed rows out of `items` (one item per row), keeping the order of the rest.
    template <class T> void Apply(std::vector<T>& items) const
    {
        size_t out = 0;
        for (size_t row = 0; row < items.size(); ++row) {
            if (Removed(static_cast<int>(row)))
                continue;
            if (out != row)
                items[out] = std::move(items[row]);
            ++out;
        }
        items.resize(out);
    }

private:
    RowRemoval() = default;
    // Counts the removed rows, in all and before each word.
    void Count();
    // Lists of at least this many words of rows are looked at on two threads.
    static constexpr size_t kSplitWords = 4096;
    // Calls fill(0, words / 2) and fill(words / 2, words) at once on two threads; false, having
    // called nothing, when no second thread is to be had.
    static bool FillHalvesApart(size_t words, const std::function<void(size_t, size_t)>& fill);
    // Removed rows before `row`.
    int RemovedBefore(size_t row) const;

    size_t m_rows = 0;
    std::vector<uint64_t> m_words;        // one bit per row, set for the rows that go
    std::vector<int32_t> m_removedBefore; // per word: removed rows in the words before it
    size_t m_removedCount = 0;
};

} // namespace oribel
