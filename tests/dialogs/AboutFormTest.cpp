/*
 * Tests the about box of the main window: its fixed place and size, the three link labels, the
 * logo, the scrolling text, focus and the ways it closes. The fixture builds every window through
 * CreateForms, then shows and activates the main window. Some tests read the box while it is still
 * hidden; others go through ShowAbout, which triggers the menu action and runs a callback inside
 * the modal run by way of test::OnNextModal. That callback must close the box, since ShowAbout
 * then checks that it is hidden. The scrolling text's timer gets a long delay so its ticks can be
 * driven by hand.
 */
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "components/KirrScrollText.h"
#include "components/KirrURLex.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UrlCatcher.h"

using namespace oribel;

namespace {

// The expected link targets are built from the same build macros the program uses, so the tests
// follow whatever host and address the build is given.
const QString kDownload = QStringLiteral("https://" ORIBEL_WEB_HOST "/soft/oribel.zip");
const QString kHomepage = QStringLiteral("https://" ORIBEL_WEB_HOST "/soft.php?id=oribel");
const QString kMail = QStringLiteral("mailto:" ORIBEL_EMAIL);

// Counts the timers this object has registered with its thread's event dispatcher. The scrolling
// text must hold exactly one timer while the box is shown and none after it closes.
int TimerCount(QObject* object)
{
    return static_cast<int>(
        QAbstractEventDispatcher::instance(object->thread())->registeredTimers(object).size());
}

class AboutFormTest : public ::testing::Test {
protected:
    // The main window must be shown and active before the menu action runs, so that the box opens
    // over it; the assertion ends the test at once if it never becomes active.
    void SetUp() override
    {
        forms = CreateForms();
        w = forms.MainForm.get();
        about = forms.AboutForm;
        w->show();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    // Runs "О программе..." from the menu; `whileShown` acts on the box and closes it.
    void ShowAbout(const std::function<void(TAboutForm*)>& whileShown)
    {
        // Records that the modal callback really ran: a menu action that opened nothing would
        // otherwise leave every check inside the callback unexecuted and the test passing.
        bool ran = false;
        test::OnNextModal([&](QWidget* modal) {
            ran = true;
            // An ASSERT inside the lambda returns only from the lambda, so the box would still be
            // open; the EXPECT_FALSE below then also reports it.
            ASSERT_EQ(modal, about);
            whileShown(about);
        });
        // Blocks in the box's modal run until the callback closes it.
        w->help_about->trigger();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(about->isVisible());
    }

    // Owns the main window; `w` and `about` are borrowed from it and are valid only while `forms`
    // lives.
    Forms forms;
    TMainForm* w = nullptr;
    TAboutForm* about = nullptr;
};

TEST_F(AboutFormTest, WindowIsLaidOutAtItsPlaceWithTheWindowMenuOnly)
{
    EXPECT_EQ(about->windowTitle(), QStringLiteral("О программе..."));
    // The box has a fixed size and a fixed position, and both are already set while it is hidden.
    EXPECT_EQ(about->size(), QSize(459, 154));
    EXPECT_EQ(about->pos(), QPoint(266, 215));
    const Qt::WindowFlags flags = about->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // Only the system menu and the close button: no minimise, maximise or context-help button.
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(about->font().pixelSize(), 11);
    EXPECT_EQ(about->font().families().value(0), QStringLiteral("MS Sans Serif"));
    EXPECT_FALSE(about->font().bold());

    // Shown over the main window it keeps its own place rather than being centred.
    ShowAbout([](TAboutForm* box) {
        // The same position as while hidden, so showing it over the main window does not move it.
        EXPECT_EQ(box->pos(), QPoint(266, 215));
        box->bOk->click();
    });
}

TEST_F(AboutFormTest, ControlsKeepTheirPlacesAndOrder)
{
    struct Place {
        QWidget* control;
        QWidget* parent;
        QRect geometry;
    };
    // The logo picture sits inside its panel, 2 pixels in from each side: 2 + 150 + 2 = 154, the
    // panel's size.
    const Place places[] = {
        {about->pLogo, about, QRect(0, 0, 154, 154)},
        {about->iLogo, about->pLogo, QRect(2, 2, 150, 150)},
        {about->keuLogo, about, QRect(160, 0, 297, 17)},
        {about->kueMail, about, QRect(160, 24, 145, 17)},
        {about->kueHomepage, about, QRect(312, 24, 145, 17)},
        {about->kstAbout, about, QRect(160, 48, 297, 105)},
        {about->bOk, about, QRect(384, 128, 75, 25)},
    };
    // The second round repeats the checks after resizing the box to 700 x 400, proving that no
    // layout manages these controls.
    for (int round = 0; round < 2; ++round) {
        for (const Place& p : places) {
            ASSERT_NE(p.control, nullptr);
            SCOPED_TRACE(p.control->objectName().toStdString());
            EXPECT_EQ(p.control->parentWidget(), p.parent);
            EXPECT_EQ(p.control->geometry(), p.geometry);
        }
        // Resizing the window moves and resizes nothing.
        about->resize(700, 400);
    }

    // Created in order: the button lies in front of the scrolling text's corner.
    QList<QWidget*> order;
    // children() returns the children in creation order, and a later sibling is stacked above an
    // earlier one.
    for (QObject* child : about->children())
        if (child->isWidgetType())
            order << static_cast<QWidget*>(child);
    EXPECT_EQ(order, (QList<QWidget*>{about->pLogo, about->keuLogo, about->kueMail,
                                      about->kueHomepage, about->kstAbout, about->bOk}));
    // The point (440, 150) lies in both the text (x 160..456, y 48..152) and the button (x
    // 384..458, y 128..152); the button is found because it was created later.
    EXPECT_EQ(about->childAt(440, 150), about->bOk);
    // x = 383 is one pixel left of the button, so only the scrolling text is there.
    EXPECT_EQ(about->childAt(383, 150), about->kstAbout);
}

TEST_F(AboutFormTest, LinksShowTheirCaptionsAndLeadToTheSiteAndTheAuthor)
{
    struct Link {
        TKirrURLex* label;
        QString caption;
        QColor color;
        QColor highlight;
        QString url;
        QString hint;
    };
    // Only the first label uses blue with a red highlight and has a hint; the other two are black
    // with a dark red highlight.
    const Link links[] = {
        {about->keuLogo, QStringLiteral("Oribel 1.0"), QColor(0, 0, 255), QColor(255, 0, 0),
         kDownload, QStringLiteral("Свежая версия")},
        {about->kueMail, QStringLiteral("Написать автору"), QColor(0, 0, 0), QColor(128, 0, 0),
         kMail, QString()},
        {about->kueHomepage, QStringLiteral("Страничка программы"), QColor(0, 0, 0),
         QColor(128, 0, 0), kHomepage, QString()},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(l.caption.toStdString());
        EXPECT_EQ(l.label->text(), l.caption);
        EXPECT_EQ(l.label->FontColor(), l.color);
        EXPECT_EQ(l.label->HighlightColor(), l.highlight);
        EXPECT_EQ(l.label->URL(), l.url);
        EXPECT_TRUE(l.label->font().bold());
        EXPECT_EQ(l.label->font().pixelSize(), 11);
        EXPECT_EQ(l.label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(l.label->frameShadow(), QFrame::Sunken);
        EXPECT_EQ(l.label->focusPolicy(), Qt::NoFocus);

        // Resting the pointer on the link asks for its hint; only the first link has one, and
        // the request for the others finds no hint up to the window.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), l.label->mapToGlobal(QPoint(5, 5)));
        // A tooltip request that a widget ignores is passed on to its parents, so isAccepted stays
        // false only when nothing up to the window gives a hint.
        QApplication::sendEvent(l.label, &help);
        EXPECT_EQ(help.isAccepted(), !l.hint.isEmpty());
        if (!l.hint.isEmpty()) {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), l.hint);
        }
        // Hides the tip so the next label's check cannot see the previous one's text.
        QToolTip::hideText();
    }
    // Checks that the homepage address keeps its query part when parsed as a URL.
    EXPECT_EQ(QUrl(kHomepage).query(), QStringLiteral("id=oribel"));
}

TEST_F(AboutFormTest, LinksWorkWhileTheBoxIsShown)
{
    // Collects every https and mailto URL the program asks to open while the catcher lives.
    test::UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("mailto")});
    ShowAbout([&](TAboutForm* box) {
        QWindow* window = box->windowHandle();
        const QPoint mail = box->kueMail->geometry().center();
        // Starts the pointer over the logo, so that the move onto the mail label delivers an enter
        // event to it.
        QTest::mouseMove(window, box->pLogo->geometry().center());
        QTest::mouseMove(window, mail);
        // While the pointer rests on it, the mail label shows its URL in the highlight colour,
        // underlined; leaving restores the caption and drops the underline.
        EXPECT_EQ(box->kueMail->text(), kMail);
        EXPECT_EQ(box->kueMail->FontColor(), QColor(128, 0, 0));
        EXPECT_TRUE(box->kueMail->font().underline());
        QTest::mouseClick(window, Qt::LeftButton, {}, mail);
        QTest::mouseMove(window, box->pLogo->geometry().center());
        EXPECT_EQ(box->kueMail->text(), QStringLiteral("Написать автору"));
        EXPECT_FALSE(box->kueMail->font().underline());

        // These two clicks go straight to the widgets rather than through the window, which is
        // enough to open their links.
        QTest::mouseClick(box->kueHomepage, Qt::LeftButton);
        QTest::mouseClick(box->keuLogo, Qt::LeftButton);
        // Opening a link leaves the box open.
        EXPECT_TRUE(box->isVisible());
        box->bOk->click();
    });
    // Three opens, in the order of the clicks: mail, homepage, download.
    ASSERT_EQ(catcher.opened.size(), 3);
    EXPECT_EQ(catcher.opened[0].toString(), kMail);
    EXPECT_EQ(catcher.opened[1].toString(), kHomepage);
    EXPECT_EQ(catcher.opened[2].toString(), kDownload);
}

TEST_F(AboutFormTest, LogoIsAPalettePictureOfItsOwnSize)
{
    // The logo resource is an 8-bit palette image of 256 colours; the label's pixmap keeps its 150
    // x 150 size, unscaled.
    const QImage logo(QStringLiteral(":/oribel/logo.bmp"));
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(150, 150));
    EXPECT_EQ(logo.format(), QImage::Format_Indexed8);
    EXPECT_EQ(logo.colorCount(), 256);
    EXPECT_EQ(about->iLogo->pixmap().size(), QSize(150, 150));
}

TEST_F(AboutFormTest, ScrollingTextHoldsAQuotationAndASummary)
{
    TKirrScrollText* text = about->kstAbout;
    // Each line is 14 pixels high and the timer delay is 50 ms; the text does not scroll while the
    // box is hidden.
    EXPECT_EQ(text->StepSize(), 14);
    EXPECT_EQ(text->Delay(), 50);
    EXPECT_FALSE(text->Active());
    EXPECT_EQ(text->font(), about->font());

    // Twelve lines: a heading, seven quoted lines of at most 47 characters each, a blank line,
    // then three lines of summary.
    const QStringList lines = text->ItemLines();
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("Цитирую:"));
    EXPECT_TRUE(lines[1].startsWith(QLatin1Char('"')));
    EXPECT_TRUE(lines[7].endsWith(QLatin1Char('"')));
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_LE(lines[i].size(), 47);
        EXPECT_TRUE(lines[i].contains(QLatin1Char(' ')));
    }
    EXPECT_TRUE(lines[8].isEmpty());
    for (int i = 9; i <= 11; ++i)
        EXPECT_TRUE(lines[i].contains(QLatin1Char(' '))) << i + 1;
    EXPECT_TRUE(lines[11].endsWith(QStringLiteral(" Enjoy!")));
}

TEST_F(AboutFormTest, OnlyTheButtonTakesTheFocusAndHoldsItWhileShown)
{
    // findChildren searches the whole tree, so the logo picture inside its panel is checked as
    // well.
    for (QWidget* child : about->findChildren<QWidget*>()) {
        SCOPED_TRACE(child->objectName().toStdString());
        EXPECT_EQ(child->focusPolicy() != Qt::NoFocus, child == about->bOk);
    }
    // The button is not the default button; Enter still presses it, because it holds the focus
    // (see the closing test).
    EXPECT_FALSE(about->bOk->isDefault());
    ShowAbout([](TAboutForm* box) {
        EXPECT_EQ(QApplication::focusWidget(), box->bOk);
        // With only one control that takes the focus, Tab leaves it where it is.
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), box->bOk);
        box->bOk->click();
    });
}

TEST_F(AboutFormTest, EachShowingScrollsFromTheBottomAndClosingStopsTheText)
{
    TKirrScrollText* text = about->kstAbout;
    // The test ticks by hand; a timer that fires only after the test keeps the counts exact.
    text->SetDelay(3'600'000);
    ShowAbout([&](TAboutForm* box) {
        EXPECT_TRUE(text->Active());
        EXPECT_EQ(TimerCount(text), 1);
        // Each showing starts the text at 105, the control's height, just below its visible area.
        EXPECT_EQ(text->ScrollPos(), 105);
        for (int i = 0; i < 40; ++i)
            text->Tick();
        // One pixel per tick: 105 - 40 = 65.
        EXPECT_EQ(text->ScrollPos(), 65);
        box->bOk->click();
    });
    EXPECT_FALSE(text->Active());
    EXPECT_EQ(TimerCount(text), 0);

    // A pass is 105 + 14 x 12 = 273 ticks.
    ShowAbout([&](TAboutForm* box) {
        EXPECT_TRUE(text->Active());
        EXPECT_EQ(text->ScrollPos(), 105);
        for (int i = 0; i < 272; ++i)
            text->Tick();
        // 105 - 272 = -167; one more tick would reach -168 = -(14 x 12), where all twelve lines
        // are above the top, and instead wraps back to 105.
        EXPECT_EQ(text->ScrollPos(), -167);
        text->Tick();
        EXPECT_EQ(text->ScrollPos(), 105);
        // Closing from the title bar stops the text and its timer as the button does.
        box->close(); // the title bar's close button
    });
    EXPECT_FALSE(text->Active());
    EXPECT_EQ(TimerCount(text), 0);
}

TEST_F(AboutFormTest, ClosesByTheButtonOrTheCloseBoxButNotByEscape)
{
    struct Case {
        const char* how;
        std::function<void(TAboutForm*)> close;
        int result;
    };
    // The button, or Enter while it has the focus, ends exec with 1, the close box with 2; Escape
    // does nothing, so that case still has to end with the button.
    const Case cases[] = {
        {"button clicked", [](TAboutForm* b) { QTest::mouseClick(b->bOk, Qt::LeftButton); }, 1},
        {"Enter on the focused button", [](TAboutForm* b) { QTest::keyClick(b, Qt::Key_Return); },
         1},
        {"close box", [](TAboutForm* b) { b->close(); }, 2},
        {"Escape, then the button",
         [](TAboutForm* b) {
             QTest::keyClick(b, Qt::Key_Escape);
             EXPECT_TRUE(b->isVisible());
             b->bOk->click();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bool ran = false;
        test::OnNextModal([&](QWidget* modal) {
            ran = true;
            c.close(static_cast<TAboutForm*>(modal));
        });
        // Runs exec directly rather than through the menu, so that its result can be checked.
        EXPECT_EQ(about->exec(), c.result);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(about->isVisible());
    }
}

} // namespace
