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
    EXPECT_EQ(model.rowCount(), 0);
    check("cleared");
    model.Append(Rows(0, 10));
    model.SetAllMarks(MarkState::Marked);
    check("mark all after clearing");

    // Cleared just after rows were taken out, and again at once: each list given up is let go
    // off the window's thread while the next one comes.
    model.Append(Rows(10, 2000));
    std::vector<bool> some(static_cast<size_t>(model.rowCount()));
    some[5] = true;
    model.Remove(RowRemoval(some));
    model.Clear();
    model.Clear();
    model.Append(Rows(0, 20));
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(model.Entries().front(), Rows(0, 1).front());
    check("cleared twice");

    // Pieces that come with the tally made where they were read (marked rows among them).
    std::vector<std::vector<PlaylistEntry>> parts = {Rows(20, 40), Rows(60, 1), Rows(61, 300)};
    const std::vector<PlaylistEntry> whole = [&] {
        std::vector<PlaylistEntry> all = Rows(0, 20);
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    EntriesTally tally;
    for (const auto& part : parts)
        AddTally(tally, TallyEntries(part.data(), part.data() + part.size()));
    model.Append(parts, tally);
    EXPECT_EQ(model.Entries(), whole);
    check("pieces with their tally");
    model.SetAllMarks(MarkState::Marked);
    check("mark all after pieces with their tally");
}

} // namespace

namespace {

// Rows whose texts are short (kept inside the string) or long (kept on the heap), and whose paths
// are plain or URLs, mixed so that moving a row into the place of a removed one meets every
// combination.
std::vector<PlaylistEntry> MixedRows(int count)
{
    std::vector<PlaylistEntry> rows;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string title = i % 3 == 0 ? "t" + n : std::string(20 + i % 50, 'a') + n;
        const std::string path = i % 4 == 1 ? "/" + n : "/music/" + std::string(30, 'p') + n;
        rows.push_back(test::MakeEntry(title, i, path, i * 1000,
                                       i % 2 == 0 ? MarkState::Marked : MarkState::Unmarked));
        // Lines kept as URLs among them: the kind moves with its row.
        if (i % 5 == 3) {
            rows.back().Path = "file:///music/" + n + ".mp3";
            rows.back().Kind = PathKind::FileUrl;
        } else if (i % 7 == 2) {
            rows.back().Path = "http://radio.example.org/" + n;
            rows.back().Kind = PathKind::Url;
        }
    }
    return rows;
}

TEST(PlaylistModelTest, RemovalKeepsTheOtherRowsWholeAndInOrder)
{
    struct Case {
        const char* name;
        int every; // rows whose number is a multiple of `every` go; 1: all of them
        int offset;
        int from = 0; // rows before this one stay, whatever their number
    };
    for (const Case c : {Case{"every other row", 2, 0}, Case{"every third row", 3, 1},
                         Case{"every row", 1, 0}, Case{"one row in ninety", 90, 89},
                         Case{"one row in the middle", 900, 450},
                         Case{"every third row of the last ones", 3, 0, 700}})
    // The list made at once, or of pieces as a read hands them over: long ones the list keeps
    // as they are and short ones it gathers, so rows move across the pieces' ends.
    for (const std::vector<size_t>& pieces :
         {std::vector<size_t>{3000}, std::vector<size_t>{100, 1100, 7, 1024, 769}}) {
        SCOPED_TRACE(std::string(c.name) + (pieces.size() > 1 ? ", in pieces" : ", at once"));
        const std::vector<PlaylistEntry> rows = MixedRows(3000);
        PlaylistModel model;
        std::vector<std::vector<PlaylistEntry>> parts;
        size_t first = 0;
        for (const size_t size : pieces) {
            parts.emplace_back(rows.begin() + static_cast<std::ptrdiff_t>(first),
                               rows.begin() + static_cast<std::ptrdiff_t>(first + size));
            first += size;
        }
        model.Append(parts);
        ASSERT_EQ(model.Entries(), rows);
        std::vector<bool> removed(rows.size());
        std::vector<PlaylistEntry> expected;
        for (size_t i = 0; i < rows.size(); ++i) {
            removed[i] =
                static_cast<int>(i) >= c.from && (static_cast<int>(i) + c.offset) % c.every == 0;
            if (!removed[i])
                expected.push_back(rows[i]);
        }
        model.Remove(RowRemoval(removed));
        ASSERT_EQ(model.Entries(), expected);
        EXPECT_EQ(model.MarkedTotals(), SummarizeMarked(expected));

        // A second removal right after the first (its texts perhaps not yet freed), then the
        // model goes away with the texts of the second still held.
        std::vector<bool> again(expected.size());
        std::vector<PlaylistEntry> left;
        for (size_t i = 0; i < expected.size(); ++i) {
            again[i] = i % 5 == 2;
            if (!again[i])
                left.push_back(expected[i]);
        }
        model.Remove(RowRemoval(again));
        ASSERT_EQ(model.Entries(), left);
        EXPECT_EQ(model.MarkedTotals(), SummarizeMarked(left));
    }
}

} // namespace
