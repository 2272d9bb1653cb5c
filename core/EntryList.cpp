/*
 * Changes the list only at its end and keeps the pieces, their first rows and the block index in
 * step. Append adds rows and notes new blocks, and Truncate drops trailing pieces, then the tail
 * of one piece, and shortens the block index.
 */
#include "core/EntryList.h"

#include <algorithm>

namespace oribel {

void EntryList::Append(std::vector<PlaylistEntry>&& part)
{
    // Returns before any piece is made, so no piece is left empty.
    if (part.empty())
        return;
    const size_t count = part.size();
    if (count >= kLongPiece) {
        m_starts.push_back(m_size);
        m_pieces.push_back(std::move(part));
    } else {
        // A short piece joins the last piece when that has room, else a piece of its own made
        // with room for more.
        if (m_pieces.empty() || m_pieces.back().capacity() - m_pieces.back().size() < count) {
            std::vector<PlaylistEntry> gathered;
            // Here count is below kLongPiece, so the room reserved is kGathered.
            gathered.reserve(std::max(kGathered, count));
            m_starts.push_back(m_size);
            m_pieces.push_back(std::move(gathered));
        }
        std::vector<PlaylistEntry>& last = m_pieces.back();
        last.insert(last.end(), std::make_move_iterator(part.begin()),
                    std::make_move_iterator(part.end()));
    }
    part.clear();
    m_size += count;
    NoteBlocks();
}

void EntryList::NoteBlocks()
{
    // A block not yet noted begins at or past the old size, so its first row is a newly appended
    // row, and all of those lie in the last piece. Example: appending 500 rows, then 2000, gives
    // blocks 0, 1, 1.
    const auto last = static_cast<uint32_t>(m_pieces.size() - 1);
    while ((m_blocks.size() << kBlockShift) < m_size)
        m_blocks.push_back(last);
}

void EntryList::Truncate(size_t rows)
{
    if (rows >= m_size)
        return;
    if (rows == 0) {
        clear();
        return;
    }
    // This stops at the first piece at the latest, because its start of 0 is below rows.
    while (m_starts.back() >= rows) {
        m_starts.pop_back();
        m_pieces.pop_back();
    }
    std::vector<PlaylistEntry>& last = m_pieces.back();
    last.erase(last.begin() + static_cast<std::ptrdiff_t>(rows - m_starts.back()), last.end());
    m_size = rows;
    // There is one block for each 1,024 rows begun, so 2,500 rows keep 3 blocks.
    m_blocks.resize(((rows - 1) >> kBlockShift) + 1);
}

void EntryList::clear()
{
    m_pieces.clear();
    m_starts.clear();
    m_blocks.clear();
    m_size = 0;
}

void EntryList::swap(EntryList& other) noexcept
{
    m_pieces.swap(other.m_pieces);
    m_starts.swap(other.m_starts);
    m_blocks.swap(other.m_blocks);
    std::swap(m_size, other.m_size);
}

namespace {

template <class Entries> bool SameEntries(const EntryList& a, const Entries& b)
{
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

bool operator==(const EntryList& a, const EntryList& b)
{
    return SameEntries(a, b);
}

bool operator==(const EntryList& a, const std::vector<PlaylistEntry>& b)
{
    return SameEntries(a, b);
}

} // namespace oribel
