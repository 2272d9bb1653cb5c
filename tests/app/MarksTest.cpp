/*
 * Tests how marks on playlist rows are painted, counted and changed in the main window built by
 * CreateForms. MarksTest loads entries into the model, sets the three column widths, and drives
 * the window with keys and clicks sent through its window handle. MarkedRows reads the marks back
 * and also checks that the model's running totals equal SummarizeMarked over the entries.
 * PaintTest grabs the pixels actually on screen and reads them through Picture, comparing
 * positions against font metrics and colours against the fixed constants. The query tests prime
 * test::OnNextModal through AnswerQuery before the command that opens the input box.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <optional>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/Summary.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/Entries.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

using test::MakeEntry;

// These are the exact colours the list paints. A marked row has a green fill and yellow text, a
// plain row a white fill and black text, and any selected row the kSelected fill. Flat fills are
// compared exactly, so a grab must come out as RGB32.
const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kSelected(0, 208, 0);

class MarksTest : public ::testing::Test {
protected:
    // Same setup as the main window tests, with the playlist view kept in lv.
    void SetUp() override
    {
        forms = CreateForms();
        w = forms.MainForm.get();
        lv = w->lvM3U;
        test::ShowActive(w);
    }

    // Some tests set the default locale to Russian. Resetting it to C after each test keeps the
    // decimal point in later summaries independent of test order.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Appends to whatever the model already holds, so tests that loop over cases call Clear first.
    // The widths are applied after the rows and replace the one-pixel starting sections; they are
    // 120, 60 and 200 unless given.
    void Load(std::vector<PlaylistEntry> entries, std::array<int, 3> widths = {120, 60, 200})
    {
        w->Model()->Append(std::move(entries));
        for (int c = 0; c < 3; ++c)
            lv->header()->resizeSection(c, widths[static_cast<size_t>(c)]);
    }

    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(w->windowHandle(), key, modifiers);
    }

    // Mouse clicks at a point of the list's viewport, delivered through the window system as a
    // user's clicks are (a double click is two presses, the second also reported as a double
    // click).
    void MouseClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at)
    {
        // The point is mapped from viewport to window coordinates because the event goes to the
        // window handle, not to the viewport.
        QTest::mouseClick(w->windowHandle(), button, modifiers, lv->viewport()->mapTo(w, at));
    }
    void MouseDClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at)
    {
        QTest::mouseDClick(w->windowHandle(), button, modifiers, lv->viewport()->mapTo(w, at));
    }

    void Select(std::initializer_list<int> rows) { test::SelectRows(lv, rows); }

    // The marked rows; also checks that the totals the list keeps agree with a fresh count.
    std::vector<int> MarkedRows() const
    {
        EXPECT_EQ(w->Model()->MarkedTotals(), SummarizeMarked(w->Entries()));
        // Rows are gathered in increasing order, so the vectors they are compared with must be
        // sorted.
        std::vector<int> rows;
        for (size_t i = 0; i < w->Entries().size(); ++i)
            if (w->Entries()[i].IsMarked())
                rows.push_back(static_cast<int>(i));
        return rows;
    }

    // What the window shows now, in the list's viewport coordinates: the pixels painted into
    // the window, not a fresh rendering, so that a row left unpainted shows up.
    QImage Shown()
    {
        // Processing events twice lets queued updates, and the paints they schedule, run before
        // the grab, so a row that was never repainted shows its old pixels.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Grabs the whole window from the screen, then cuts out the viewport's rectangle starting
        // at the viewport's origin within the window.
        const QImage window = w->screen()->grabWindow(w->winId()).toImage();
        const QPoint origin = lv->viewport()->mapTo(w, QPoint(0, 0));
        return window.copy(QRect(origin, lv->viewport()->size()))
            .convertToFormat(QImage::Format_RGB32);
    }

    Forms forms;
    TMainForm* w = nullptr;
    PlaylistView* lv = nullptr;
};

// ---- Painting -------------------------------------------------------------------------------

// Pixel helpers over a picture of the viewport. "Ink" is any pixel other than the background and
// the grid lines.
class Picture {
public:
    // The grid colour is kept as QRgb so that it compares exactly with values from pixel().
    Picture(QImage image, QColor grid) : m_image(std::move(image)), m_grid(grid.rgb()) {}

    QColor At(int x, int y) const { return m_image.pixelColor(x, y); }

    // The leftmost ink pixel in columns [x0, x1) of the band [top, bottom); -1 if none.
    int InkLeft(int x0, int x1, int top, int bottom, QColor background) const
    {
        // Scans column by column from the left, so the first hit is the leftmost. Only x is
        // clamped to the image, so callers must pass a band of rows inside it.
        for (int x = std::max(x0, 0); x < std::min(x1, m_image.width()); ++x)
            for (int y = top; y < bottom; ++y) {
                const QRgb p = m_image.pixel(x, y);
                if (p != background.rgb() && p != m_grid)
                    return x;
            }
        return -1;
    }

    // Pixels of `color` in the band, give or take the blending of antialiased text edges.
    int Count(int x0, int x1, int top, int bottom, QColor color) const
    {
        int n = 0;
        for (int x = std::max(x0, 0); x < std::min(x1, m_image.width()); ++x)
            for (int y = top; y < bottom; ++y) {
                const QColor p = m_image.pixelColor(x, y);
                // The distance is the sum of the absolute channel differences. For example, (20,
                // 140, 10) against kGreen (0, 128, 0) gives 20 + 12 + 10 = 42, which is at most
                // 100 and counts.
                n += std::abs(p.red() - color.red()) + std::abs(p.green() - color.green()) +
                         std::abs(p.blue() - color.blue()) <=
                     100;
            }
        return n;
    }

private:
    QImage m_image;
    QRgb m_grid;
};

class PaintTest : public MarksTest {
protected:
    // Midlight is passed as the grid colour, so grid-line pixels are not taken for ink.
    Picture Screen() { return Picture(Shown(), lv->palette().color(QPalette::Midlight)); }

    // Where a text's first ink lies relative to the point it is drawn at.
    int Bearing(const QString& text) const
    {
        // Draws the text in the list's font at x = 50 on a white image and returns how far its
        // first ink lies from there; ink first found at x = 51 gives 1. Checks add this to a
        // text's start point to predict where its ink begins on screen.
        QImage image(200, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(lv->font());
        p.setPen(Qt::black);
        p.drawText(QPoint(50, 30), text);
        p.end();
        return Picture(image, Qt::white).InkLeft(0, 200, 0, 40, Qt::white) - 50;
    }

    int Advance(const QString& text) const
    {
        return QFontMetrics(lv->font()).horizontalAdvance(text);
    }
    int TextHeight() const { return QFontMetrics(lv->font()).height(); }
    QRect Row(int row) const { return lv->ItemRect(row); }
    // The current width of a column, read again at each call, so checks follow resizes.
    int W(int column) const { return lv->header()->sectionSize(column); }
};

TEST_F(PaintTest, FourColourStatesFromMarkAndSelection)
{
    Load({MakeEntry("Marked", 1, "/a", -1, MarkState::Marked),
          MakeEntry("Marked selected", 1, "/b", -1, MarkState::Marked),
          MakeEntry("Selected", 1, "/c", -1), MakeEntry("Plain", 1, "/d", -1)});
    Select({1, 2});
    // The focus does not count: the list shows the same without it.
    w->menuBar()->setFocus();
    const Picture pic = Screen();

    // otherText is the colour that must not appear anywhere in the row: yellow for unmarked rows
    // and black for marked ones.
    const struct {
        int row;
        QColor fill;
        QColor text;
        QColor otherText;
    } rows[] = {
        {0, kGreen, kYellow, kBlack},
        {1, kSelected, kYellow, kBlack},
        {2, kSelected, kBlack, kYellow},
        {3, kWhite, kBlack, kYellow},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.row);
        const QRect r = Row(c.row);
        // A blank stretch near the end of the path column, and the whole row's height.
        const int x = r.left() + W(0) + W(1) + W(2) - 20;
        // With the default widths 120, 60 and 200, the sample lies at r.left() + 360. Testing both
        // the top and bottom - 1 checks that the fill covers the row's whole height.
        EXPECT_EQ(pic.At(x, r.top()), c.fill);
        EXPECT_EQ(pic.At(x, r.bottom() - 1), c.fill);
        // The title is written in the text colour and no other.
        EXPECT_GT(pic.Count(r.left(), r.left() + W(0), r.top(), r.bottom(), c.text), 5);
        // Counting over the whole row catches any text drawn in the wrong colour, not only the
        // title.
        EXPECT_EQ(pic.Count(r.left(), r.right(), r.top(), r.bottom(), c.otherText), 0);
    }
}

// Each text's ink must start a fixed distance past its column's left edge: 2 pixels in the title
// column, 4 in the duration column, 6 in the path column, and 6 past the last column for the size.
// The widths are read again at each check. The duration 83 is shown as 01:23.
TEST_F(PaintTest, TextsStandAtTheColumnEdgesAsTheyAreNow)
{
    Load({MakeEntry("Tt", 83, "/p.mp3", 1234)}, {120, 60, 200});
    const QString texts[] = {QStringLiteral("Tt"), QStringLiteral("01:23"),
                             QStringLiteral("/p.mp3"), QStringLiteral("1234")};

    // Expected left edge of each text's ink, by the layout rule, from the widths of now.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const Picture pic = Screen();
        const QRect r = Row(0);
        // With widths 120, 60 and 200 and the row's left edge at 0, the starts are 2, 124, 186 and
        // 386.
        const int starts[] = {r.left() + 2, r.left() + W(0) + 4, r.left() + W(0) + W(1) + 6,
                              r.left() + W(0) + W(1) + W(2) + 6};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(texts[i].toStdString());
            if (starts[i] < 0 || starts[i] + 40 > lv->viewport()->width())
                continue; // scrolled out of sight
            // Starting one pixel early still finds a glyph whose ink begins one pixel left of its
            // drawing point.
            const int from = starts[i] - 1;
            EXPECT_EQ(pic.InkLeft(from, from + 40, r.top(), r.top() + TextHeight(), kWhite),
                      starts[i] + Bearing(texts[i]));
        }
    };
    check("as loaded");

    lv->header()->resizeSection(0, 157);
    check("title column widened");
    lv->header()->resizeSection(1, 45);
    check("duration column narrowed");

    // Scrolled sideways, everything moves left with the first column.
    lv->header()->resizeSection(2, 900);
    QCoreApplication::processEvents();
    // A 900-pixel path column makes the rows wider than the viewport, so the list gains a
    // horizontal scroll range.
    ASSERT_GT(lv->horizontalScrollBar()->maximum(), 30);
    lv->horizontalScrollBar()->setValue(30);
    EXPECT_EQ(Row(0).left(), -30);
    // Narrowing the path column again brings more texts inside the viewport's width. check reads
    // the row's left edge anew, so the scroll offset is part of every start it computes.
    lv->header()->resizeSection(2, 590);
    check("scrolled");
}

// A size of 0 is drawn, while an unknown size of -1 leaves the area beyond the columns blank.
TEST_F(PaintTest, SizeStandsBeyondTheLastColumnOnlyWhenKnown)
{
    Load({MakeEntry("a", 1, "/a", 0, MarkState::Marked),
          MakeEntry("b", 1, "/b", -1, MarkState::Marked), MakeEntry("c", 1, "/c", 4096)},
         {60, 40, 100});
    const Picture pic = Screen();
    const int edge = W(0) + W(1) + W(2);
    const int viewportRight = lv->viewport()->width();

    // Size 0: the digit after the last column, on its own green cell, white around it.
    const QRect r0 = Row(0);
    // With widths 60, 40 and 100, edge is 200 and the size text starts 6 pixels after it, at 206.
    const int x0 = edge + 6;
    EXPECT_EQ(pic.InkLeft(edge, viewportRight, r0.top(), r0.bottom(), kWhite), x0);
    EXPECT_GT(pic.Count(x0, x0 + Advance(QStringLiteral("0")), r0.top(), r0.bottom(), kYellow), 0);
    // The last pixel of the digit's advance is still green, while 2 pixels outside on each side
    // are white, so the green cell spans the size text rather than the rest of the row.
    EXPECT_EQ(pic.At(x0 + Advance(QStringLiteral("0")) - 1, r0.top()), kGreen);
    EXPECT_EQ(pic.At(x0 - 2, r0.top() + 3), kWhite);
    EXPECT_EQ(pic.At(x0 + Advance(QStringLiteral("0")) + 2, r0.top() + 3), kWhite);

    // Size unknown: nothing at all beyond the last column.
    const QRect r1 = Row(1);
    EXPECT_EQ(pic.InkLeft(edge, viewportRight, r1.top(), r1.bottom(), kWhite), -1);

    const QRect r2 = Row(2);
    EXPECT_EQ(pic.InkLeft(edge, viewportRight, r2.top(), r2.top() + TextHeight(), kWhite),
              edge + 6 + Bearing(QStringLiteral("4096")));
}

// Titles wider than their 30-pixel column are not clipped. Row 0 has no duration (-1), and row 1
// has 83 seconds.
TEST_F(PaintTest, LongTitleRunsOnUnderTheLaterTexts)
{
    const std::string title = "A title far too long for its column, running on and on";
    Load({MakeEntry(title, -1, "", -1), MakeEntry(title, 83, "", -1)}, {30, 150, 300});
    const Picture pic = Screen();

    // No duration: the title shows through the whole duration column and into the path column.
    const QRect r0 = Row(0);
    // The path is empty, so black ink inside the duration column, away from its borders, can only
    // come from the title.
    EXPECT_GT(pic.Count(W(0) + 1, W(0) + W(1) - 1, r0.top(), r0.bottom(), kBlack), 10);
    EXPECT_GT(pic.Count(W(0) + W(1) + 1, W(0) + W(1) + 60, r0.top(), r0.bottom(), kBlack), 10);

    // With a duration: the title still shows after the duration's own cells.
    const QRect r1 = Row(1);
    // The duration's text ends at W(0) + 4 plus its advance, so with a 30-pixel title column it
    // ends at 34 plus the width of 01:23.
    const int afterDuration = W(0) + 4 + Advance(QStringLiteral("01:23"));
    EXPECT_GT(pic.Count(afterDuration + 1, W(0) + W(1) - 1, r1.top(), r1.bottom(), kBlack), 10);
    // Under the duration's cells, the two rows differ: there the duration covers the title.
    bool differs = false;
    // Both rows share the same title, so any pixel that differs in this span is the duration drawn
    // over the title in row 1.
    for (int x = W(0) + 4; x < afterDuration && !differs; ++x)
        for (int dy = 0; dy < TextHeight() && !differs; ++dy)
            differs = pic.At(x, r0.top() + dy) != pic.At(x, r1.top() + dy);
    EXPECT_TRUE(differs);
}

// Clicking moves the selection between two marked rows. The size cell beyond the last column must
// follow each row's state, which it does only if the whole row is repainted and not just its
// columns.
TEST_F(PaintTest, ChangedRowsAreRepaintedBeyondTheLastColumn)
{
    Load({MakeEntry("a", 1, "/a", 1000, MarkState::Marked),
          MakeEntry("b", 1, "/b", 2000, MarkState::Marked)},
         {60, 40, 100});
    // x is the last pixel of the size text's advance: with widths 60, 40 and 100 that is 206 plus
    // the width of 1000, minus 1.
    const int x = W(0) + W(1) + W(2) + 6 + Advance(QStringLiteral("1000")) - 1;
    const auto sizeCell = [&](const Picture& pic, int row) { return pic.At(x, Row(row).top()); };

    const auto clickRow = [&](int row) {
        MouseClick(Qt::LeftButton, Qt::NoModifier, QPoint(10, Row(row).center().y()));
    };
    clickRow(0);
    Picture pic = Screen();
    EXPECT_EQ(sizeCell(pic, 0), kSelected);
    EXPECT_EQ(sizeCell(pic, 1), kGreen);

    clickRow(1);
    pic = Screen();
    EXPECT_EQ(sizeCell(pic, 0), kGreen);
    EXPECT_EQ(sizeCell(pic, 1), kSelected);

    // A mark changed by anyone, without a repaint of its own.
    w->Model()->SetMark(0, MarkState::Unmarked);
    pic = Screen();
    EXPECT_EQ(sizeCell(pic, 0), kWhite);
}

// ---- Summary --------------------------------------------------------------------------------

TEST_F(MarksTest, SummaryCountsTheMarkedRowsInTheUsersLocale)
{
    // Marking rows 0, 2 and 3 with Ctrl+Ins gives a time of 245 + 3600 = 3845 seconds, shown as
    // 1:04:05, because row 2's unknown duration adds nothing. The sizes give 4194304 + 3145728
    // bytes = 7 MiB, shown as 7.00, because row 3's unknown size adds nothing.
    Load({MakeEntry("1", 245, "/1", 4194304), MakeEntry("2", 100, "/2", 1000),
          MakeEntry("3", -1, "/3", 3145728), MakeEntry("4", 3600, "/4", -1)});
    Select({0, 2, 3});
    Type(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(w->StatusText(),
              QStringLiteral("Выделено 3 файлов, общее время 1:04:05, общий размер     7.00Мб"));

    // Only the decimal separator follows the default locale; under Russian it becomes a comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    Type(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(w->StatusText(),
              QStringLiteral("Выделено 3 файлов, общее время 1:04:05, общий размер     7,00Мб"));

    // Shift+Ins on every row unmarks all of them, and with no marks the status text is empty.
    Select({0, 1, 2, 3});
    Type(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(w->StatusText(), QString());
}

// ---- Mark commands --------------------------------------------------------------------------

constexpr MarkState M = MarkState::Marked;
// M and U are short names for the mark patterns passed to Rows.
constexpr MarkState U = MarkState::Unmarked;

// Builds one entry per mark, numbered from 1: entry i has the title Row i, a duration of 10 * i
// seconds, the path /ri and a size of 1 MiB. The time in a summary therefore shows which rows are
// marked; rows 1 and 2 give 20 + 30 = 50 seconds.
std::vector<PlaylistEntry> Rows(std::initializer_list<MarkState> marks)
{
    std::vector<PlaylistEntry> rows;
    int i = 0;
    for (const MarkState m : marks) {
        ++i;
        rows.push_back(
            MakeEntry("Row " + std::to_string(i), 10 * i, "/r" + std::to_string(i), 1048576, m));
    }
    return rows;
}

// Rows 1 and 2 are selected over the pattern U M U M U, so each command meets one unmarked and one
// marked row. Invert leaves {2}, marking leaves {1, 2} and unmarking leaves none of them. Row 3
// keeps its mark in every case, and the selection stays on rows 1 to 2.
TEST_F(MarksTest, MenuCommandsTurnTheSelectionIntoMarks)
{
    const struct {
        const char* label;
        Qt::KeyboardModifiers modifiers; // with Insert
        std::vector<int> marked;
    } cases[] = {
        {"Ins inverts", Qt::NoModifier, {2, 3}},
        {"Ctrl+Ins marks", Qt::ControlModifier, {1, 2, 3}},
        {"Shift+Ins unmarks", Qt::ShiftModifier, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        w->Model()->Clear();
        Load(Rows({U, M, U, M, U}));
        // Rows 1 and 2 by clicks, as a user selects.
        MouseClick(Qt::LeftButton, Qt::NoModifier, QPoint(10, lv->ItemRect(1).center().y()));
        MouseClick(Qt::LeftButton, Qt::ShiftModifier, QPoint(10, lv->ItemRect(2).center().y()));
        Type(Qt::Key_Insert, c.modifiers);
        // Row 3 keeps its mark: it was not selected.
        std::vector<int> expected = c.marked;
        if (std::find(expected.begin(), expected.end(), 3) == expected.end())
            expected.push_back(3);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(MarkedRows(), expected);
        // The status counts marked rows, not selected ones, and is empty when nothing is marked.
        EXPECT_EQ(w->StatusText().startsWith(QStringLiteral("Выделено ") +
                                             QString::number(expected.size()) +
                                             QStringLiteral(" файлов")),
                  !expected.empty());
        EXPECT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{1, 2}}));
    }
}

TEST_F(MarksTest, MenuCommandWithoutSelectionStillRefreshesTheSummary)
{
    w->SetStatusText(QStringLiteral("stale"));
    w->list_ins->trigger(); // no rows: nothing at all
    EXPECT_EQ(w->StatusText(), QStringLiteral("stale"));

    Load(Rows({M, U}));
    // With rows loaded and none selected, invert changes no mark, yet the status is recomputed
    // from row 0's existing mark: 1 file of 10 seconds.
    w->list_invert->trigger();
    EXPECT_EQ(MarkedRows(), std::vector<int>{0});
    EXPECT_TRUE(w->StatusText().startsWith(QStringLiteral("Выделено 1 файлов, общее время 00:10")));
}

TEST_F(MarksTest, AltInsertWalksDownTheListAndStopsOnTheLastRow)
{
    constexpr int kRows = 60; // more than the window shows
    std::vector<PlaylistEntry> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back(MakeEntry("t", 1, "/p", 1));
    Load(std::move(rows));
    MouseClick(Qt::LeftButton, Qt::NoModifier, QPoint(10, lv->ItemRect(0).center().y()));

    // Each Alt+Ins marks the current row and moves the selection and the current row one down,
    // scrolling to keep it in view. On the last row it stays where it is.
    for (int i = 0; i < kRows; ++i) {
        SCOPED_TRACE(i);
        Type(Qt::Key_Insert, Qt::AltModifier);
        ASSERT_TRUE(w->Entries()[static_cast<size_t>(i)].IsMarked());
        const int next = std::min(i + 1, kRows - 1);
        ASSERT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{next, next}}));
        ASSERT_EQ(lv->currentIndex().row(), next);
        ASSERT_TRUE(lv->viewport()->rect().contains(lv->visualRect(lv->currentIndex())));
    }
    EXPECT_EQ(MarkedRows().size(), size_t{kRows});
    EXPECT_TRUE(
        w->StatusText().startsWith(QStringLiteral("Выделено 60 файлов, общее время 01:00")));

    // On the last row each press toggles that row again.
    Type(Qt::Key_Insert, Qt::AltModifier);
    EXPECT_FALSE(w->Entries().back().IsMarked());
    EXPECT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{kRows - 1, kRows - 1}}));

    // The walk left green rows behind it on the screen.
    const QImage shown = Shown();
    // The header's length minus 20 is a blank point near the right end of the columns.
    const int blank = lv->header()->length() - 20;
    EXPECT_EQ(shown.pixelColor(blank, lv->ItemRect(kRows - 2).top()), kGreen);
    EXPECT_EQ(shown.pixelColor(blank, lv->ItemRect(kRows - 1).top()), kSelected);
}

// Insert combined with modifiers that no menu item claims falls through to the list, which toggles
// the current row's mark.
TEST_F(MarksTest, InsertWithModifiersNoMenuItemClaimsTogglesTheRow)
{
    const Qt::KeyboardModifiers combos[] = {
        Qt::AltModifier, Qt::ControlModifier | Qt::ShiftModifier,
        Qt::ControlModifier | Qt::AltModifier, Qt::ShiftModifier | Qt::AltModifier,
        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier};
    for (const Qt::KeyboardModifiers mods : combos) {
        SCOPED_TRACE(mods.toInt());
        w->Model()->Clear();
        Load(Rows({U, U, U}));
        MouseClick(Qt::LeftButton, Qt::NoModifier, QPoint(10, lv->ItemRect(0).center().y()));
        Type(Qt::Key_Insert, mods);
        EXPECT_EQ(MarkedRows(), std::vector<int>{0});
        // The list then moves on as for a Down arrow under the same modifiers.
        EXPECT_EQ(lv->currentIndex().row(), 1);
    }
}

// With two rows selected, or none, Alt+Insert changes no mark and leaves the status text
// untouched.
TEST_F(MarksTest, AltInsertWithTwoRowsSelectedDoesNothing)
{
    Load(Rows({U, U, U}));
    Select({0, 1});
    w->SetStatusText(QStringLiteral("stale"));
    Type(Qt::Key_Insert, Qt::AltModifier);
    EXPECT_TRUE(MarkedRows().empty());
    EXPECT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{0, 1}}));
    EXPECT_EQ(w->StatusText(), QStringLiteral("stale"));

    Select({});
    Type(Qt::Key_Insert, Qt::AltModifier);
    EXPECT_TRUE(MarkedRows().empty());
    EXPECT_EQ(w->StatusText(), QStringLiteral("stale"));
}

TEST_F(MarksTest, RightPressTogglesTheFirstSelectedRow)
{
    Load(Rows({U, U, U, U, U, U, U, U}));
    // x = 30 lies inside the title column, and the row's vertical centre keeps clear of its edges.
    const auto at = [&](int row) { return QPoint(30, lv->ItemRect(row).center().y()); };
    MouseClick(Qt::LeftButton, Qt::NoModifier, at(2));
    MouseClick(Qt::LeftButton, Qt::ShiftModifier, at(4));
    EXPECT_TRUE(MarkedRows().empty());

    // On a selected row: the selection stays, and its first row toggles.
    MouseClick(Qt::RightButton, Qt::NoModifier, at(4));
    EXPECT_EQ(MarkedRows(), std::vector<int>{2});
    EXPECT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{2, 4}}));
    // Row 2 is Rows' third entry, so its duration is 30 seconds.
    EXPECT_TRUE(w->StatusText().startsWith(QStringLiteral("Выделено 1 файлов, общее время 00:30")));

    // On a row that is not selected: the list selects it first.
    MouseClick(Qt::RightButton, Qt::NoModifier, at(6));
    EXPECT_EQ(MarkedRows(), (std::vector<int>{2, 6}));
    EXPECT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{6, 6}}));
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixelColor(lv->header()->length() - 20, lv->ItemRect(2).top()), kGreen);

    // Left and middle buttons never mark.
    MouseClick(Qt::LeftButton, Qt::NoModifier, at(1));
    MouseClick(Qt::MiddleButton, Qt::NoModifier, at(1));
    MouseDClick(Qt::LeftButton, Qt::NoModifier, at(1));
    EXPECT_EQ(MarkedRows(), (std::vector<int>{2, 6}));
}

// Each right press toggles the mark, so a double click toggles twice and ends where it began;
// dataChanged counts the two toggles.
TEST_F(MarksTest, RightDoubleClickTogglesOncePerPress)
{
    Load(Rows({U, U, U}));
    const QPoint at(30, lv->ItemRect(1).center().y());
    QSignalSpy toggles(w->Model(), &QAbstractItemModel::dataChanged);
    MouseDClick(Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(toggles.count(), 2);
    EXPECT_TRUE(MarkedRows().empty());

    // With no row selected, a double click below the last row selects nothing and so toggles
    // nothing.
    Select({});
    toggles.clear();
    // 40 pixels below the last row's bottom lies outside every row.
    MouseDClick(Qt::RightButton, Qt::NoModifier, QPoint(30, lv->ItemRect(2).bottom() + 40));
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_TRUE(lv->SelectedRowRanges().empty());
}

// ---- Special marking ------------------------------------------------------------------------

TEST_F(MarksTest, MarkAllThenNoneLeavesNothingAndKeepsTheSelection)
{
    Load(Rows({U, M, U}));
    Select({1});
    w->list_specins_all->trigger();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(w->StatusText().startsWith(QStringLiteral("Выделено 3 файлов, общее время 01:00")));
    // The pixel check shows that marking all rows also repaints rows outside the selection.
    EXPECT_EQ(Shown().pixelColor(lv->header()->length() - 20, lv->ItemRect(2).top()), kGreen);

    w->list_specins_none->trigger();
    EXPECT_TRUE(MarkedRows().empty());
    EXPECT_EQ(w->StatusText(), QString());
    EXPECT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{1, 1}}));
    EXPECT_EQ(Shown().pixelColor(lv->header()->length() - 20, lv->ItemRect(2).top()), kWhite);
}

// On an empty list these commands set the status to empty instead of keeping the old text.
TEST_F(MarksTest, RuleCommandsOnAnEmptyListClearTheText)
{
    for (QAction* command : {w->list_specins_all, w->list_specins_none, w->list_specins_notexist}) {
        SCOPED_TRACE(command->objectName().toStdString());
        w->SetStatusText(QStringLiteral("stale"));
        command->trigger();
        EXPECT_EQ(w->StatusText(), QString());
    }
}

// Only an existing regular file escapes marking: the folder, the missing file and the empty path
// are marked, and row 1 keeps its mark.
TEST_F(MarksTest, MissingFilesCountFoldersAndEmptyPathsAsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Converts the temporary folder's path to the local 8-bit file name encoding, because
    // MakeEntry takes the path as a std::string.
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    ASSERT_TRUE(test::WriteBytes(dir.filePath(QStringLiteral("a.mp3")), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    Load({MakeEntry("exists", 1, root + "/a.mp3", 1),
          MakeEntry("exists, marked", 1, root + "/a.mp3", 1, M),
          MakeEntry("folder", 1, root + "/sub", -1), MakeEntry("missing", 1, root + "/b.mp3", -1),
          MakeEntry("no path", 1, "", -1)});
    w->list_specins_notexist->trigger();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(w->StatusText().startsWith(QStringLiteral("Выделено 4 файлов")));
}

// Answers the next query box: checks it, then types `text` and confirms, or cancels.
void AnswerQuery(std::optional<QString> text, bool* checked)
{
    // The handler copies text and checked and runs later, when the command opens its box, so
    // checked must outlive that command. A modal that is not an input box with a line edit is
    // closed and left unchecked.
    test::OnNextModal([text, checked](QWidget* modal) {
        auto* box = qobject_cast<QInputDialog*>(modal);
        auto* edit = modal->findChild<QLineEdit*>();
        if (box == nullptr || edit == nullptr) {
            modal->close();
            return;
        }
        *checked = box->windowTitle() == QStringLiteral("Введите строку") &&
                   box->labelText() == QStringLiteral("Строка для поиска") &&
                   edit->text().isEmpty() && edit->maxLength() == 255;
        if (!text) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        }
        edit->insert(*text);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// Queries match case-sensitively as substrings of the text as the list shows it. Row 0's byte
// title is expected to match the Cyrillic query, and row 2's title is empty while its path holds
// the word.
TEST_F(MarksTest, TitleAndPathQueriesMatchTheTextAsShown)
{
    const std::string cp1251 = "\xcf\xe5\xf1\xed\xff \xee \xeb\xfe\xe1\xe2\xe8"; // Песня о любви
    const auto rows = [&] {
        return std::vector<PlaylistEntry>{
            MakeEntry(cp1251, 1, "/m/a.mp3", 1),            // 0
            MakeEntry("ПЕСНЯ О ЛЮБВИ", 1, "/m/B.MP3", 1),   // 1
            MakeEntry("", 1, "/m/любви.mp3", 1),            // 2
            MakeEntry("Song about love", 1, "/m/c.mp3", 1), // 3
        };
    };
    // A leading blank is part of the query: " about" matches inside "Song about love", but " Song"
    // finds no blank before Song. An empty query marks nothing, and "mp3" misses B.MP3.
    const struct {
        const char* label;
        QAction* command;
        QString query;
        std::vector<int> marked;
    } cases[] = {
        {"Cyrillic against a Windows-1251 title",
         w->list_specins_title,
         QStringLiteral("любви"),
         {0}},
        {"upper case differs", w->list_specins_title, QStringLiteral("Любви"), {}},
        {"title only, not the path", w->list_specins_title, QStringLiteral("ЛЮБВИ"), {1}},
        {"leading blank", w->list_specins_title, QStringLiteral(" about"), {3}},
        {"leading blank, no match", w->list_specins_title, QStringLiteral(" Song"), {}},
        {"empty query", w->list_specins_title, QString(), {}},
        {"path: mp3 is not MP3", w->list_specins_path, QStringLiteral("mp3"), {0, 2, 3}},
        {"path in UTF-8", w->list_specins_path, QStringLiteral("любви"), {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The list is cleared and reloaded for each case, so marks from the previous case do not
        // carry over.
        w->Model()->Clear();
        Load(rows());
        w->SetStatusText(QStringLiteral("stale"));
        bool checked = false;
        // Primed before the trigger because the command shows its box modally and returns only
        // after the answer.
        AnswerQuery(c.query, &checked);
        c.command->trigger();
        EXPECT_TRUE(checked);
        EXPECT_EQ(MarkedRows(), c.marked);
        // The summary is recomputed even when nothing matched.
        EXPECT_EQ(w->StatusText().isEmpty(), c.marked.empty());
    }
}

// Escape cancels the box, and the command then leaves row 0's mark and the stale status as they
// were.
TEST_F(MarksTest, CancelledQueryChangesNothing)
{
    Load(Rows({M, U}));
    for (QAction* command : {w->list_specins_title, w->list_specins_path}) {
        SCOPED_TRACE(command->objectName().toStdString());
        w->SetStatusText(QStringLiteral("stale"));
        bool checked = false;
        AnswerQuery(std::nullopt, &checked);
        command->trigger();
        EXPECT_TRUE(checked);
        EXPECT_EQ(MarkedRows(), std::vector<int>{0});
        EXPECT_EQ(w->StatusText(), QStringLiteral("stale"));
    }
}

} // namespace
