/*
 * Checks TKirrURLex, a label that shows its target in place of the caption while the pointer is
 * over it, in the highlight colour and underlined. When the pointer leaves, it puts back the
 * caption, colour and style it had at entry. A Host window holds the label at a fixed place, so
 * Enter and Leave can move the real pointer onto and off it. Colours are checked in grabbed pixels
 * as well as through the getters. Opened targets are read from a UrlCatcher's `opened` list.
 */
#include "components/KirrURLex.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/TestSupport.h"
#include "tests/support/UrlCatcher.h"

namespace {

// Pure colours, so an exact pixel match in a grab shows which of the two colours the text was
// drawn in.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// The window behind the label: records the mouse presses and releases that reach it.
class Host : public QWidget {
public:
    int mouseEvents = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseReleaseEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++mouseEvents; }
};

// True when some pixel of `image` has exactly `color`.
bool HasColor(const QImage& image, const QColor& color)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == color)
                return true;
    return false;
}

class KirrURLexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is the label's Qt parent, so destroying the host deletes the label too; `label`
        // is only a plain pointer to it.
        host = std::make_unique<Host>();
        host->resize(300, 100);
        label = new TKirrURLex(host.get());
        // The label covers host x 10 to 230 and y 10 to 40. Enter's point (100, 25) lies inside
        // it; Leave's point (280, 90) lies outside it but still over the host.
        label->setGeometry(10, 10, 220, 30);
        label->setText(QStringLiteral("Caption"));
        label->SetURL(QStringLiteral("https://oribel.example.org/soft/oribel.zip"));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // Setup ends with the pointer off the label, so each test starts unhovered wherever the
        // pointer was.
        Leave();
    }

    // The pointer moves onto the label, and away from it, as the window system reports it.
    void Enter() { QTest::mouseMove(host->windowHandle(), QPoint(100, 25)); }
    void Leave() { QTest::mouseMove(host->windowHandle(), QPoint(280, 90)); }

    std::unique_ptr<Host> host;
    TKirrURLex* label = nullptr;
};

struct StyleCase {
    const char* name;
    TKirrURLex::TFontStyles style;
};

TEST_F(KirrURLexTest, HoverShowsTheTargetUnderlinedInHighlightAndLeavingRestoresEverything)
{
    const StyleCase cases[] = {
        {"plain", {QFont::Normal, false, false, false}},
        {"bold", {QFont::Bold, false, false, false}},
        {"underlined", {QFont::Normal, false, true, false}},
        {"bold italic struck out", {QFont::Bold, true, false, true}},
    };
    QFont font = label->font();
    // The 18-pixel size is checked after each leave, showing that hovering changes colour, text
    // and style but not the size.
    font.setPixelSize(18);
    label->setFont(font);
    label->SetFontColor(kBlue);
    label->SetHighlightColor(kRed);

    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        label->SetFontStyle(c.style);

        Enter();
        ASSERT_TRUE(label->IsHovered());
        EXPECT_EQ(label->text(), label->URL());
        EXPECT_EQ(label->FontColor(), kRed);
        TKirrURLex::TFontStyles hovered = c.style;
        hovered.underline = true;
        EXPECT_EQ(label->FontStyle(), hovered);
        QImage shown = label->grab().toImage();
        EXPECT_TRUE(HasColor(shown, kRed));
        EXPECT_FALSE(HasColor(shown, kBlue));

        Leave();
        ASSERT_FALSE(label->IsHovered());
        EXPECT_EQ(label->text(), QStringLiteral("Caption"));
        EXPECT_EQ(label->FontColor(), kBlue);
        EXPECT_EQ(label->FontStyle(), c.style);
        EXPECT_EQ(label->font().pixelSize(), 18);
        shown = label->grab().toImage();
        EXPECT_TRUE(HasColor(shown, kBlue));
        EXPECT_FALSE(HasColor(shown, kRed));
    }
}

TEST_F(KirrURLexTest, ALabelMadeInCodeHighlightsInThePaletteHighlightColour)
{
    // With no highlight set, the label takes the active palette's Highlight colour. The assert
    // makes sure this differs from the resting colour, so the change on entry can be seen.
    const QColor highlight = label->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(label->HighlightColor(), highlight);
    const QColor resting = label->FontColor();
    ASSERT_NE(resting, highlight);

    Enter();
    EXPECT_EQ(label->FontColor(), highlight);
    Leave();
    EXPECT_EQ(label->FontColor(), resting);
}

TEST_F(KirrURLexTest, EmptyTargetShowsAnEmptyCaptionWhileHovered)
{
    // An empty target is still swapped in, so the label shows no text while hovered.
    label->SetURL(QString());
    Enter();
    EXPECT_TRUE(label->text().isEmpty());
    Leave();
    EXPECT_EQ(label->text(), QStringLiteral("Caption"));
}

TEST_F(KirrURLexTest, EventsComeWithTheLabelAfterTheLookHasChanged)
{
    std::vector<std::pair<QObject*, QString>> calls;
    // The handlers record the text at call time. This shows the enter handler runs after the
    // target is shown and the leave handler after the caption is back.
    label->OnMouseEnter = [&](QObject* sender) { calls.emplace_back(sender, label->text()); };
    label->OnMouseLeave = [&](QObject* sender) { calls.emplace_back(sender, label->text()); };

    Enter();
    Leave();
    Enter();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].first, label);
    EXPECT_EQ(calls[0].second, label->URL());
    EXPECT_EQ(calls[1].first, label);
    EXPECT_EQ(calls[1].second, QStringLiteral("Caption"));
    EXPECT_EQ(calls[2].second, label->URL());
}

TEST_F(KirrURLexTest, ChangesWhileHoveredLastOnlyUntilThePointerLeaves)
{
    label->SetFontColor(kBlue);
    Enter();
    // Text, colour and style set while hovered change only the hovered look; leaving restores what
    // was saved at entry.
    label->setText(QStringLiteral("Other"));
    label->SetFontColor(Qt::green);
    label->SetFontStyle({QFont::Bold, true, true, true});
    // A new target or highlight shows from the next entry, not at once.
    label->SetURL(QStringLiteral("mailto:oribel@example.org"));
    label->SetHighlightColor(kRed);
    EXPECT_EQ(label->FontColor(), Qt::green);

    Leave();
    EXPECT_EQ(label->text(), QStringLiteral("Caption"));
    EXPECT_EQ(label->FontColor(), kBlue);
    // The resting style was never set, so it is still the default, and the bold italic style set
    // while hovered is dropped.
    EXPECT_EQ(label->FontStyle(), TKirrURLex::TFontStyles{});

    Enter();
    EXPECT_EQ(label->text(), QStringLiteral("mailto:oribel@example.org"));
    EXPECT_EQ(label->FontColor(), kRed);
}

// The window system may report a leave without an entry, or two entries in a row (a window
// shown under the pointer, a modal box taking the pointer away); the look must survive both.
TEST_F(KirrURLexTest, UnpairedEnterAndLeaveDoNotCorruptTheCaption)
{
    label->SetFontColor(kBlue);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(label->text(), QStringLiteral("Caption"));
    EXPECT_EQ(label->FontColor(), kBlue);

    const QPointF at(5, 5);
    QEnterEvent enter(at, at, label->mapToGlobal(at));
    QApplication::sendEvent(label, &enter);
    // A second entry without a leave between must not save the hovered look as the resting one.
    // The leave after it still restores blue and no underline.
    QApplication::sendEvent(label, &enter);
    EXPECT_EQ(label->text(), label->URL());
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(label->text(), QStringLiteral("Caption"));
    EXPECT_EQ(label->FontColor(), kBlue);
    EXPECT_FALSE(label->FontStyle().underline);
}

TEST_F(KirrURLexTest, LeftClickOpensTheExactTargetAndNothingElse)
{
    const QString targets[] = {
        QStringLiteral("https://oribel.example.org/soft/oribel.zip"),
        QStringLiteral("https://oribel.example.org/soft.php?id=oribel"),
        QStringLiteral("mailto:oribel@example.org"),
    };
    oribel::test::UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("mailto")});
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        catcher.opened.clear();
        label->SetURL(target);
        // The point is in label coordinates, inside its 220 x 30 area.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(100, 15));
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(catcher.opened.front().toString(), target);
    }
    // None of the presses or releases reached the host, so the label keeps its mouse events and
    // does not pass them up.
    EXPECT_EQ(host->mouseEvents, 0);
}

TEST_F(KirrURLexTest, OnlyACompletedLeftClickOpensAndADoubleClickOpensOnce)
{
    oribel::test::UrlCatcher catcher({QStringLiteral("https")});
    const QPoint inside(100, 15);

    QTest::mouseClick(label, Qt::RightButton, {}, inside);
    EXPECT_TRUE(catcher.opened.isEmpty());

    QTest::mousePress(label, Qt::LeftButton, {}, inside);
    // x 250 is past the label's 220-pixel width, so the click is not completed and nothing opens.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(250, 15));
    EXPECT_TRUE(catcher.opened.isEmpty());

    // A double click as the window system delivers it: press, release, double press, release.
    QTest::mouseClick(label, Qt::LeftButton, {}, inside);
    // The first click opens the target; the double press and its release add nothing, so the
    // double click opens it once in all.
    QTest::mouseDClick(label, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(label, Qt::LeftButton, {}, inside);
    EXPECT_EQ(catcher.opened.size(), 1);

    label->SetURL(QString());
    QTest::mouseClick(label, Qt::LeftButton, {}, inside);
    EXPECT_EQ(catcher.opened.size(), 1);
}

TEST_F(KirrURLexTest, SettingTheSameHighlightColourRequestsNoRepaint)
{
    oribel::test::PaintCounter counter;
    label->installEventFilter(&counter);
    QApplication::processEvents();
    counter.paints = 0;

    label->SetHighlightColor(label->HighlightColor());
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    // A different colour schedules a repaint even though the label is not hovered.
    label->SetHighlightColor(kRed);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(label->HighlightColor(), kRed);
    label->removeEventFilter(&counter);
}

// Caption and target are shown as text, never read as markup: an empty element stays visible.
TEST_F(KirrURLexTest, CaptionAndTargetAreShownAsPlainText)
{
    // Read as rich text, "<i></i>" would draw nothing. Finding blue, and red after entry, shows
    // the characters themselves are drawn.
    const QString markup = QStringLiteral("<i></i>");
    QFont font = label->font();
    font.setPixelSize(18);
    label->setFont(font);
    label->setText(markup);
    label->SetURL(markup);
    label->SetFontColor(kBlue);
    label->SetHighlightColor(kRed);

    EXPECT_TRUE(HasColor(label->grab().toImage(), kBlue));
    Enter();
    EXPECT_TRUE(HasColor(label->grab().toImage(), kRed));
}

} // namespace
