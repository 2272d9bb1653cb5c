#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "core/PlaylistEntry.h"

namespace oribel {

// The entries of a playlist, in order, kept as the pieces they came in. A piece of a thousand
// entries or more joins the list as it is, so a read of a million entries hands its pieces over
// without an entry being moved; smaller pieces are gathered into pieces of a few thousand, so the
// pieces stay few. Any entry is found at once: for every 1,024 rows the list notes the piece that
// holds the first of them, and only gathered pieces are shorter than that, so a look-up steps past
// few pieces from there.
//
// Reading (size, [], iteration) from many threads at once is safe while nothing changes the list.
class EntryList {
public:
    template <bool Const> class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PlaylistEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const PlaylistEntry*, PlaylistEntry*>;
        using reference = std::conditional_t<Const, const PlaylistEntry&, PlaylistEntry&>;
        using List = std::conditional_t<Const, const EntryList, EntryList>;

        Iterator() = default;
        // A mutable iterator is also a const one.
        template <bool Other, class = std::enable_if_t<Const && !Other>>
        Iterator(const Iterator<Other>& other) // NOLINT: implicit on purpose
            : m_list(other.m_list), m_piece(other.m_piece), m_at(other.m_at), m_end(other.m_end)
        {
        }

        reference operator*() const { return *m_at; }
        pointer operator->() const { return m_at; }
        Iterator& operator++()
        {
            if (++m_at == m_end)
                Enter(m_piece + 1, 0);
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        // Iterators of the same list; the end's position is null.
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_at == b.m_at; }

    private:
        friend class EntryList;
        template <bool> friend class Iterator;

        Iterator(List* list, size_t piece, size_t offset) : m_list(list) { Enter(piece, offset); }
        void Enter(size_t piece, size_t offset)
        {
            m_piece = piece;
            if (piece < m_list->m_pieces.size()) {
                auto& entries = m_list->m_pieces[piece];
                m_at = entries.data() + offset;
                m_end = entries.data() + entries.size();
            } else {
                m_at = nullptr;
                m_end = nullptr;
            }
        }

        List* m_list = nullptr;
        size_t m_piece = 0;
        pointer m_at = nullptr;
        pointer m_end = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using value_type = PlaylistEntry;
    using size_type = size_t;
    using reference = PlaylistEntry&;
    using const_reference = const PlaylistEntry&;

    EntryList() = default;
    // The entries of `all`, added as by Append.
    explicit EntryList(std::vector<PlaylistEntry>&& all) { Append(std::move(all)); }
    EntryList(EntryList&&) noexcept = default;
    EntryList& operator=(EntryList&&) noexcept = default;
    EntryList(const EntryList&) = default;
    EntryList& operator=(const EntryList&) = default;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    const PlaylistEntry& operator[](size_t row) const
    {
        const size_t piece = PieceOf(row);
        return m_pieces[piece][row - m_starts[piece]];
    }
    PlaylistEntry& operator[](size_t row)
    {
        const size_t piece = PieceOf(row);
        return m_pieces[piece][row - m_starts[piece]];
    }
    const PlaylistEntry& front() const { return m_pieces.front().front(); }
    const PlaylistEntry& back() const { return m_pieces.back().back(); }

    iterator begin() { return iterator(this, 0, 0); }
    iterator end() { return iterator(this, m_pieces.size(), 0); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, m_pieces.size(), 0); }
    // An iterator at `row` (the end at size()).
    iterator At(size_t row)
    {
        if (row >= m_size)
            return end();
        const size_t piece = PieceOf(row);
        return iterator(this, piece, row - m_starts[piece]);
    }
    const_iterator At(size_t row) const
    {
        if (row >= m_size)
            return end();
        const size_t piece = PieceOf(row);
        return const_iterator(this, piece, row - m_starts[piece]);
    }

    // Calls f(std::span<PlaylistEntry>) for each piece in order: the fastest way through.
    template <class F> void ForEachPiece(F&& f)
    {
        for (std::vector<PlaylistEntry>& piece : m_pieces)
            f(std::span<PlaylistEntry>(piece));
    }
    template <class F> void ForEachPiece(F&& f) const
    {
        for (const std::vector<PlaylistEntry>& piece : m_pieces)
            f(std::span<const PlaylistEntry>(piece));
    }
    // The same from the last piece to the first.
    template <class F> void ForEachPieceFromLast(F&& f) const
    {
        for (auto piece = m_pieces.rbegin(); piece != m_pieces.rend(); ++piece)
            f(std::span<const PlaylistEntry>(*piece));
    }

    // Adds `part` at the end: taken over as it is when long enough, its entries moved into the
    // last piece otherwise. `part` is left empty.
    void Append(std::vector<PlaylistEntry>&& part);
    // Keeps the first `rows` entries; those after them are destroyed.
    void Truncate(size_t rows);
    void clear();
    void swap(EntryList& other) noexcept;

    friend bool operator==(const EntryList& a, const EntryList& b);
    friend bool operator==(const EntryList& a, const std::vector<PlaylistEntry>& b);

    // A piece this long or longer is taken over as it is.
    static constexpr size_t kLongPiece = 1024;

private:
    static constexpr unsigned kBlockShift = 10; // 1 << kBlockShift == kLongPiece
    static constexpr size_t kGathered = 4096;   // room of a piece short pieces are gathered in

    size_t PieceOf(size_t row) const
    {
        size_t piece = m_blocks[row >> kBlockShift];
        while (piece + 1 < m_starts.size() && m_starts[piece + 1] <= row)
            ++piece;
        return piece;
    }
    // Notes the piece of each block of rows that begins before m_size and has none yet.
    void NoteBlocks();

    std::vector<std::vector<PlaylistEntry>> m_pieces; // none empty
    std::vector<size_t> m_starts;                     // the first row of each piece
    std::vector<uint32_t> m_blocks; // the piece holding row i << kBlockShift, for each i
    size_t m_size = 0;
};

} // namespace oribel
