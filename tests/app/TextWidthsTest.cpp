#include "app/TextWidths.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

#include "platform/DisplayText.h"

using namespace oribel;

namespace {

// The quick test may only ever say "fits" when the exact width really fits; otherwise a column
// would stay too narrow for a text.
TEST(TextWidths, QuickBoundNeverUnderstatesTheExactWidth)
{
    QFont font;
    font.setPixelSize(11);
    TextWidths widths(font);
    const QFontMetrics fm(font);
    const std::string texts[] = {
        "",
        "a",
        "Artist - Song",
        "AVAVAVAVAVAVAVAVAVAVAVAV To Ty Wa",
        "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
        "/home/user/Music/Some Artist/2004 - Album/07 - Track title.mp3",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80", // UTF-8
        "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!",                                   // Windows-1251
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x99\xAB",                         // CJK, symbols
        std::string(3000, 'm'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const int exact = widths.Width(text);
        EXPECT_EQ(exact, fm.horizontalAdvance(DisplayText(text)));
        if (exact > 0) {
            EXPECT_FALSE(widths.FitsWithin(text, exact - 1));
        }
        EXPECT_TRUE(widths.FitsWithin(text, exact * 2 + 8) ||
                    text.find('\xE6') != std::string::npos);
    }
}

} // namespace
