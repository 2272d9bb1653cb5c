/*
 * Tests the mark operations on playlist rows: joining selected ranges, applying mark commands to
 * them, marking by a predicate, collecting the paths of marked rows, and searching the displayed
 * text. WithMarks builds rows with only Mark set, and Marks reads the states back, so each case
 * compares a short list of states written with M and U.
 */
#include "core/Marking.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace oribel;

namespace {

constexpr MarkState M = MarkState::Marked;
constexpr MarkState U = MarkState::Unmarked;

// Builds one default entry per given state, in order, so an expected state list lines up with row
// indices; every other field keeps its default.
std::vector<PlaylistEntry> WithMarks(std::initializer_list<MarkState> marks)
{
    std::vector<PlaylistEntry> rows;
    for (const MarkState m : marks) {
        PlaylistEntry e;
        e.Mark = m;
        rows.push_back(e);
    }
    return rows;
}

// Reads the states back in row order so a whole list can be compared in one EXPECT_EQ.
std::vector<MarkState> Marks(const std::vector<PlaylistEntry>& rows)
{
    std::vector<MarkState> marks;
    for (const PlaylistEntry& e : rows)
        marks.push_back(e.Mark);
    return marks;
}

TEST(MarkingTest, RangesAreSortedJoinedAndFreeOfRepeats)
{
    // {0,1} and {2,2} are adjacent and join to {0,2}, {5,7} and {6,9} overlap into {5,9}, {20,20}
    // stays alone, and {4,3}, whose first row is above its last, is dropped; the result is sorted
    // by first row.
    EXPECT_EQ(NormalizeRanges({{5, 7}, {0, 1}, {2, 2}, {6, 9}, {20, 20}, {4, 3}}),
              (std::vector<RowRange>{{0, 2}, {5, 9}, {20, 20}}));
    EXPECT_EQ(NormalizeRanges({{3, 3}, {3, 3}}), (std::vector<RowRange>{{3, 3}}));
    EXPECT_TRUE(NormalizeRanges({}).empty());
}

TEST(MarkingTest, CommandsActOnSelectedRowsOnly)
{
    // Starting from U,U,M,U,M with rows 1 to 3 selected, Mark sets them, Unmark clears them and
    // Toggle flips each to give U,M,U,M; rows 0 and 4 never change. The expected return of 3 is
    // the number of rows acted on, not the number that changed: Mark changes only rows 1 and 3.
    const struct {
        MarkCommand command;
        std::vector<MarkState> expected;
    } cases[] = {
        {MarkCommand::Mark, {U, M, M, M, M}},
        {MarkCommand::Unmark, {U, U, U, U, M}},
        {MarkCommand::Toggle, {U, M, U, M, M}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        auto rows = WithMarks({U, U, M, U, M});
        // Rows 1 to 3 selected, given twice over as a selection may report them.
        const auto ranges = NormalizeRanges({{1, 2}, {2, 3}, {1, 1}});
        EXPECT_EQ(ApplyMarkCommand(rows, ranges, c.command), 3u);
        EXPECT_EQ(Marks(rows), c.expected);
    }
}

TEST(MarkingTest, ToggleTwiceRestoresAndRangesBeyondTheListAreCut)
{
    auto rows = WithMarks({U, M, U});
    // The range {-3,10} is cut to rows 0 to 2 of the three rows, so each flips once and U,M,U
    // becomes M,U,M.
    ApplyMarkCommand(rows, {{-3, 10}}, MarkCommand::Toggle);
    EXPECT_EQ(Marks(rows), (std::vector<MarkState>{M, U, M}));
    // A second toggle over the same rows brings back the starting states.
    ApplyMarkCommand(rows, {{0, 2}}, MarkCommand::Toggle);
    EXPECT_EQ(Marks(rows), (std::vector<MarkState>{U, M, U}));
}

TEST(MarkingTest, MarkWhereOnlyAddsMarksAndVisitsFromTheLast)
{
    auto rows = WithMarks({M, U, U, M});
    rows[0].Path = "a";
    rows[1].Path = "b";
    rows[2].Path = "a";
    rows[3].Path = "b";
    std::string order;
    // The predicate is called on rows 3, 2, 1, 0, giving the order "baba". It returns 2, the rows
    // that match, counting row 0 though it was already marked, and row 3 stays marked though it
    // does not match, so MarkWhere never clears a mark.
    const size_t found = MarkWhere(rows, [&](const PlaylistEntry& e) {
        order += e.Path;
        return e.Path == "a";
    });
    EXPECT_EQ(found, 2u);
    EXPECT_EQ(order, "baba");
    EXPECT_EQ(Marks(rows), (std::vector<MarkState>{M, U, M, M}));

    // SetAllMarks overwrites every row's state whatever it was before.
    SetAllMarks(rows, U);
    EXPECT_EQ(Marks(rows), (std::vector<MarkState>{U, U, U, U}));
}

TEST(MarkingTest, MarkedPathsRunFromTheLastRowToTheFirst)
{
    // Seven unmarked rows with distinct paths; with nothing marked the result is empty.
    std::vector<PlaylistEntry> rows(7);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].Path = "/m/" + std::to_string(i) + ".mp3";
    EXPECT_TRUE(MarkedPathsFromLast(rows).empty());

    rows[2].Mark = MarkState::Marked;
    rows[5].Mark = MarkState::Marked;
    EXPECT_EQ(MarkedPathsFromLast(rows), (std::vector<std::string>{"/m/5.mp3", "/m/2.mp3"}));

    // The same path on two marked rows stands twice; an empty path stands as it is.
    rows[6].Path = rows[2].Path;
    rows[6].Mark = MarkState::Marked;
    rows[0].Path.clear();
    rows[0].Mark = MarkState::Marked;
    // Marked rows are now 0, 2, 5 and 6, with row 6 holding row 2's path and row 0 an empty one,
    // so the four paths come back in row order 6, 5, 2, 0.
    EXPECT_EQ(MarkedPathsFromLast(rows),
              (std::vector<std::string>{"/m/2.mp3", "/m/5.mp3", "/m/2.mp3", ""}));
}

TEST(MarkingTest, TextQueryMatchesTheTextAsShown)
{
    const std::string cp1251Title =
        "\xcf\xe5\xf1\xed\xff \xee \xeb\xfe\xe1\xe2\xe8"; // Песня о любви
    const std::string utf8Title = "Песня о любви";
    // The same title is given both as Windows-1251 bytes and as UTF-8, and each query must give
    // the same answer on both, with case kept and an empty query matching nothing.
    const struct {
        std::u16string query;
        std::string text;
        bool found;
    } cases[] = {
        {u"любви", cp1251Title, true},
        {u"любви", utf8Title, true},
        {u"Любви", cp1251Title, false}, // case counts, Cyrillic included
        {u"Любви", utf8Title, false},
        {u"mp3", "/music/a.mp3", true},
        {u"mp3", "/music/a.MP3", false},
        {u" о", utf8Title, true}, // a leading blank is part of the query
        {u" П", utf8Title, false},
        {u"", utf8Title, false}, // an empty query occurs nowhere
        {u"", "", false},
        {u"x", "", false},
        {u"€", "price \x88", true},    // 0x88 is the euro sign in Windows-1251
        {u"€", "price €", true},       // and the same sign in UTF-8
        {u"\u00e9", "caf\xe9", false}, // 0xE9 is "й" in Windows-1251, not "é"
        {u"й", "caf\xe9", true},
        {u"😀", "smile 😀", true}, // beyond the basic plane, UTF-8 only
        {u"😀", "smile \xf0", false},
        {u"\xfffd", "odd \x98 byte", true}, // 0x98 shows as the replacement character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The query is UTF-16 while FoundIn takes raw bytes, so each case checks the decoding of
        // the text and the search together.
        EXPECT_EQ(TextQuery(c.query).FoundIn(c.text), c.found);
    }
}

} // namespace
