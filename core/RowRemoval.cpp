/*
 * Builds the bitmap of removed rows and answers row-number questions from it. Where fills the
 * words, on two threads for long lists, and then Count stores the removed rows before each word.
 * RemovedBefore adds that prefix count to a popcount of the lower bits in the row's own word.
 * NearestKept and MapRanges use this to translate old row numbers into new ones.
 */
#include "core/RowRemoval.h"

#include <system_error>
#include <thread>

#include <bit>

namespace oribel {

bool RowRemoval::FillHalvesApart(size_t words, const std::function<void(size_t, size_t)>& fill)
{
    const size_t half = words / 2;
    std::thread second;
    try {
        // If no thread can be started, nothing has been filled yet and the caller fills every word
        // itself.
        second = std::thread([&fill, half, words] { fill(half, words); });
    } catch (const std::system_error&) {
        return false;
    }
    fill(0, half);
    // The join must come before returning, because the thread uses `fill`, which refers to the
    // caller's locals.
    second.join();
    return true;
}

RowRemoval::RowRemoval(const std::vector<bool>& removed)
    : RowRemoval(Where(removed.size(), [&removed](size_t row) { return removed[row]; }))
{
}

void RowRemoval::Count()
{
    m_removedBefore.resize(m_words.size());
    int32_t count = 0;
    for (size_t w = 0; w < m_words.size(); ++w) {
        m_removedBefore[w] = count;
        count += std::popcount(m_words[w]);
    }
    m_removedCount = static_cast<size_t>(count);
}

int RowRemoval::RemovedBefore(size_t row) const
{
    const size_t w = row / 64;
    // Row 70 lies in word 1, and the mask covers bits 0–5, so the removed rows among 64–69 are
    // added.
    const uint64_t below = (uint64_t{1} << (row % 64)) - 1;
    return m_removedBefore[w] + std::popcount(m_words[w] & below);
}

int RowRemoval::NearestKept(int row) const
{
    const int count = static_cast<int>(m_rows);
    if (m_removedCount == m_rows || count == 0)
        return -1;
    if (row < 0)
        row = 0;
    if (row >= count)
        row = count - 1;
    // The first row after `row` that stays has the new number `row` would have had.
    const int following = row - RemovedBefore(static_cast<size_t>(row));
    const int kept = count - static_cast<int>(m_removedCount);
    // When no kept row follows, `following` equals `kept`, so the last kept row is returned
    // instead. With rows 0–4 and rows 3 and 4 removed, row 3 gives following 3 = kept and returns
    // 2.
    return following < kept ? following : kept - 1;
}

std::vector<RowRange> RowRemoval::MapRanges(const std::vector<RowRange>& ranges) const
{
    const int count = static_cast<int>(m_rows);
    // New numbers are counted as if a row after the last existed: NewNumberAt(count) = kept.
    auto newNumberAt = [&](int row) {
        return row >= count ? count - static_cast<int>(m_removedCount)
                            : row - RemovedBefore(static_cast<size_t>(row));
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
        // With rows 0–5 and rows 2 and 3 removed, [1,4] maps to first 1 and after 5-2 = 3, giving
        // [1,2]. The range [2,3] gives first 2 and after 2, so it is dropped.
        const int after = newNumberAt(r.Last + 1);
        if (first < after)
            mapped.push_back({first, after - 1});
    }
    // Ranges that were separated only by removed rows now touch and are joined here.
    return NormalizeRanges(std::move(mapped));
}

} // namespace oribel
