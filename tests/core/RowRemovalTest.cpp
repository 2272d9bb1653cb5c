#include "core/RowRemoval.h"

#include <gtest/gtest.h>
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
        removal.Apply(rows);
        EXPECT_EQ(rows, c.kept);
        EXPECT_EQ(removal.RemovedCount(), c.pattern.size() - c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(removal.NewRow(c.kept[i]), static_cast<int>(i));
    }
}

TEST(RowRemoval, NearestKeptPrefersTheFollowingRow)
{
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

} // namespace
} // namespace oribel
