#include "reading/TextWidths.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/DisplayText.h"
#include "platform/WindowFont.h"

using namespace oribel;

namespace {

// How a text's width is found: from the sum of the advances, by the font's shaping, or either
// (depending on which fonts the system has).
enum Way { Summed, Shaped, Either };

struct WidthCase {
    const char* name;
    std::string bytes;
    Way way;
};

std::string Repeated(const std::string& piece, size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

std::vector<WidthCase> Cases()
{
    return {
        {"empty", "", Summed},
        {"one letter", "a", Summed},
        {"Latin", "Artist - Song", Summed},
        {"kerning pairs", "AVAVAVAVAVAVAVAVAVAVAVAV To Ty Wa", Summed},
        {"narrow letters", std::string(66, 'i'), Summed},
        {"wide letters", std::string(38, 'W'), Summed},
        {"ligature pairs", "office affluent flow fjord", Summed},
        {"path", "/home/user/Music/Some Artist/2004 - Album/07 - Track title.mp3", Summed},
        {"Cyrillic UTF-8",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80", Summed},
        {"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xB9 5 \x98", Summed},
        {"invalid UTF-8 shown as Windows-1251", "abc\xE6\x97 \xC0\xC1\xFF", Summed},
        {"Greek", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", Summed},
        {"Chinese", "\xE5\xA4\x9C\xE6\x99\x9A\xE6\xB2\xB3\xE6\xB5\x81", Summed},
        {"Japanese with Latin", "\xE6\x9D\xB1\xE4\xBA\xAC \xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89 "
                                "- \xE3\x82\xAE\xE3\x82\xBF (live)",
         Summed},
        // Punctuation common to several scripts, which the window's font may lack: a fallback
        // font then draws it, chosen for the script of the run of text it stands in (the script
        // before it, or at the start the first one after it).
        {"Japanese punctuation", "\xE3\x80\x8C\xE9\x9D\x92\xE3\x81\x84\xE3\x80\x8D\xE3\x80\x81"
                                 "\xE3\x82\xAE\xE3\x82\xBF\xE3\x83\xBC heart",
         Summed},
        {"punctuation between scripts", "abc\xE3\x80\x81\xE3\x83\xBC\xD0\xB6\xE3\x80\x80"
                                        "\xE6\x9D\xB1\xE3\x80\x82x\xE3\x80\x8D",
         Summed},
        {"Cyrillic with an ideographic space", "\xD0\x9F\xD1\x80\xD0\xB8\xE3\x80\x80\xD0\xBC",
         Summed},
        {"punctuation alone", "\xE3\x80\x8C\xE3\x80\x8D\xE3\x80\x81 \xE3\x83\xBC", Summed},
        {"much punctuation before the first script",
         Repeated("\xE3\x80\x8C", 60) + "\xE9\x9D\x92", Either},
        {"Korean syllables", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", Summed},
        {"symbols", "\xE2\x99\xAB \xE2\x84\x96 \xC2\xA9 \xE2\x80\x94 \xE2\x80\xA6", Summed},
        {"8 KB text", Repeated("Some Artist - Some Title, ", 8192), Summed},
        {"20 KB text cut as shown", Repeated("\xD0\xB6\xD1\x83\xD0\xBA ", 20000), Summed},
        {"long Windows-1251 text", Repeated("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! ", 700), Summed},
        {"long Japanese text",
         Repeated("\xE6\x9D\xB1\xE4\xBA\xAC \xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89 ", 900), Summed},
        {"combining marks", "Cafe\xCC\x81 Zo\xC3\xAB a\xCC\x8A\xCC\x81", Shaped},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc", Shaped},
        {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", Shaped},
        {"Devanagari", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
         Shaped},
        {"emoji", "Song \xF0\x9F\x8E\xB5", Shaped},
        {"emoji sequence",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family", Shaped},
        {"variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F love", Shaped},
        {"zero-width joiner", "a\xE2\x80\x8D" "b", Shaped},
        {"tab", "Artist\tSong", Shaped},
        {"control character", std::string("a\x01z", 3), Shaped},
        {"NUL byte", std::string("a\0z", 3), Shaped},
    };
}

class TextWidthsTest : public ::testing::Test {
protected:
    QFont m_font = ListFont(WindowFont());
};

// The width is the font's own measure of the text as the list shows it, and texts without
// shaping are summed from the table rather than shaped.
TEST_F(TextWidthsTest, WidthIsTheFontsMeasureOfTheShownText)
{
    TextWidths widths(m_font);
    const QFontMetrics fm(m_font);
    for (const WidthCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const int exact = fm.horizontalAdvance(ShownText(c.bytes));
        EXPECT_EQ(widths.ExactWidth(c.bytes), exact);
        EXPECT_EQ(widths.Width(c.bytes), exact);
        // Twice: the second time every character comes from the table.
        EXPECT_EQ(widths.Width(c.bytes), exact);
        const std::optional<int> sum = widths.SumWidth(c.bytes);
        if (c.way != Either) {
            EXPECT_EQ(sum.has_value(), c.way == Summed);
        }
        if (sum) {
            EXPECT_EQ(*sum, exact);
        }
    }
}

// A table made ahead on a thread of its own measures and bounds every text exactly as one made
// where it is used, on the window's thread and on another thread alike.
TEST_F(TextWidthsTest, ATableMadeAheadMeasuresAsOneMadeInPlace)
{
    const std::shared_ptr<AdvanceTable> ahead = PrepareAdvanceTable(m_font).get();
    ASSERT_TRUE(ahead);
    TextWidths inPlace(m_font);
    const QFontMetrics fm(m_font);
    const auto check = [&](TextWidths& widths) {
        for (const WidthCase& c : Cases()) {
            SCOPED_TRACE(c.name);
            const int exact = fm.horizontalAdvance(ShownText(c.bytes));
            EXPECT_EQ(widths.Width(c.bytes), exact);
            for (const int width : {exact - 1, exact, exact + 40})
                EXPECT_EQ(widths.FitsWithin(c.bytes, width), inPlace.FitsWithin(c.bytes, width))
                    << width;
        }
    };
    TextWidths here(ahead);
    check(here);
    std::thread([&] {
        TextWidths there(ahead);
        check(there);
    }).join();
}

// The cheap bound never lets a text pass for narrower than it is, at any width around its own,
// and it does let the usual texts through once the column is comfortably wider.
TEST_F(TextWidthsTest, FitsOnlyTextsNoWiderAndPassesThePlainOnes)
{
    const QFontMetrics fm(m_font);
    const std::set<std::string> plain = {
        "Latin", "narrow letters", "wide letters", "path", "Cyrillic UTF-8",
        "invalid UTF-8 shown as Windows-1251", "8 KB text", "20 KB text cut as shown",
        "long Windows-1251 text", "Chinese", "Japanese with Latin", "Korean syllables",
        "long Japanese text"};
    for (int round = 0; round < 2; ++round) {
        // A fresh TextWidths the first time, so that the bytes' bounds are made on the way.
        TextWidths widths(m_font);
        for (const WidthCase& c : Cases()) {
            SCOPED_TRACE(c.name);
            const int exact = fm.horizontalAdvance(ShownText(c.bytes));
            for (const int width : {0, exact - 1, exact, exact + 1, 3 * exact + 40, 1 << 30}) {
                if (widths.FitsWithin(c.bytes, width)) {
                    EXPECT_LE(exact, width);
                }
            }
            if (plain.count(c.name) != 0) {
                EXPECT_TRUE(widths.FitsWithin(c.bytes, 3 * exact + 40));
            }
        }
    }
    // Bytes that read both ways: valid UTF-8 is bounded as UTF-8, anything else as
    // Windows-1251, as each is shown.
    TextWidths widths(m_font);
    for (const std::string& bytes :
         {std::string("\xD0\x96\xD0\x96\xD0\x96\xD0\x96"), std::string("\xC6\xC6\xC6\xC6\xC6\xC6\xC6\xC6"),
          std::string("\xD0\x96\xD0\x96\xD0\x96\xD0")}) {
        const int exact = fm.horizontalAdvance(ShownText(bytes));
        for (int width = 0; width <= exact + 2; ++width) {
            if (widths.FitsWithin(bytes, width)) {
                EXPECT_LE(exact, width);
            }
        }
    }
}

// Texts pieced together from every kind of character and from bytes that are not UTF-8 (cut,
// overlong and surrogate sequences among characters of three bytes): however a text is bounded,
// by its bytes or by its characters' blocks, it never passes for narrower than it is shown.
TEST_F(TextWidthsTest, BoundsOfMixedTextsNeverPassThemForNarrower)
{
    const std::vector<std::string> pieces = {
        "a", "W", " - ", "07", "\xD0\x96", "\xD1\x8F", "\xE6\x9D\xB1", "\xE4\xBA\xAC",
        "\xE3\x81\x95", "\xE3\x82\xAE", "\xE3\x83\xBC", "\xE3\x80\x8C", "\xE3\x80\x80",
        "\xED\x95\x9C", "\xE2\x99\xAB", "\xE2\x80\x94", "\xEF\xBD\x9E", "\xE3\x82\x99",
        "e\xCC\x81", "\xF0\x9F\x8E\xB5", "\xE6\x9D", "\xE0\x80\x80", "\xE0\x81\x81", "\xED\xA0\x80", "\xC0",
        "\xFF", "\xB9", "\x98", "\xD0", "\t"};
    const QFontMetrics fm(m_font);
    std::mt19937 random(11);
    TextWidths widths(m_font);
    int passed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Mostly one kind throughout, as titles are, sometimes anything.
        const size_t kinds = round % 3 == 0 ? pieces.size() : 1 + round % 6;
        const size_t from = random() % pieces.size();
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k)
            text += pieces[(from + random() % kinds) % pieces.size()];
        const int exact = fm.horizontalAdvance(ShownText(text));
        for (const int width : {exact / 2, exact - 1, exact, exact + 3, 2 * exact + 20}) {
            if (widths.FitsWithin(text, width)) {
                ASSERT_LE(exact, width) << "round " << round;
                ++passed;
            }
        }
    }
    // The bound is of use: many texts pass once the column is wide enough.
    EXPECT_GT(passed, 300);
}

// Threads measuring with one shared table, each with its own TextWidths, give the widths the
// window's thread measures.
TEST_F(TextWidthsTest, ThreadsSharingATableMeasureAsTheWindowDoes)
{
    const std::vector<WidthCase> cases = Cases();
    const QFontMetrics fm(m_font);
    std::vector<int> expected;
    for (const WidthCase& c : cases)
        expected.push_back(fm.horizontalAdvance(ShownText(c.bytes)));

    auto table = std::make_shared<AdvanceTable>(m_font);
    constexpr int kThreads = 4;
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            TextWidths widths(table);
            for (int round = 0; round < 3; ++round) {
                got[static_cast<size_t>(t)].clear();
                // Each thread walks the cases in its own order, so they meet characters at once.
                for (size_t k = 0; k < cases.size(); ++k) {
                    const size_t i = (k * static_cast<size_t>(t + 1)) % cases.size();
                    got[static_cast<size_t>(t)].push_back(widths.Width(cases[i].bytes));
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const size_t i = (k * static_cast<size_t>(t + 1)) % cases.size();
            EXPECT_EQ(got[static_cast<size_t>(t)][k], expected[i]) << cases[i].name;
        }
    }
}

// Drawing the start of a text that DrawnLength gives paints the first pixels exactly as drawing
// the whole text does; long texts laid out character by character are cut, others are not.
TEST_F(TextWidthsTest, DrawnStartLooksAsTheWholeText)
{
    TextWidths widths(m_font);
    const QFontMetrics fm(m_font);
    const auto draw = [&](const QString& text, int width) {
        QImage image(width + 80, fm.height(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, fm.ascent()), text);
        painter.end();
        return image.copy(0, 0, width, fm.height());
    };
    for (const WidthCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QString text = ShownText(c.bytes);
        for (const int width : {1, 25, 120, 400}) {
            SCOPED_TRACE(width);
            const qsizetype length = widths.DrawnLength(text, width);
            ASSERT_LE(length, text.size());
            EXPECT_EQ(draw(text.left(length), width), draw(text, width));
            // A character that needs shaping within sight keeps the text whole.
            if (c.way == Shaped && width == 400) {
                EXPECT_EQ(length, text.size());
            }
        }
    }
    const QString long8k = ShownText(Repeated("Some Artist - Some Title, ", 8192));
    EXPECT_LT(widths.DrawnLength(long8k, 400), 100);
}

// The list's font has no kerning and shapes only where the writing system needs it.
TEST_F(TextWidthsTest, ListFontKeepsTheBaseFontButNotKerning)
{
    const QFont base = WindowFont();
    EXPECT_FALSE(m_font.kerning());
    EXPECT_TRUE(m_font.styleStrategy() & QFont::PreferNoShaping);
    EXPECT_EQ(m_font.families(), base.families());
    EXPECT_EQ(m_font.pixelSize(), base.pixelSize());
}

} // namespace
