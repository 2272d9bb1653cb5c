/*
 * Tests RowRemoval, which holds for each row whether it goes and derives from that the new numbers
 * of the rows that stay. It also finds the nearest row left, filters a vector in place and moves
 * selected ranges onto the new numbering. Removing builds one from a pattern string. The random
 * tests compare the object built from a bit vector with one built by Where from a predicate, and
 * both with results counted one row at a time.
 */
#include "core/RowRemoval.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace oribel {
namespace {

// "x" for a row that goes, "." for one that stays.
RowRemoval Removing(const std::string& pattern)
{
    std::vector<bool> removed;
    for (char c : pattern)
        removed.push_back(c == 'x');
    return RowRemoval(std::move(removed));
}

TEST(RowRemoval, KeepsTheOrderOfTheRowsThatStay)
{
    // For ".xx." rows 0 and 3 stay and become rows 0 and 1; NewRow is checked only on rows that
    // stay.
    const struct {
        std::string pattern;
        std::vector<int> kept;
    } cases[] = {
        {"", {}},         {"....", {0, 1, 2, 3}}, {"xxxx", {}},
        {"x..x", {1, 2}}, {".xx.", {0, 3}},       {"x.x.x.", {1, 3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const RowRemoval removal = Removing(c.pattern);
        std::vector<int> rows;
        for (int i = 0; i < static_cast<int>(c.pattern.size()); ++i)
            rows.push_back(i);
        // Apply removes the marked items from the vector in place and keeps the order of the rest.
        removal.Apply(rows);
        EXPECT_EQ(rows, c.kept);
        EXPECT_EQ(removal.RemovedCount(), c.pattern.size() - c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(removal.NewRow(c.kept[i]), static_cast<int>(i));
    }
}

TEST(RowRemoval, NearestKeptPrefersTheFollowingRow)
{
    // With ".xx.xx" old rows 0 and 3 stay as new rows 0 and 1. NearestKept takes an old row and
    // gives the new number of the first row at or after it that stays, otherwise of the last row
    // that stays, and -1 when none stays.
    const RowRemoval removal = Removing(".xx.xx");
    EXPECT_EQ(removal.NearestKept(0), 0);
    EXPECT_EQ(removal.NearestKept(1), 1); // old row 3
    EXPECT_EQ(removal.NearestKept(2), 1);
    EXPECT_EQ(removal.NearestKept(3), 1);
    EXPECT_EQ(removal.NearestKept(4), 1); // nothing after stays: the last row that does
    EXPECT_EQ(removal.NearestKept(5), 1);
    EXPECT_EQ(Removing("xx").NearestKept(0), -1);
    EXPECT_EQ(Removing("").NearestKept(0), -1);
}

TEST(RowRemoval, SelectedRangesFollowTheRowsThatStay)
{
    // MapRanges cuts each range to the list, drops removed rows, renumbers the rest and joins
    // ranges that come to touch. With "..x.." the range {0,4} loses row 2 and becomes {0,3}. {0,0}
    // and {4,4} become {0,0} and {3,3}, because kept rows that are not selected lie between them.
    const struct {
        const char* name;
        std::string pattern;
        std::vector<RowRange> before;
        std::vector<RowRange> after;
    } cases[] = {
        {"nothing removed", "....", {{1, 2}}, {{1, 2}}},
        {"a removed row inside a range", "..x..", {{0, 4}}, {{0, 3}}},
        {"a range entirely removed", "..xx.", {{2, 3}, {4, 4}}, {{2, 2}}},
        {"ranges made to touch are joined", ".x.x.", {{0, 0}, {2, 2}, {4, 4}}, {{0, 2}}},
        {"unselected row between stays", "..x..", {{0, 0}, {4, 4}}, {{0, 0}, {3, 3}}},
        {"ranges beyond the list are cut", "x..", {{-3, 1}, {2, 9}}, {{0, 1}}},
        {"everything removed", "xxx", {{0, 2}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Removing(c.pattern).MapRanges(c.before), c.after);
    }
}

// Every length around the 64-row words the removal is kept in, at several densities: new
// numbers, nearest kept rows and mapped ranges equal those counted one row at a time.
TEST(RowRemoval, ALongListLookedAtInHalvesGivesTheSameRows)
{
    // Long enough to be looked at on two threads; the halves meet inside a word or on its edge.
    std::mt19937 random(11);
    // 262144 rows is exactly 4096 words, so the lengths end one row short of, on, and one row past
    // a word edge; 300001 ends halfway through a word.
    for (const size_t rows : {size_t{262143}, size_t{262144}, size_t{262145}, size_t{300001}}) {
        SCOPED_TRACE(rows);
        std::vector<bool> removed(rows);
        std::bernoulli_distribution goes(0.5);
        for (size_t row = 0; row < rows; ++row)
            removed[row] = goes(random);
        // The word count is (rows + 63) / 64, so 262145 rows need 4097 words. Each word built from
        // the predicate must equal the one built from the bit vector.
        const RowRemoval removal(removed);
        const RowRemoval where =
            RowRemoval::Where(rows, [&removed](size_t row) { return removed[row]; });
        ASSERT_EQ(where.RowCount(), rows);
        EXPECT_EQ(where.RemovedCount(), removal.RemovedCount());
        for (size_t w = 0; w < (rows + 63) / 64; ++w)
            ASSERT_EQ(where.RemovedWord(w), removal.RemovedWord(w)) << "word " << w;
    }
}

TEST(RowRemoval, EveryRowIsNumberedAsByCountingAcrossWords)
{
    // A fixed seed draws the same patterns on every run.
    std::mt19937 random(7);
    // The lengths sit at and around the 64 and 128 word edges, and the densities include removing
    // nothing and removing everything.
    for (const size_t rows : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{127},
                              size_t{128}, size_t{129}, size_t{1000}}) {
        for (const double density : {0.0, 0.02, 0.5, 0.98, 1.0}) {
            SCOPED_TRACE(testing::Message() << rows << " rows, density " << density);
            std::vector<bool> removed(rows);
            std::bernoulli_distribution goes(density);
            for (size_t row = 0; row < rows; ++row)
                removed[row] = goes(random);
            const RowRemoval removal(removed);
            const RowRemoval where =
                RowRemoval::Where(rows, [&removed](size_t row) { return removed[row]; });

            // Counted one row at a time.
            std::vector<int> newRow(rows, -1);
            std::vector<int> keptRows;
            for (size_t row = 0; row < rows; ++row) {
                if (!removed[row]) {
                    newRow[row] = static_cast<int>(keptRows.size());
                    keptRows.push_back(static_cast<int>(row));
                }
            }
            // The first row that stays at or after row, else the last one that stays; the
            // assertion below uses -1 directly when nothing stays.
            const auto nearest = [&](int row) {
                for (size_t k = 0; k < keptRows.size(); ++k)
                    if (keptRows[k] >= row)
                        return static_cast<int>(k);
                return static_cast<int>(keptRows.size()) - 1;
            };

            // The bit-vector form and the predicate form are held to the same reference.
            for (const RowRemoval* r : {&removal, &where}) {
                EXPECT_EQ(r->RowCount(), rows);
                EXPECT_EQ(r->RemovedCount(), rows - keptRows.size());
                for (size_t row = 0; row < rows; ++row) {
                    const int i = static_cast<int>(row);
                    ASSERT_EQ(r->Removed(i), removed[row]) << row;
                    if (!removed[row]) {
                        ASSERT_EQ(r->NewRow(i), newRow[row]) << row;
                    }
                    ASSERT_EQ(r->NearestKept(i), keptRows.empty() ? -1 : nearest(i)) << row;
                }
                std::vector<int> items(rows);
                for (size_t row = 0; row < rows; ++row)
                    items[row] = static_cast<int>(row);
                r->Apply(items);
                EXPECT_EQ(items, keptRows);

                // A few random ranges: the kept rows of each, renumbered, joined when they touch.
                std::vector<RowRange> ranges;
                std::vector<bool> selected(rows);
                // Up to six ranges, each with its ends put in order, that may overlap; selected
                // marks every row any of them covers. No range is drawn on an empty list, where
                // random() % rows would divide by zero.
                for (int k = 0; k < 6 && rows > 0; ++k) {
                    const int a = static_cast<int>(random() % rows);
                    const int b = static_cast<int>(random() % rows);
                    ranges.push_back({std::min(a, b), std::max(a, b)});
                    for (int row = std::min(a, b); row <= std::max(a, b); ++row)
                        selected[static_cast<size_t>(row)] = true;
                }
                // Walks the rows that stay in order and extends the last range when the next
                // selected one's new number follows it directly, so overlapping or touching inputs
                // come out as one range.
                std::vector<RowRange> expected;
                for (size_t k = 0; k < keptRows.size(); ++k) {
                    if (!selected[static_cast<size_t>(keptRows[k])])
                        continue;
                    const int n = static_cast<int>(k);
                    if (!expected.empty() && expected.back().Last + 1 == n)
                        expected.back().Last = n;
                    else
                        expected.push_back({n, n});
                }
                EXPECT_EQ(r->MapRanges(ranges), expected);
            }
        }
    }
}

} // namespace
} // namespace oribel
