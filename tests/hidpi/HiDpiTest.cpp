#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "components/KirrURLex.h"

using namespace oribel;

namespace {

constexpr int kScale = 2;

// Text on the light faces of these windows: anything clearly darker than the face, the grid
// lines and the button faces.
bool Dark(QRgb pixel)
{
    return qGray(pixel) < 160;
}

// The bounding box of the dark (text) pixels of `image` inside `area`, in device pixels.
QRect InkBox(const QImage& image, const QRect& area)
{
    QRect box;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (Dark(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// `font` at the scale factor times its pixel size: what its text measures in device pixels.
QFont DoubleSize(QFont font)
{
    font.setPixelSize(font.pixelSize() * kScale);
    return font;
}

QRect Scaled(const QRect& r)
{
    return QRect(r.topLeft() * kScale, r.size() * kScale);
}

// A window grabbed whole: twice its logical size, at a device pixel ratio of 2.
QImage GrabAtScale(QWidget* window)
{
    const QPixmap pixmap = window->grab();
    EXPECT_EQ(pixmap.devicePixelRatio(), kScale);
    EXPECT_EQ(pixmap.size(), window->size() * kScale);
    return pixmap.toImage();
}

// `child` lies inside its parent, and its caption (a button's or label's text) is drawn whole,
// centred, inside the child's face in the grab of `window`.
void ExpectCaptionDrawnWhole(const QImage& grab, QWidget* window, QWidget* child,
                             const QString& caption, int border)
{
    SCOPED_TRACE(caption.toStdString());
    EXPECT_TRUE(child->parentWidget()->rect().contains(child->geometry()));
    const int advance = child->fontMetrics().horizontalAdvance(caption);
    EXPECT_LE(advance + 2 * border, child->width()) << "caption wider than its control";

    const QRect face(child->mapTo(window, QPoint(border, border)),
                     child->size() - QSize(2 * border, 2 * border));
    const QRect ink = InkBox(grab, Scaled(face));
    ASSERT_TRUE(ink.isValid()) << "no text drawn";
    // The whole caption: as wide as its advance at twice the size, less the side bearings.
    EXPECT_LE(ink.width(), advance * kScale);
    EXPECT_GE(ink.width(), advance * kScale - 6 * kScale);
    // Centred across the control.
    const int centre =
        Scaled(QRect(child->mapTo(window, QPoint(0, 0)), child->size())).center().x();
    EXPECT_NEAR(ink.center().x(), centre, 3 * kScale);
}

class HiDpiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        forms = CreateForms();
        w = forms.MainForm.get();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }

    Forms forms;
    TMainForm* w = nullptr;
};

TEST_F(HiDpiTest, WindowsKeepTheirLayoutAndRenderAtTwiceTheirSize)
{
    ASSERT_EQ(w->devicePixelRatio(), kScale);
    EXPECT_EQ(w->lvM3U->size(), QSize(688, 415));
    EXPECT_EQ(w->sbStatus->height(), 19);
    GrabAtScale(w);

    TDirForm* dir = forms.DirForm;
    dir->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dir));
    EXPECT_EQ(dir->devicePixelRatio(), kScale);
    EXPECT_EQ(dir->size(), QSize(344, 351));
    GrabAtScale(dir);
    dir->hide();

    TAboutForm* about = forms.AboutForm;
    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    EXPECT_EQ(about->devicePixelRatio(), kScale);
    EXPECT_EQ(about->size(), QSize(459, 154));
    GrabAtScale(about);
    about->hide();
}

TEST_F(HiDpiTest, FontsKeepTheirSizeInLogicalPixelsAndScale)
{
    // The window font is 11 pixels at 96 per inch; at a factor of 2 its text is drawn as in the
    // same font at 22 pixels.
    EXPECT_EQ(w->font().pixelSize(), 11);
    w->SetStatusText(QStringLiteral("HHHH"));
    const QImage grab = GrabAtScale(w);
    QLabel* status = w->sbStatus->findChild<QLabel*>(QStringLiteral("sbStatusText"));
    ASSERT_NE(status, nullptr);
    const QRect ink = InkBox(grab, Scaled(QRect(status->mapTo(w, QPoint(0, 0)), status->size())));
    ASSERT_TRUE(ink.isValid());
    const QRect capitals =
        QFontMetrics(DoubleSize(status->font())).tightBoundingRect(QStringLiteral("HHHH"));
    EXPECT_NEAR(ink.height(), capitals.height(), kScale);
    EXPECT_NEAR(ink.width(), capitals.width(), 2 * kScale);
    // The text stays inside the 19-pixel status bar.
    EXPECT_TRUE(
        Scaled(QRect(w->sbStatus->mapTo(w, QPoint(0, 0)), w->sbStatus->size())).contains(ink));
}

TEST_F(HiDpiTest, MenuTitlesFitTheirPlaces)
{
    const QImage grab = GrabAtScale(w);
    for (QAction* menu : w->MainMenu->actions()) {
        SCOPED_TRACE(menu->text().toStdString());
        const QRect place = w->MainMenu->actionGeometry(menu);
        EXPECT_TRUE(w->MainMenu->rect().contains(place));
        EXPECT_GE(place.width(), w->MainMenu->fontMetrics().horizontalAdvance(menu->text()));
        const QRect ink =
            InkBox(grab, Scaled(QRect(w->MainMenu->mapTo(w, place.topLeft()), place.size())));
        ASSERT_TRUE(ink.isValid());
        EXPECT_GE(ink.width(),
                  (w->MainMenu->fontMetrics().horizontalAdvance(menu->text()) - 6) * kScale);
    }
}

TEST_F(HiDpiTest, ListRowTextsStartAtTheirOffsetsInDevicePixels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.filePath(QStringLiteral("a.mp3"));
    {
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(1234, 'x')), 1234);
    }
    const QString list = dir.filePath(QStringLiteral("list.m3u"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\r\n#EXTINF:65,Hello\r\n" + QFile::encodeName(song) + "\r\n");
    }
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    w->OpenPlaylist(list);
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_EQ(w->Model()->rowCount(), 1);
    w->lvM3U->selectionModel()->clearSelection();

    const QHeaderView* head = w->lvM3U->header();
    const int w0 = head->sectionSize(PlaylistModel::TitleColumn);
    const int w1 = head->sectionSize(PlaylistModel::DurationColumn);
    const int w2 = head->sectionSize(PlaylistModel::PathColumn);
    ASSERT_LT(w0 + w1 + w2 + 40, w->lvM3U->viewport()->width()) << "the size must be in view";

    QWidget* viewport = w->lvM3U->viewport();
    const QPixmap pixmap = viewport->grab();
    ASSERT_EQ(pixmap.devicePixelRatio(), kScale);
    const QImage grab = pixmap.toImage();
    const QRect row = Scaled(w->lvM3U->ItemRect(0));
    const QFontMetrics fm(w->lvM3U->font());
    const QFontMetrics doubled(DoubleSize(w->lvM3U->font()));

    struct Text {
        const char* what;
        int x; // logical offset of the text from the row's left edge
        QString text;
    };
    const Text texts[] = {
        {"title", 2, QStringLiteral("Hello")},
        {"duration", w0 + 4, QStringLiteral("01:05")},
        {"path", w0 + w1 + 6, song},
        {"size", w0 + w1 + w2 + 6, QStringLiteral("1234")},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.what);
        const int start = t.x * kScale;
        const int end = (t.x + fm.horizontalAdvance(t.text)) * kScale;
        // Ink from just after the text's start, none in the gap before it.
        const QRect before =
            InkBox(grab, QRect(start - 4 * kScale, row.top(), 4 * kScale, row.height()));
        EXPECT_FALSE(before.isValid()) << "ink at x " << before.left();
        const QRect ink = InkBox(grab, QRect(start, row.top(), end - start, row.height()));
        ASSERT_TRUE(ink.isValid());
        EXPECT_LE(ink.left() - start, 2 * kScale);
        EXPECT_GE(ink.right(), end - 3 * kScale);
        // As tall as the text in the font at twice its pixel size, inside the row.
        EXPECT_NEAR(ink.height(), doubled.tightBoundingRect(t.text).height(), kScale);
        EXPECT_GE(ink.top(), row.top());
        EXPECT_LE(ink.bottom(), row.bottom());
    }
}

TEST_F(HiDpiTest, FolderChooserButtonsStayAtTheRightEndWithWholeCaptions)
{
    TDirForm* dir = forms.DirForm;
    dir->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dir));
    dir->resize(500, 400);
    EXPECT_EQ(dir->bOk->geometry(), QRect(500 - 78, 4, 75, 25));
    EXPECT_EQ(dir->bCancel->geometry(), QRect(500 - 156, 4, 75, 25));
    EXPECT_EQ(dir->pNav->geometry(), QRect(0, 400 - 29, 500, 29));
    const QImage grab = GrabAtScale(dir);
    const int margin = dir->style()->pixelMetric(QStyle::PM_ButtonMargin);
    ExpectCaptionDrawnWhole(grab, dir, dir->bOk, QStringLiteral("Выбрать"), margin / 2 + 2);
    ExpectCaptionDrawnWhole(grab, dir, dir->bCancel, QStringLiteral("Отмена"), margin / 2 + 2);
    dir->hide();
}

TEST_F(HiDpiTest, AboutBoxLinksAndButtonShowWholeCaptions)
{
    TAboutForm* about = forms.AboutForm;
    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    const QImage grab = GrabAtScale(about);
    ExpectCaptionDrawnWhole(grab, about, about->keuLogo, QStringLiteral("Oribel 1.0"), 1);
    ExpectCaptionDrawnWhole(grab, about, about->kueMail, QStringLiteral("Написать автору"), 1);
    ExpectCaptionDrawnWhole(grab, about, about->kueHomepage, QStringLiteral("Страничка программы"),
                            1);
    const int margin = about->style()->pixelMetric(QStyle::PM_ButtonMargin);
    ExpectCaptionDrawnWhole(grab, about, about->bOk, QStringLiteral("Понятно"), margin / 2 + 2);
    // The logo keeps its 150 x 150 place inside its frame.
    EXPECT_EQ(about->iLogo->size(), QSize(150, 150));
    EXPECT_TRUE(about->pLogo->rect().contains(about->iLogo->geometry()));
    about->hide();
}

} // namespace
