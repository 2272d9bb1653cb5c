/*
 * Tests a playlist entry's defaults, the text shown for its duration, flipping its mark and
 * reading its title through TitleCopy.
 */
#include "core/PlaylistEntry.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace oribel {
namespace {

TEST(PlaylistEntryTest, DurationTextIsEmptyOnlyForUnknownSeconds)
{
    // Only -1 gives empty text; minutes and seconds are two digits each, hours appear from 3600
    // up, and from a day up the days come before the hours with a dot: the int32 maximum is 24855
    // days and 3:14:07. Other negatives are formatted field by field as they come, so -2 shows as
    // "00:-2".
    const struct {
        int32_t seconds;
        std::string text;
    } cases[] = {
        {-1, ""},
        {0, "00:00"},
        {-2, "00:-2"},
        {1, "00:01"},
        {125, "02:05"},
        {3600, "1:00:00"},
        {std::numeric_limits<int32_t>::max(), "24855.3:14:07"},
        {std::numeric_limits<int32_t>::min(), "-24855.-3:-14:-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        PlaylistEntry entry;
        entry.Seconds = c.seconds;
        EXPECT_EQ(entry.DurationText(), c.text);
    }
}

// A new entry uses -1 for unknown seconds and size and starts unmarked, so its duration text is
// empty.
TEST(PlaylistEntryTest, NewEntryIsUnmarkedWithUnknownNumbers)
{
    const PlaylistEntry entry;
    EXPECT_EQ(entry.Mark, MarkState::Unmarked);
    EXPECT_FALSE(entry.IsMarked());
    EXPECT_EQ(entry.Seconds, -1);
    EXPECT_EQ(entry.Size, -1);
    EXPECT_EQ(entry.DurationText(), "");
}

TEST(PlaylistEntryTest, ToggleFlipsBothWays)
{
    EXPECT_EQ(Toggled(MarkState::Unmarked), MarkState::Marked);
    EXPECT_EQ(Toggled(MarkState::Marked), MarkState::Unmarked);

    PlaylistEntry entry;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool wasMarked = entry.IsMarked();
        entry.Mark = Toggled(entry.Mark);
        EXPECT_NE(entry.IsMarked(), wasMarked);
        // The stored value stays one of the two states.
        const int raw = static_cast<int>(entry.Mark);
        EXPECT_TRUE(raw == 1 || raw == -1) << raw;
    }
}

// TitleCopy is read after each assignment, so it gives the title as it stands at the call.
TEST(PlaylistEntryTest, TitleCopyFollowsTheTitle)
{
    PlaylistEntry entry;
    entry.Title = "\xC0\xE1\xE2";
    EXPECT_EQ(entry.TitleCopy(), "\xC0\xE1\xE2");
    entry.Title = "other";
    EXPECT_EQ(entry.TitleCopy(), "other");
}

} // namespace
} // namespace oribel
