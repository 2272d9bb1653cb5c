// The model keeps its totals up to date through every change instead of recounting them: after any
// sequence of changes they must equal a count made from scratch.
#include <gtest/gtest.h>

#include "app/PlaylistModel.h"
#include "core/Summary.h"
#include "tests/support/Entries.h"

using namespace oribel;

namespace {

std::vector<PlaylistEntry> Rows(int first, int count)
{
    std::vector<PlaylistEntry> rows;
    for (int i = first; i < first + count; ++i) {
        // Unknown durations and sizes, and sizes that carry across whole megabytes.
        const int32_t seconds = i % 5 == 0 ? -1 : i * 7;
        const int64_t size = i % 4 == 0 ? -1 : int64_t{i} * 700001 + (int64_t{1} << 40) * (i % 3);
        rows.push_back(test::MakeEntry("t" + std::to_string(i), seconds, "/p" + std::to_string(i),
                                       size, i % 6 == 0 ? MarkState::Marked : MarkState::Unmarked));
    }
    return rows;
}

TEST(PlaylistModelTest, TotalsFollowEveryChangeExactly)
{
    PlaylistModel model;
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(model.MarkedTotals(), SummarizeMarked(model.Entries()));
    };
    model.Append(Rows(0, 500));
    check("append");
    model.Append(Rows(500, 300));
    check("append more");
    model.ApplyMarkCommand({{3, 40}, {100, 100}, {700, 799}}, MarkCommand::Toggle);
    check("toggle ranges");
    model.ApplyMarkCommand({{0, 799}}, MarkCommand::Toggle);
    check("toggle all");
    model.SetAllMarks(MarkState::Marked);
    check("mark all");
    EXPECT_EQ(model.MarkedTotals().Count, 800u);
    model.ApplyMarkCommand({{10, 20}}, MarkCommand::Unmark);
    check("unmark some");

    std::vector<bool> removed(800);
    for (size_t i = 0; i < removed.size(); i += 3)
        removed[i] = true;
    model.Remove(RowRemoval(removed));
    check("remove every third row");
    ASSERT_EQ(model.rowCount(), 800 - 267);
    // With the removed rows gone from the totals of all rows, marking all gives exactly the rest.
    model.SetAllMarks(MarkState::Marked);
    check("mark all after removal");

    model.SetAllMarks(MarkState::Unmarked);
    check("unmark all");
    EXPECT_EQ(model.MarkedTotals(), MarkedSummary{});
    std::vector<unsigned char> flags(static_cast<size_t>(model.rowCount()));
    for (size_t i = 0; i < flags.size(); i += 7)
        flags[i] = 1;
    model.MarkFlagged(flags);
    check("mark flagged");
    model.MarkFlagged(flags); // marks only add: nothing changes
    check("mark flagged again");

    model.Clear();
    model.Append(Rows(0, 10));
    model.SetAllMarks(MarkState::Marked);
    check("mark all after clearing");
}

} // namespace
