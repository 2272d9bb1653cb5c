#include "core/RowRemoval.h"

namespace oribel {

RowRemoval::RowRemoval(std::vector<bool> removed) : m_removed(std::move(removed))
{
    m_removedBefore.resize(m_removed.size());
    int32_t count = 0;
    for (size_t row = 0; row < m_removed.size(); ++row) {
        m_removedBefore[row] = count;
        if (m_removed[row])
            ++count;
    }
    m_removedCount = static_cast<size_t>(count);
}

int RowRemoval::NearestKept(int row) const
{
    const int count = static_cast<int>(m_removed.size());
    if (m_removedCount == m_removed.size() || count == 0)
        return -1;
    if (row < 0)
        row = 0;
    if (row >= count)
        row = count - 1;
    // The first row after `row` that stays has the new number `row` would have had.
    const int following = row - m_removedBefore[static_cast<size_t>(row)];
    const int kept = count - static_cast<int>(m_removedCount);
    return following < kept ? following : kept - 1;
}

std::vector<RowRange> RowRemoval::MapRanges(const std::vector<RowRange>& ranges) const
{
    const int count = static_cast<int>(m_removed.size());
    // New numbers are counted as if a row after the last existed: NewNumberAt(count) = kept.
    auto newNumberAt = [&](int row) {
        return row >= count ? count - static_cast<int>(m_removedCount)
                            : row - m_removedBefore[static_cast<size_t>(row)];
    };
    std::vector<RowRange> mapped;
    mapped.reserve(ranges.size());
    for (RowRange r : ranges) {
        if (r.First < 0)
            r.First = 0;
        if (r.Last >= count)
            r.Last = count - 1;
        if (r.First > r.Last)
            continue;
        // The rows of [First, Last] that stay get the numbers [first, after).
        const int first = newNumberAt(r.First);
        const int after = newNumberAt(r.Last + 1);
        if (first < after)
            mapped.push_back({first, after - 1});
    }
    return NormalizeRanges(std::move(mapped));
}

} // namespace oribel
