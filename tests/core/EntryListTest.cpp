/*
 * Tests for EntryList, a list built by appending whole vectors of PlaylistEntry ("pieces") and
 * read as one sequence. Each test builds a plain std::vector alongside the list as the expected
 * result. ExpectSame then checks that every read path gives those entries in order: size,
 * equality, row indexing, iterators, `At`, the forward and backward piece walks, `front` and
 * `back`. The tests cover appending, `Truncate`, copying, swapping, clearing and changes made in
 * place. Entries are numbered from one shared counter, so without cuts an entry's Seconds equals
 * its row.
 */
#include "core/EntryList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace oribel {
namespace {

// Entry `n`: its number in the seconds, a title kept inside the string or on the heap.
PlaylistEntry Numbered(int n)
{
    PlaylistEntry e;
    e.Seconds = n;
    // Every third entry gets a 40-character run of one letter, and the others get their number.
    // For example, n=3 gives 40 'd's and n=4 gives "4".
    e.Title = n % 3 == 0 ? std::string(40, static_cast<char>('a' + n % 26)) : std::to_string(n);
    e.Path = "/music/" + std::to_string(n) + ".mp3";
    e.Size = n;
    return e;
}

// Takes `next` by reference and advances it by `count`, so successive parts continue one numbering
// and no two entries are equal.
std::vector<PlaylistEntry> Part(int& next, size_t count)
{
    std::vector<PlaylistEntry> part;
    part.reserve(count);
    for (size_t i = 0; i < count; ++i)
        part.push_back(Numbered(next++));
    return part;
}

// Every way of reading the list gives the entries of `expected`, in order.
void ExpectSame(const EntryList& list, const std::vector<PlaylistEntry>& expected,
                const std::string& what)
{
    SCOPED_TRACE(what);
    // ASSERT so that the row loops below never index past either container.
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    EXPECT_TRUE(list == expected);
    for (size_t row = 0; row < expected.size(); ++row) {
        // Stops at the first wrong row instead of reporting every row after it.
        if (list[row] != expected[row]) {
            ADD_FAILURE() << "row " << row << " holds entry " << list[row].Seconds;
            return;
        }
    }
    std::vector<PlaylistEntry> walked(list.begin(), list.end());
    EXPECT_EQ(walked, expected);
    std::vector<PlaylistEntry> pieces;
    list.ForEachPiece([&](std::span<const PlaylistEntry> piece) {
        EXPECT_FALSE(piece.empty());
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(pieces, expected);
    std::vector<PlaylistEntry> backwards;
    // Prepending each piece rebuilds the forward order only if pieces arrive last-first while each
    // piece's entries stay in forward order.
    list.ForEachPieceFromLast([&](std::span<const PlaylistEntry> piece) {
        backwards.insert(backwards.begin(), piece.begin(), piece.end());
    });
    EXPECT_EQ(backwards, expected);
    // Walks begun anywhere, across pieces, to the end.
    for (const size_t from : {size_t{0}, expected.size() / 3, expected.size() / 2,
                              expected.size() > 0 ? expected.size() - 1 : 0, expected.size()}) {
        size_t row = from;
        for (auto it = list.At(from); it != list.end(); ++it, ++row) {
            if (*it != expected[row]) {
                ADD_FAILURE() << "walk from " << from << ": row " << row << " holds entry "
                              << it->Seconds;
                return;
            }
        }
        // Checks that each walk reached exactly the last row, neither stopping early nor running
        // past it.
        EXPECT_EQ(row, expected.size()) << "walk from " << from;
    }
    if (!expected.empty()) {
        EXPECT_EQ(list.front(), expected.front());
        EXPECT_EQ(list.back(), expected.back());
    }
}

// Each case lists piece sizes appended in order. A size of 0 appends an empty vector, which must
// not show up as an empty piece.
TEST(EntryList, PiecesOfEverySizeReadAsOneList)
{
    // Long pieces (taken over), short ones (gathered), short ones after long ones and long ones
    // after short ones, an empty one, and pieces around the sizes where the rules change.
    const std::vector<std::vector<size_t>> cases = {
        {},
        {1},
        {0, 3, 0},
        {1023, 1, 1024, 1025},
        {5000, 1, 1, 1, 8192},
        {10, 20, 30, 4000, 100, 3000, 7},
        {4096, 4096, 4096, 1},
        {1, 8192, 1, 8192, 1, 8192},
        {1023, 1023, 1023, 1023, 1023},
    };
    for (const std::vector<size_t>& sizes : cases) {
        std::string name = "pieces";
        for (const size_t s : sizes)
            name += " " + std::to_string(s);
        EntryList list;
        std::vector<PlaylistEntry> expected;
        int next = 0;
        for (const size_t size : sizes) {
            std::vector<PlaylistEntry> part = Part(next, size);
            expected.insert(expected.end(), part.begin(), part.end());
            list.Append(std::move(part));
            // Append must take the vector's contents, leaving the moved-from argument empty.
            EXPECT_TRUE(part.empty());
        }
        ExpectSame(list, expected, name);
    }
}

TEST(EntryList, ALongPieceIsTakenOverWithoutMovingItsEntries)
{
    EntryList list;
    int next = 0;
    list.Append(Part(next, 10));
    std::vector<PlaylistEntry> part = Part(next, EntryList::kLongPiece);
    const PlaylistEntry* const first = part.data();
    list.Append(std::move(part));
    // Equal addresses show the long vector's own buffer now serves the list's rows 10 onwards,
    // with no copy made.
    EXPECT_EQ(&list[10], first);
    EXPECT_EQ(&list[10 + EntryList::kLongPiece - 1], first + EntryList::kLongPiece - 1);
    // A short piece is moved into room the list keeps for such pieces.
    std::vector<PlaylistEntry> small = Part(next, 5);
    list.Append(std::move(small));
    // The short piece lands right after the long one and continues the numbering.
    EXPECT_EQ(list[10 + EntryList::kLongPiece].Seconds, 10 + static_cast<int>(EntryList::kLongPiece));
}

TEST(EntryList, CutBackAndGrownAgainAtAnyPoint)
{
    // Cut at a piece's start, inside a long piece, inside the gathered piece, to one row, to none
    // and past the end; then grown again by a short and by a long piece.
    for (const size_t keep : {size_t{0}, size_t{1}, size_t{7}, size_t{1024}, size_t{1500},
                              size_t{2047}, size_t{2048}, size_t{6100}, size_t{6107}, size_t{9000}}) {
        EntryList list;
        std::vector<PlaylistEntry> expected;
        int next = 0;
        // Boundaries fall at 7, 2048, 6100 and 6107 rows. The keep values hit each boundary,
        // points inside the pieces, zero, and 9000, which is past the end.
        for (const size_t size : {7, 2041, 4052, 7}) {
            std::vector<PlaylistEntry> part = Part(next, static_cast<size_t>(size));
            expected.insert(expected.end(), part.begin(), part.end());
            list.Append(std::move(part));
        }
        list.Truncate(keep);
        // A keep beyond the size is expected to leave the list whole, hence the min.
        expected.resize(std::min(keep, expected.size()));
        ExpectSame(list, expected, "kept " + std::to_string(keep));
        for (const size_t size : {size_t{3}, size_t{3000}}) {
            std::vector<PlaylistEntry> part = Part(next, size);
            expected.insert(expected.end(), part.begin(), part.end());
            list.Append(std::move(part));
        }
        ExpectSame(list, expected, "kept " + std::to_string(keep) + ", then grown");
    }
}

TEST(EntryList, ChangedThroughItsIteratorsAndRows)
{
    EntryList list;
    int next = 0;
    // Rows 3150 to 5149 come from the last piece, so row 4000 sits inside it.
    for (const size_t size : {100, 3000, 50, 2000})
        list.Append(Part(next, size));
    for (PlaylistEntry& e : list)
        e.Mark = e.Seconds % 2 == 0 ? MarkState::Marked : MarkState::Unmarked;
    list[4000].Title = "changed";
    list.ForEachPiece([](std::span<PlaylistEntry> piece) {
        for (PlaylistEntry& e : piece)
            e.Size += 1;
    });
    for (size_t row = 0; row < list.size(); ++row) {
        const PlaylistEntry& e = list[row];
        // Numbering from 0 with no cuts makes Seconds equal to the row, which the later checks
        // rely on.
        ASSERT_EQ(e.Seconds, static_cast<int>(row));
        EXPECT_EQ(e.IsMarked(), row % 2 == 0) << row;
        EXPECT_EQ(e.Size, static_cast<int64_t>(row) + 1) << row;
    }
    EXPECT_EQ(list[4000].Title, "changed");
}

TEST(EntryList, CopiesSwapsAndClears)
{
    EntryList a;
    int next = 0;
    std::vector<PlaylistEntry> expected;
    for (const size_t size : {5, 1500, 9}) {
        std::vector<PlaylistEntry> part = Part(next, size);
        expected.insert(expected.end(), part.begin(), part.end());
        a.Append(std::move(part));
    }
    EntryList copy = a;
    EXPECT_TRUE(copy == a);
    // Changing the copy must leave `a` unchanged, which shows the copy holds its own entries.
    copy[3].Path = "/elsewhere.mp3";
    EXPECT_FALSE(copy == a);
    ExpectSame(a, expected, "the original after its copy changed");

    // An EntryList can also be built directly from one vector.
    EntryList b(Part(next, 2));
    a.swap(b);
    ExpectSame(b, expected, "swapped");
    EXPECT_EQ(a.size(), 2u);
    a.clear();
    ExpectSame(a, {}, "cleared");
    a.Append(Part(next, 3));
    EXPECT_EQ(a.size(), 3u);
    // The last appended entry carries the latest number, showing the cleared list accepts new
    // pieces.
    EXPECT_EQ(a[2].Seconds, next - 1);
}

TEST(EntryList, RandomPiecesAndCutsMatchOneVector)
{
    // A fixed seed makes every run repeat the same sequence of appends and cuts.
    std::mt19937 random(12);
    EntryList list;
    std::vector<PlaylistEntry> expected;
    int next = 0;
    for (int step = 0; step < 300; ++step) {
        // Rolls 0 to 3 append up to 39 entries, rolls 4 to 6 up to 2999, and rolls 7 to 9 cut the
        // list.
        const unsigned roll = random() % 10;
        if (roll < 7) {
            const size_t size = roll < 4 ? random() % 40 : random() % 3000;
            std::vector<PlaylistEntry> part = Part(next, size);
            expected.insert(expected.end(), part.begin(), part.end());
            list.Append(std::move(part));
        } else if (!expected.empty()) {
            // The keep value ranges over 0 to size inclusive, so a cut can remove nothing or
            // everything.
            const size_t keep = random() % (expected.size() + 1);
            list.Truncate(keep);
            expected.resize(keep);
        }
        ASSERT_EQ(list.size(), expected.size());
        if (!expected.empty()) {
            const size_t row = random() % expected.size();
            // Checks one random row each step, so a wrong size or row mapping is caught at the
            // step that caused it.
            ASSERT_EQ(list[row], expected[row]) << "step " << step << ", row " << row;
        }
    }
    ExpectSame(list, expected, "after random pieces and cuts");
}

} // namespace
} // namespace oribel
