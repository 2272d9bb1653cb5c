#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Marking.h"

namespace oribel {

// Rows to take out of a list, and where the rows that stay end up. The rows that stay keep their
// order, so a row's new number is its old one less the removed rows before it. Everything is
// computed in one pass, however many rows go.
class RowRemoval {
public:
    // `removed[row]` is true for each row that goes.
    explicit RowRemoval(std::vector<bool> removed);

    size_t RowCount() const { return m_removed.size(); }
    size_t RemovedCount() const { return m_removedCount; }
    bool Removed(int row) const { return m_removed[static_cast<size_t>(row)]; }

    // The new number of a row that stays.
    int NewRow(int row) const { return row - m_removedBefore[static_cast<size_t>(row)]; }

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
            if (m_removed[row])
                continue;
            if (out != row)
                items[out] = std::move(items[row]);
            ++out;
        }
        items.resize(out);
    }

private:
    std::vector<bool> m_removed;
    std::vector<int32_t> m_removedBefore; // per row: removed rows before it
    size_t m_removedCount = 0;
};

} // namespace oribel
