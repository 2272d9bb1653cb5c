/*
 * Checks the TKirrScrollText scroller: its defaults, how its loop end comes from the line count
 * and the step, how the position falls one pixel per tick and wraps back to the control's height,
 * how switching on and off starts and stops one event-loop timer with a bounded period, and how
 * each frame is laid out. Ticks are driven straight through Tick() or a sent timer event, so
 * positions are exact counts and do not depend on wall-clock time. The frame fixture draws its own
 * reference image cell by cell and compares it pixel for pixel with a grab of the control.
 */
#include "components/KirrScrollText.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTimerEvent>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// The timers that the event loop runs for `object`.
QList<QAbstractEventDispatcher::TimerInfo> Timers(QObject* object)
{
    // Asks the dispatcher of the object's own thread, so the list holds the timers the control
    // started; callers read its size, timer id and interval.
    return QAbstractEventDispatcher::instance(object->thread())->registeredTimers(object);
}

// Stands in for n timer periods without waiting on the event loop.
void Ticks(TKirrScrollText& text, int n)
{
    for (int i = 0; i < n; ++i)
        text.Tick();
}

// Later tests rely on these values: positions start from the height 50, and loop ends use the step
// 12.
TEST(KirrScrollText, StartsInactiveWithItsDefaults)
{
    TKirrScrollText text;
    EXPECT_EQ(text.size(), QSize(100, 50));
    EXPECT_EQ(text.StepSize(), 12);
    EXPECT_EQ(text.Delay(), 50);
    EXPECT_FALSE(text.Active());
    EXPECT_EQ(text.Items().Count(), 0);
    EXPECT_EQ(text.ScrollEnd(), 0);
    EXPECT_EQ(text.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(Timers(&text).isEmpty());
}

TEST(KirrScrollText, LoopEndFollowsTheLinesAndTheStep)
{
    TKirrScrollText text;
    oribel::LineList& items = text.Items();
    struct Step {
        const char* what;
        std::function<void()> apply;
        int64_t scrollEnd;
    };
    const QString a = QStringLiteral("a");
    // The steps run in order on one control, each acting on the lines and step left by the step
    // before. Every expected value is minus the current line count times the step: three lines at
    // 12 give -36, two lines at 14 give -28, twelve lines give -168, and three lines at -5 give
    // +15.
    const Step steps[] = {
        {"three lines added", [&] { items.Add(a), items.Add(a), items.Add(a); }, -36},
        {"step 14", [&] { text.SetStepSize(14); }, -42},
        {"a line replaced", [&] { items.Put(1, QStringLiteral("b")); }, -42},
        {"a line removed", [&] { items.Delete(0); }, -28},
        {"a line inserted", [&] { items.Insert(0, a); }, -42},
        {"twelve lines assigned", [&] { text.SetItems(QStringList(12, a)); }, -168},
        {"cleared", [&] { items.Clear(); }, 0},
        {"two lines, step 0",
         [&] {
             text.SetItems({a, a}), text.SetStepSize(0);
         },
         0},
        // The product is taken in 32 bits: 3 x -2^30 wraps round to +2^30.
        {"three lines, step 2^30", [&] { items.Add(a), text.SetStepSize(1 << 30); }, 1 << 30},
        {"three lines, step -5", [&] { text.SetStepSize(-5); }, 15},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(text.ScrollEnd(), step.scrollEnd);
    }
    // Writing the lines copies them into the same list.
    text.SetItems({QStringLiteral("x")});
    // Equal addresses show that Items() returns the same list object before and after SetItems, so
    // the earlier reference still reaches the control's lines.
    EXPECT_EQ(&text.Items(), &items);
    EXPECT_EQ(items.Lines(), QStringList{QStringLiteral("x")});
}

TEST(KirrScrollText, TextMovesUpOnePixelPerTickAndStartsAgainAfterAFullCycle)
{
    TKirrScrollText text;
    text.SetStepSize(10);
    text.SetItems({QStringLiteral("one"), QStringLiteral("two")});
    // Switching on puts the position at the control's height, so the first line starts at the
    // bottom and rises.
    text.SetActive(true);
    ASSERT_TRUE(text.Active());
    EXPECT_EQ(text.ScrollPos(), 50);

    // A timer event, whatever its id, is a tick.
    QTimerEvent tick(12345);
    QApplication::sendEvent(&text, &tick);
    EXPECT_EQ(text.ScrollPos(), 49);

    // A cycle lasts Height + StepSize x lines = 70 ticks; its last frame has the first line at
    // ScrollEnd + 1, where the last line's top lies at 1 - StepSize.
    Ticks(text, 68);
    // 50, minus one for the sent event, minus 68 more, gives -19. That is ScrollEnd + 1 for two
    // lines at step 10 (-20), so the next tick wraps back to 50 and does not reach -20.
    EXPECT_EQ(text.ScrollPos(), -19);
    Ticks(text, 1);
    EXPECT_EQ(text.ScrollPos(), 50);
    Ticks(text, 70);
    EXPECT_EQ(text.ScrollPos(), 50);
    Ticks(text, 3);
    EXPECT_EQ(text.ScrollPos(), 47);
}

TEST(KirrScrollText, SwitchingOnStartsFromTheBottomButSwitchingOnAgainChangesNothing)
{
    TKirrScrollText text;
    text.SetItems({QStringLiteral("line")});
    text.SetActive(true);
    // Exactly one timer runs; its id is kept so the next check can show that switching on again
    // reuses it.
    const auto started = Timers(&text);
    ASSERT_EQ(started.size(), 1);
    Ticks(text, 5);
    ASSERT_EQ(text.ScrollPos(), 45);

    text.SetActive(true);
    EXPECT_EQ(text.ScrollPos(), 45);
    const auto again = Timers(&text);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.front().timerId, started.front().timerId);

    text.SetActive(false);
    EXPECT_FALSE(text.Active());
    EXPECT_TRUE(Timers(&text).isEmpty());
    text.SetActive(false);
    EXPECT_FALSE(text.Active());

    // The start position is read from the height at switch-on, so after a resize to 80 the text
    // starts at 80.
    text.resize(100, 80);
    text.SetActive(true);
    EXPECT_TRUE(text.Active());
    EXPECT_EQ(text.ScrollPos(), 80);
}

TEST(KirrScrollText, DelayIsReadWhenTheTimerStarts)
{
    TKirrScrollText text;
    text.SetActive(true);
    ASSERT_EQ(Timers(&text).size(), 1);
    EXPECT_EQ(Timers(&text).front().interval, 50);

    // The new delay is stored at once, but the running timer keeps its 50 ms period until it is
    // started again.
    text.SetDelay(200);
    EXPECT_EQ(text.Delay(), 200);
    EXPECT_EQ(Timers(&text).front().interval, 50);

    text.SetActive(false);
    text.SetActive(true);
    ASSERT_EQ(Timers(&text).size(), 1);
    EXPECT_EQ(Timers(&text).front().interval, 200);
}

TEST(KirrScrollText, PeriodIsKeptWithinWhatATimerAccepts)
{
    struct Case {
        int64_t delay;
        int interval;
    };
    // Each delay maps to a period between 10 and INT_MAX. Values under 10 are raised to 10, and
    // values whose low 32 bits, read as unsigned, exceed INT_MAX are capped at INT_MAX.
    const Case cases[] = {
        {0, 10},                         // a zero delay would spin the event loop
        {9, 10},                         //
        {10, 10},                        //
        {(int64_t{1} << 32) + 70, 70},   // only the low 32 bits count
        {-1, INT_MAX},                   // 0xFFFFFFFF ms
        {int64_t{INT_MAX} + 1, INT_MAX}, //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        TKirrScrollText text;
        text.SetDelay(c.delay);
        text.SetActive(true);
        EXPECT_TRUE(text.Active());
        ASSERT_EQ(Timers(&text).size(), 1);
        EXPECT_EQ(Timers(&text).front().interval, c.interval);
    }
}

TEST(KirrScrollText, WithoutLinesTicksNeitherMoveNorRepaint)
{
    TKirrScrollText text;
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    // The events are processed below: keep the real timer from ticking in between, however slow
    // the run, so that only the test's own ticks move the text.
    text.SetDelay(3'600'000);
    text.SetActive(true);
    // The paint counter is zeroed after the first processEvents, so paints from showing and
    // switching on are not counted.
    oribel::test::PaintCounter counter;
    text.installEventFilter(&counter);
    QApplication::processEvents();
    counter.paints = 0;

    Ticks(text, 3);
    QApplication::processEvents();
    EXPECT_EQ(text.ScrollPos(), 50);
    EXPECT_EQ(counter.paints, 0);

    // Adding a line through the list reference is enough for the next tick to move the text and
    // repaint it.
    text.Items().Add(QStringLiteral("now"));
    text.Tick();
    QApplication::processEvents();
    EXPECT_EQ(text.ScrollPos(), 49);
    EXPECT_GT(counter.paints, 0);
    text.removeEventFilter(&counter);
}

TEST(KirrScrollText, StepChangedWhileActiveGoesOnFromTheSamePosition)
{
    TKirrScrollText text;
    text.SetItems(QStringList(4, QStringLiteral("x")));
    text.SetActive(true);
    Ticks(text, 60); // 50 ... -10
    ASSERT_EQ(text.ScrollPos(), -10);

    // The new step recomputes the loop end at once (4 x 20 = -80) and leaves the position where it
    // was. The cycle goes on from -10 down to -79 and wraps on the 70th tick.
    text.SetStepSize(20);
    EXPECT_EQ(text.ScrollEnd(), -80);
    EXPECT_EQ(text.ScrollPos(), -10);
    Ticks(text, 69);
    EXPECT_EQ(text.ScrollPos(), -79);
    Ticks(text, 1);
    EXPECT_EQ(text.ScrollPos(), 50);
}

// Once fewer lines or a smaller step move the loop end up to the position or past it, the text
// has already left the top: it comes back from the bottom at the next tick rather than never.
TEST(KirrScrollText, LoopEndRaisedPastThePositionWrapsAtTheNextTick)
{
    TKirrScrollText text;
    text.SetItems(QStringList(4, QStringLiteral("x")));
    text.SetActive(true);
    Ticks(text, 80);
    ASSERT_EQ(text.ScrollPos(), -30);

    text.SetItems({QStringLiteral("x")}); // loop end -12
    // The position -30 is already below the new loop end -12, so this tick wraps to 50 and the
    // text does not keep falling.
    text.Tick();
    EXPECT_EQ(text.ScrollPos(), 50);
    Ticks(text, 61);
    EXPECT_EQ(text.ScrollPos(), -11);
}

// Frames are checked against a reference drawn cell by cell in a fixed-pitch font, where every
// character (the blank too) is `a` pixels wide, so each expected position is plain arithmetic.
class ScrollFrameTest : public ::testing::Test {
protected:
    // Every character the cases use, the Cyrillic letters and the blank included, must have the
    // same advance `a`, or the expected x positions would be wrong. lineHeight later serves as the
    // step, so lines sit one font height apart.
    void SetUp() override
    {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
        const QFontMetrics fm(font);
        a = fm.horizontalAdvance(QLatin1Char('X'));
        ASSERT_GT(a, 2);
        for (QChar c : QStringLiteral(" abcdABCDEFGHX:Цитирую"))
            ASSERT_EQ(fm.horizontalAdvance(c), a) << "not a fixed-pitch font";
        lineHeight = fm.height();
    }

    struct Cell {
        int line;
        QString text;
        int x;
    };

    // The frame whose first line has its top at `top`, after switching on and ticking.
    QImage Frame(TKirrScrollText& text, int top)
    {
        // Switching off and on resets the position to the height, so every frame starts from the
        // same point whatever was drawn before. It then ticks height - top + 1 times.
        text.SetActive(false);
        text.SetActive(true);
        Ticks(text, text.height() - top + 1);
        // Both images are converted to RGB32, so QImage equality compares pixels and not storage
        // formats.
        return text.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    QImage Reference(const TKirrScrollText& text, int top, const std::vector<Cell>& cells)
    {
        const QColor back = text.palette().color(QPalette::Window);
        QPixmap pixmap(text.size());
        pixmap.fill(back);
        QPainter p(&pixmap);
        p.setFont(font);
        // Opaque mode fills each cell's box with the window colour, so a cell drawn over an
        // earlier one replaces it and does not blend with it. The overlap case needs this.
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(back);
        p.setPen(text.palette().color(QPalette::WindowText));
        const int ascent = p.fontMetrics().ascent();
        for (const Cell& cell : cells)
            p.drawText(QPointF(cell.x, top + cell.line * text.StepSize() + ascent), cell.text);
        p.end();
        return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    }

    QFont font;
    int a = 0;
    int lineHeight = 0;
};

TEST_F(ScrollFrameTest, LinesWithBlanksFillTheWidthAndOthersStartAtTheLeft)
{
    const QString blank = QStringLiteral(" ");
    struct Case {
        const char* what;
        QStringList lines;
        int width;
        std::vector<Cell> cells;
    };
    // Characters advance by a. Each blank is drawn in its own cell and then advances by gap =
    // (width + blanks x a - line width) / blanks, truncated toward zero. For "ab cd" at 10a the
    // gap is (10a + a - 5a) / 1 = 6a, which puts c at 2a + 6a = 8a. For "AB  CD" it is (10a + 2a -
    // 6a) / 2 = 3a, which puts the second blank at 5a and C at 8a. An empty line draws nothing but
    // keeps its row.
    const Case cases[] = {
        {"one blank: words at both edges",
         {QStringLiteral("ab cd")},
         10 * a,
         {{0, QStringLiteral("a"), 0},
          {0, QStringLiteral("b"), a},
          {0, blank, 2 * a},
          {0, QStringLiteral("c"), 8 * a},
          {0, QStringLiteral("d"), 9 * a}}},
        {"two blanks in a row each advance by the gap",
         {QStringLiteral("AB  CD")},
         10 * a,
         {{0, QStringLiteral("A"), 0},
          {0, QStringLiteral("B"), a},
          {0, blank, 2 * a},
          {0, blank, 5 * a},
          {0, QStringLiteral("C"), 8 * a},
          {0, QStringLiteral("D"), 9 * a}}},
        {"wider than the control: the second word overlaps the first",
         {QStringLiteral("ABCD EFGH")},
         5 * a, // gap = 5a + a - 9a = -3a
         {{0, QStringLiteral("A"), 0},
          {0, QStringLiteral("B"), a},
          {0, QStringLiteral("C"), 2 * a},
          {0, QStringLiteral("D"), 3 * a},
          {0, blank, 4 * a},
          {0, QStringLiteral("E"), a},
          {0, QStringLiteral("F"), 2 * a},
          {0, QStringLiteral("G"), 3 * a},
          {0, QStringLiteral("H"), 4 * a}}},
        {"a pixel too narrow: the gap -1/3 truncates to 0, not -1",
         {QStringLiteral("A B C D")},
         4 * a - 1,
         {{0, QStringLiteral("A"), 0},
          {0, blank, a},
          {0, QStringLiteral("B"), a},
          {0, blank, 2 * a},
          {0, QStringLiteral("C"), 2 * a},
          {0, blank, 3 * a},
          {0, QStringLiteral("D"), 3 * a}}},
        {"no blank from the left edge, an empty line, then a stretched line one pitch lower",
         {QStringLiteral("Цитирую:"), QString(), QStringLiteral("ab cd")},
         12 * a,
         {{0, QStringLiteral("Цитирую:"), 0},
          {2, QStringLiteral("a"), 0},
          {2, QStringLiteral("b"), a},
          {2, blank, 2 * a},
          {2, QStringLiteral("c"), 10 * a},
          {2, QStringLiteral("d"), 11 * a}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKirrScrollText text;
        text.setFont(font);
        // Three font heights plus 6 pixels leave room for all three rows of the longest case below
        // a top of 3.
        text.resize(c.width, 3 * lineHeight + 6);
        text.SetStepSize(lineHeight);
        text.SetItems(c.lines);
        const QImage frame = Frame(text, 3);
        const QImage expected = Reference(text, 3, c.cells);
        EXPECT_EQ(frame, expected);
        // The reference itself is not blank: the comparison has text to compare.
        EXPECT_NE(expected, Reference(text, 3, {}));
    }
}

// Rightmost column with a pixel other than the background, or -1.
int RightmostInk(const QImage& image, const QColor& background)
{
    // Scans columns from the right edge inward, so the first hit is the rightmost inked column.
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background)
                return x;
    return -1;
}

TEST_F(ScrollFrameTest, ATabIsACharacterNotABlank)
{
    TKirrScrollText text;
    text.setFont(font);
    text.resize(30 * a, lineHeight + 4);
    const QColor back = text.palette().color(QPalette::Window);

    // The space stretches this line across the 30a width, so its last character ends past 29a.
    text.SetItems({QStringLiteral("A\tB C")});
    const int stretched = RightmostInk(Frame(text, 2), back);
    EXPECT_GT(stretched, 29 * a);

    // With only a tab and no space, the line is drawn from the left, so its ink stops well before
    // the middle.
    text.SetItems({QStringLiteral("A\tB")});
    const int unstretched = RightmostInk(Frame(text, 2), back);
    EXPECT_GT(unstretched, 0);
    EXPECT_LT(unstretched, 15 * a);
}

TEST_F(ScrollFrameTest, FirstFrameAfterSwitchingOnLiesBelowTheVisibleArea)
{
    TKirrScrollText text;
    text.setFont(font);
    text.SetItems({QStringLiteral("ab cd")});
    // After one tick nothing is drawn inside the control; after lineHeight more ticks some ink
    // shows.
    text.SetActive(true);
    text.Tick();
    const QImage frame = text.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(RightmostInk(frame, text.palette().color(QPalette::Window)), -1);
    Ticks(text, lineHeight);
    EXPECT_NE(RightmostInk(text.grab().toImage().convertToFormat(QImage::Format_RGB32),
                           text.palette().color(QPalette::Window)),
              -1);
}

} // namespace
