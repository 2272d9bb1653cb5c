/*
 * Tests the totals kept for playlist entries and the summary line made from them. SummarizeMarked
 * adds count, seconds and bytes over marked rows and leaves out values of -1. The same totals must
 * come out when built one entry at a time with AddToSummary, taken apart with RemoveFromSummary or
 * SubtractSummary, gathered by a SummaryAccumulator, or tallied in pieces with TallyEntries and
 * AddTally. The byte totals carry a rest into whole megabytes, so many sizes sit just around
 * 1048576.
 */
#include "core/Summary.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace oribel;

namespace {

// Builds an entry with only mark, seconds and size set; -1 in seconds or size means unknown.
PlaylistEntry Row(MarkState mark, int32_t seconds, int64_t size)
{
    PlaylistEntry e;
    e.Mark = mark;
    e.Seconds = seconds;
    e.Size = size;
    return e;
}

constexpr MarkState M = MarkState::Marked;
constexpr MarkState U = MarkState::Unmarked;

TEST(SummaryTest, WorkedExampleOfFourRows)
{
    // The three marked rows give count 3 and seconds 245 + 3600 = 3845, the -1 left out, shown as
    // 1:04:05. Their bytes are 4194304 + 3145728 = 7340032, exactly 7 times 1048576, shown as 7.00
    // in a field eight characters wide.
    const std::vector<PlaylistEntry> rows = {Row(M, 245, 4194304), Row(U, 100, 1000),
                                             Row(M, -1, 3145728), Row(M, 3600, -1)};
    const MarkedSummary s = SummarizeMarked(rows);
    EXPECT_EQ(s.Count, 3u);
    EXPECT_EQ(s.Seconds, 3845);
    EXPECT_EQ(SummaryText(s, "."),
              "Выделено 3 файлов, общее время 1:04:05, общий размер     7.00Мб");
}

TEST(SummaryTest, NothingMarkedOrNoRowsGivesNoText)
{
    // A count of zero gives an empty string instead of a line of zero totals, both for no rows and
    // for rows that are all unmarked.
    EXPECT_EQ(SummaryText(SummarizeMarked(std::vector<PlaylistEntry>{}), "."), "");
    EXPECT_EQ(SummaryText(SummarizeMarked({Row(U, 10, 10), Row(U, -1, -1)}), "."), "");
}

TEST(SummaryTest, UnknownValuesAreLeftOutButTheEntryCounts)
{
    // Two marked entries with nothing known still count 2; their totals print as 00:00 and 0,00,
    // using the separator passed in.
    const MarkedSummary s = SummarizeMarked({Row(M, -1, -1), Row(M, -1, -1)});
    EXPECT_EQ(s.Count, 2u);
    EXPECT_EQ(SummaryText(s, ","), "Выделено 2 файлов, общее время 00:00, общий размер     0,00Мб");
}

TEST(SummaryTest, NegativeValuesOtherThanUnknownAreAdded)
{
    // Only -1 is left out: 20 - 5 gives 15 seconds, and 2097152 - 1048576 bytes is 1048576, shown
    // as 1.00.
    const MarkedSummary s = SummarizeMarked({Row(M, 20, 2097152), Row(M, -5, -1048576)});
    EXPECT_EQ(s.Seconds, 15);
    EXPECT_EQ(FormatMegabytes(s, "."), "    1.00");
}

TEST(SummaryTest, MegabytesFormatLikePrintfWithHalvesAwayFromZero)
{
    // Megabytes show two decimals in a field at least eight wide and are never cut; halves round
    // away from zero, so 131072 bytes, 0.125, shows 0.13 and -131072 shows -0.13. Three rows of
    // 2^62 bytes add to 3 * 2^42 = 13194139533312 megabytes, a byte sum that would not fit in
    // int64_t.
    const struct {
        std::vector<int64_t> sizes;
        const char* sep;
        std::string expected;
    } cases[] = {
        {{131072}, ".", "    0.13"}, // exactly 0.125
        {{131072}, ",", "    0,13"},
        {{125829}, ".", "    0.12"},  // just under 0.12 + 0.005
        {{10485}, ".", "    0.01"},   // 0.009999
        {{1048575}, ".", "    1.00"}, // rounds up into the whole part
        {{0}, ".", "    0.00"},
        {{-131072}, ".", "   -0.13"}, // away from zero on the negative side
        {{-1048576 - 131072}, ".", "   -1.13"},
        {{104857600000LL}, ".", "100000.00"},        // wider than 8: nothing cut
        {{524288, 524288, 524288}, ".", "    1.50"}, // rests carry into whole megabytes
        {{int64_t{1} << 62, int64_t{1} << 62, int64_t{1} << 62}, ".", "13194139533312.00"},
        {{1048576 * 12345678LL}, "\u00a0", "12345678\u00a000"}, // a multi-byte separator
        {{1048576}, "\u00a0", "    1\u00a000"},                 // counts as one character
    };
    for (const auto& c : cases) {
        std::vector<PlaylistEntry> rows;
        for (const int64_t size : c.sizes)
            rows.push_back(Row(M, -1, size));
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatMegabytes(SummarizeMarked(rows), c.sep), c.expected);
    }
}

TEST(SummaryTest, TotalsDoNotWrapAt32Bits)
{
    // 70000 entries of 20 hours and 4 GiB: far beyond 32-bit seconds and bytes.
    std::vector<PlaylistEntry> rows(70000, Row(M, 72000, int64_t{4} << 30));
    // 72000 * 70000 = 5040000000 seconds, which is 58333 days and 8 hours, and 70000 * 4096 =
    // 286720000 megabytes.
    const MarkedSummary s = SummarizeMarked(rows);
    EXPECT_EQ(s.Seconds, int64_t{72000} * 70000);
    EXPECT_EQ(FormatMegabytes(s, "."), "286720000.00");
    EXPECT_EQ(SummaryText(s, "."), "Выделено 70000 файлов, общее время 58333.8:00:00, общий "
                                   "размер 286720000.00Мб");
}

TEST(SummaryTest, TotalsKeptByAddingAndRemovingMatchAFreshCount)
{
    // Sizes around the megabyte boundary make the rest bytes carry and borrow.
    const std::vector<PlaylistEntry> rows = {
        Row(M, 10, 1048575), Row(M, -1, 1),        Row(M, 7, -1), Row(M, 3, 524288),
        Row(M, 1, 1048577),  Row(M, -4, -1048576), Row(M, 5, 0)};
    // After each AddToSummary the kept totals must equal a fresh SummarizeMarked over the entries
    // added so far. Removing them in another order must undo each step exactly, rests included,
    // down to the empty summary.
    MarkedSummary kept;
    std::vector<PlaylistEntry> marked;
    for (size_t i = 0; i < rows.size(); ++i) {
        AddToSummary(kept, rows[i]);
        marked.push_back(rows[i]);
        ASSERT_EQ(kept, SummarizeMarked(marked)) << "after adding " << i;
    }
    // Take them away in another order.
    for (const size_t i : {3u, 0u, 6u, 1u, 5u, 2u, 4u}) {
        RemoveFromSummary(kept, rows[i]);
        marked.erase(std::find(marked.begin(), marked.end(), rows[i]));
        ASSERT_EQ(kept, SummarizeMarked(marked)) << "after removing " << i;
    }
    EXPECT_EQ(kept, MarkedSummary{});
}

TEST(SummaryTest, SubtractingThePartsTotalsLeavesTheTotalsOfTheRest)
{
    const std::vector<PlaylistEntry> rows = {
        Row(M, 10, 1048575), Row(M, -1, 1),        Row(M, 7, -1), Row(M, 3, 524288),
        Row(M, 1, 1048577),  Row(M, -4, -1048576), Row(M, 5, 0),  Row(M, 2, 1048575)};
    // Each of the 256 masks splits the eight rows into a part and the rest, so every subtraction
    // is tried, including those that must borrow from the whole megabytes.
    const MarkedSummary all = SummarizeMarked(rows);
    // Every split of the rows into a part taken away and the rest.
    for (unsigned mask = 0; mask < (1u << rows.size()); ++mask) {
        std::vector<PlaylistEntry> part;
        std::vector<PlaylistEntry> rest;
        for (size_t i = 0; i < rows.size(); ++i)
            ((mask >> i) & 1u ? part : rest).push_back(rows[i]);
        MarkedSummary left = all;
        SubtractSummary(left, SummarizeMarked(part));
        ASSERT_EQ(left, SummarizeMarked(rest)) << "part mask " << mask;
    }
}

TEST(SummaryTest, AnAccumulatorGivesTheTotalsOfAddingEachEntry)
{
    // Rests that carry many times over, unknown and pending sizes, negative ones, sizes of
    // terabytes, unknown durations; then the totals added to others carry their rest once more.
    std::vector<PlaylistEntry> rows = {
        Row(M, 10, 1048575),       Row(M, -1, 1), Row(U, 7, -1), Row(M, 3, 524288),
        Row(M, 1, 1048577),        Row(U, -4, -1048576), Row(M, 5, 0),
        Row(M, 2, 1048575),        Row(M, 60, int64_t{5} << 40), Row(M, 1, -3)};
    PlaylistEntry pending = Row(M, 9, 12345);
    pending.SizePending = true;
    rows.push_back(pending);
    for (int i = 0; i < 3000; ++i)
        rows.push_back(Row(i % 2 ? M : U, i % 7 == 0 ? -1 : i, i % 5 == 0 ? -1 : 1048575 - i));
    // AddToSummary is given unmarked rows here too, and the accumulator must reach the same totals
    // over all 3011 rows.
    MarkedSummary oneByOne;
    SummaryAccumulator accumulated;
    for (const PlaylistEntry& e : rows) {
        AddToSummary(oneByOne, e);
        accumulated.Add(e);
    }
    EXPECT_EQ(accumulated.Totals(), oneByOne);
    EXPECT_EQ(SummaryAccumulator().Totals(), MarkedSummary{});
    MarkedSummary base = SummarizeMarked({Row(M, 1, 1048575), Row(M, 2, 1048575)});
    MarkedSummary expected = base;
    for (const PlaylistEntry& e : rows)
        AddToSummary(expected, e);
    // The base already holds rests just under a megabyte, so adding the accumulated totals must
    // carry exactly as adding each entry onto the base would.
    AddSummary(base, accumulated.Totals());
    EXPECT_EQ(base, expected);
}

TEST(SummaryTest, TalliesOfPiecesAddUpToTheTallyOfTheWhole)
{
    std::vector<PlaylistEntry> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back(Row(i % 3 == 0 ? M : U, i % 7 == 0 ? -1 : i, i % 5 == 0 ? -1 : 1048575 - i));
    rows[400].SizePending = true; // a size still coming: counted in neither total
    MarkedSummary all;
    for (const PlaylistEntry& e : rows)
        AddToSummary(all, e);
    // whole.All equals AddToSummary over every row and whole.Marked the marked-only summary.
    // AnyPending comes from row 400, so the first 400 rows alone report none, and an empty span
    // gives the empty tally.
    const EntriesTally whole = TallyEntries(rows.data(), rows.data() + rows.size());
    EXPECT_EQ(whole.All, all);
    EXPECT_EQ(whole.Marked, SummarizeMarked(rows));
    EXPECT_TRUE(whole.AnyPending);
    EXPECT_EQ(TallyEntries(rows.data(), rows.data()), EntriesTally{});
    EXPECT_FALSE(TallyEntries(rows.data(), rows.data() + 400).AnyPending);
    // Cut anywhere, the pieces' tallies added give the whole's.
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{250}, size_t{400}, size_t{401}}) {
        SCOPED_TRACE(cut);
        // For cuts at either end, in the middle and just before and after the pending row, the two
        // pieces' tallies added with AddTally must give the whole's.
        EntriesTally sum = TallyEntries(rows.data(), rows.data() + cut);
        AddTally(sum, TallyEntries(rows.data() + cut, rows.data() + rows.size()));
        EXPECT_EQ(sum, whole);
    }
}

} // namespace
