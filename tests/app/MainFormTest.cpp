/*
 * Drives the main window built by CreateForms through a gtest fixture that gives each test a fresh
 * set of forms, with the main window shown and active. The tests check the starting state, the
 * playlist view's columns and look, the layout at design size, the whole menu tree, and how typed
 * keys are routed. Keys are sent to the window handle with QTest, and QSignalSpy counts which
 * actions fire. Tests that open a modal window register a handler with test::OnNextModal before
 * the blocking call, because that handler closes the modal and lets the call return.
 */
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "reading/TextWidths.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

class MainFormTest : public ::testing::Test {
protected:
    // Builds a fresh set of forms for each test and shows the main window active, so that keys
    // typed into its window handle reach it. w is a plain pointer into forms and is valid only
    // while forms lives.
    void SetUp() override
    {
        forms = CreateForms();
        w = forms.MainForm.get();
        test::ShowActive(w);
    }

    // A key typed into the main window, as the window system delivers it.
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sending the key to the window handle rather than to one widget lets Qt match menu
        // shortcuts first, as it does for real typing, before the focused list sees the key.
        QTest::keyClick(w->windowHandle(), key, modifiers);
    }

    // Holds every form of one test; the folder chooser and about box are reached through it, the
    // main window through w.
    Forms forms;
    TMainForm* w = nullptr;
};

// Only the main window starts visible: the folder chooser and about box exist but stay hidden
// until a command opens them. The list must start empty and hold the focus, with no status text
// and no playlist file name.
TEST_F(MainFormTest, StartsWithThreeWindowsAnEmptyListAndNoText)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Oribel"));
    ASSERT_NE(forms.DirForm, nullptr);
    ASSERT_NE(forms.AboutForm, nullptr);
    EXPECT_FALSE(forms.DirForm->isVisible());
    EXPECT_FALSE(forms.AboutForm->isVisible());
    EXPECT_EQ(forms.DirForm->windowTitle(), QStringLiteral("Выбрать папку..."));
    EXPECT_EQ(forms.AboutForm->windowTitle(), QStringLiteral("О программе..."));
    EXPECT_FALSE(w->windowIcon().isNull());

    EXPECT_EQ(w->Model()->rowCount(), 0);
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_TRUE(w->PlaylistFileName.isEmpty());
    EXPECT_TRUE(w->lvM3U->hasFocus());
}

// Each of the three sections starts one pixel wide, so tests that paint or click into the list
// resize the columns first, as MarksTest's Load does.
TEST_F(MainFormTest, ListIsAReportWithThreeNarrowFixedColumns)
{
    PlaylistView* lv = w->lvM3U;
    QHeaderView* head = lv->header();
    ASSERT_EQ(head->count(), 3);
    const QString captions[] = {QStringLiteral("Композиция"), QStringLiteral("Время"),
                                QStringLiteral("Физическое размещение")};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(w->Model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
        EXPECT_EQ(head->sectionSize(c), 1);
    }
    EXPECT_FALSE(head->sectionsClickable());
    EXPECT_FALSE(head->stretchLastSection());
    EXPECT_EQ(lv->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(lv->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(lv->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(lv->verticalHeader()->isHidden());
    EXPECT_FALSE(lv->showGrid());
    // The selection looks the same with and without the focus.
    EXPECT_EQ(lv->palette().color(QPalette::Inactive, QPalette::Highlight),
              lv->palette().color(QPalette::Active, QPalette::Highlight));
}

// These are fixed pixel values: the list fills the central area, and the status bar sits flush
// with the window's bottom edge.
TEST_F(MainFormTest, LayoutAndFontAtDesignSize)
{
    EXPECT_EQ(w->lvM3U->size(), QSize(688, 415));
    EXPECT_EQ(w->sbStatus->height(), 19);
    EXPECT_EQ(w->sbStatus->geometry().bottom(), w->rect().bottom());
    EXPECT_EQ(w->centralWidget(), w->lvM3U);
    EXPECT_EQ(w->font().pixelSize(), 11);
    EXPECT_EQ(w->font().families().value(0), QStringLiteral("MS Sans Serif"));
    // The list draws in the window's font, without kerning and shaping only where needed.
    EXPECT_EQ(w->lvM3U->font(), ListFont(w->font()));
    EXPECT_EQ(w->lvM3U->font().families(), w->font().families());
    EXPECT_EQ(w->lvM3U->font().pixelSize(), 11);
    EXPECT_FALSE(w->lvM3U->font().kerning());
    EXPECT_TRUE(w->sbStatus->isSizeGripEnabled());

    // The status text goes into a child label named sbStatusText, so finding the label by name
    // checks both that it exists and what SetStatusText put into it.
    w->SetStatusText(QStringLiteral("Выделено 1"));
    auto* label = w->sbStatus->findChild<QLabel*>(QStringLiteral("sbStatusText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Выделено 1"));
    // One text across the whole width of the bar.
    EXPECT_GT(label->width(), w->sbStatus->width() / 2);
}

// One menu entry as the test expects it: the object name of its parent menu, its own object name,
// its caption, its tag read through TMainForm::Tag, and its shortcut in native text. Entries such
// as N5 and N1 have an empty caption.
struct MenuRow {
    const char* menu;
    const char* name;
    QString caption;
    int tag;
    QString shortcut;
};

// The expected table is in the order of a depth-first walk, so a submenu's items follow the entry
// that opens it: the five list_specins items come right after list_specins itself.
TEST_F(MainFormTest, MenuHoldsEveryItemInOrderWithTagsAndShortcuts)
{
    const MenuRow expected[] = {
        {"m_file", "file_open", QStringLiteral("Открыть..."), 0, {}},
        {"m_file", "file_save", QStringLiteral("Сохранить"), 0, {}},
        {"m_file", "file_saveas", QStringLiteral("Сохранить как..."), 0, {}},
        {"m_file", "N5", QString(), 0, {}},
        {"m_file", "file_exit", QStringLiteral("Выход"), 0, {}},
        {"m_mp3", "mp3_play", QStringLiteral("Проиграть файл"), 0, QStringLiteral("F2")},
        {"m_mp3", "mp3_copy2dir", QStringLiteral("Копировать файлы в папку..."), 0,
         QStringLiteral("F5")},
        {"m_mp3", "mp3_move2dir", QStringLiteral("Переместить файлы в папку..."), 1,
         QStringLiteral("F6")},
        {"m_mp3", "mp3_del", QStringLiteral("Удалить файлы"), 2, QStringLiteral("Shift+Del")},
        {"m_list", "list_ins", QStringLiteral("Выделить"), 0, QStringLiteral("Ctrl+Ins")},
        {"m_list", "list_desel", QStringLiteral("Снять выделение"), 1, QStringLiteral("Shift+Ins")},
        {"m_list", "list_invert", QStringLiteral("Инвертировать выделение"), 2,
         QStringLiteral("Ins")},
        {"m_list", "list_specins", QStringLiteral("Специальное выделение"), 0, {}},
        {"list_specins", "list_specins_notexist", QStringLiteral("Несуществующие файлы"), 0, {}},
        {"list_specins", "list_specins_all", QStringLiteral("Отметить все файлы"), 0, {}},
        {"list_specins",
         "list_specins_none",
         QStringLiteral("Снять выделение со всех файлов"),
         0,
         {}},
        {"list_specins",
         "list_specins_title",
         QStringLiteral("В заголовке которых есть строка..."),
         0,
         {}},
        {"list_specins",
         "list_specins_path",
         QStringLiteral("В пути которых есть строка..."),
         0,
         {}},
        {"m_list", "N1", QString(), 0, {}},
        {"m_list", "list_del", QStringLiteral("Удалить из списка"), 0, QStringLiteral("Del")},
        {"m_list", "list_delnotexist", QStringLiteral("Удалить несуществующие файлы"), 0,
         QStringLiteral("Ctrl+Ins")},
        {"m_help", "help_about", QStringLiteral("О программе..."), 0, {}},
    };

    // Walk the menu bar depth first, in menu order.
    std::vector<MenuRow> seen;
    // Records each action of a menu and recurses into its submenu before moving on, which gives
    // the depth-first order of the table. The names are copied with strdup because the QByteArray
    // from toUtf8 is a temporary whose data ends with the statement; the comparison loop frees the
    // copies.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            seen.push_back({nullptr, nullptr, a->text(), TMainForm::Tag(a),
                            a->shortcut().toString(QKeySequence::NativeText)});
            seen.back().menu = strdup(menu->objectName().toUtf8().constData());
            seen.back().name = strdup(a->objectName().toUtf8().constData());
            // Every item must be enabled and visible, and no caption may contain an ampersand, so
            // no item defines a mnemonic.
            EXPECT_TRUE(a->isEnabled() && a->isVisible()) << a->objectName().toStdString();
            EXPECT_FALSE(a->text().contains(QLatin1Char('&'))) << a->objectName().toStdString();
            if (a->menu() != nullptr)
                walk(a->menu());
        }
    };
    QStringList menus;
    // The menu bar's own actions are the top menus. Their captions are collected here and checked
    // apart from the walk, which starts from each one's menu.
    for (QAction* top : w->MainMenu->actions()) {
        menus << top->text();
        walk(top->menu());
    }
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Файл"), QStringLiteral("MP3"),
                                  QStringLiteral("Список"), QStringLiteral("Помощь")}));

    // The count is asserted first, so that the loop can index expected by each position in seen.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(seen[i].menu, expected[i].menu);
        EXPECT_STREQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].caption, expected[i].caption);
        EXPECT_EQ(seen[i].tag, expected[i].tag);
        EXPECT_EQ(seen[i].shortcut, expected[i].shortcut);
        free(const_cast<char*>(seen[i].menu));
        free(const_cast<char*>(seen[i].name));
    }
}

// A key that a menu item claims must fire exactly that action and no other, and must not reach the
// list's KeyDown. A key that no item claims must reach the list once and fire nothing.
TEST_F(MainFormTest, MenuShortcutsComeBeforeTheList)
{
    struct KeyCase {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QAction* fires; // nullptr: the key reaches the list's key handler instead
    };
    const KeyCase cases[] = {
        {"Ins", Qt::Key_Insert, Qt::NoModifier, w->list_invert},
        {"Shift+Ins", Qt::Key_Insert, Qt::ShiftModifier, w->list_desel},
        {"Ctrl+Ins", Qt::Key_Insert, Qt::ControlModifier, w->list_ins},
        {"Del", Qt::Key_Delete, Qt::NoModifier, w->list_del},
        {"Shift+Del", Qt::Key_Delete, Qt::ShiftModifier, w->mp3_del},
        {"F2", Qt::Key_F2, Qt::NoModifier, w->mp3_play},
        {"F5", Qt::Key_F5, Qt::NoModifier, w->mp3_copy2dir},
        {"F6", Qt::Key_F6, Qt::NoModifier, w->mp3_move2dir},
        {"Alt+Ins", Qt::Key_Insert, Qt::AltModifier, nullptr},
        {"Ctrl+Shift+Ins", Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
        {"Ctrl+Alt+Ins", Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier, nullptr},
    };
    // Every action in the window gets its own spy, so a key that fired a second action, or the
    // wrong one, is caught and not only a missing trigger.
    QList<QAction*> all = w->findChildren<QAction*>();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAction* a : all)
            spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
        QSignalSpy listKeys(w->lvM3U, &PlaylistView::KeyDown);
        // The file commands open the folder chooser first; close it.
        const bool opensChooser =
            c.fires == w->mp3_copy2dir || c.fires == w->mp3_move2dir || c.fires == w->mp3_del;
        bool chooserClosed = false;
        if (opensChooser) {
            // The handler is registered before typing because the chooser runs modally inside the
            // key's handling. It records whether the modal was the folder chooser and closes it,
            // so that Type can return.
            test::OnNextModal([&](QWidget* modal) {
                chooserClosed = modal == forms.DirForm;
                modal->close();
            });
        }

        Type(c.key, c.modifiers);
        if (opensChooser) {
            EXPECT_TRUE(chooserClosed);
            // Closing the modal chooser leaves the main window inactive, so it is activated again
            // for the next case's keys to reach it.
            QApplication::setActiveWindow(w);
            ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        }

        for (size_t i = 0; i < spies.size(); ++i) {
            const int expected = all[static_cast<qsizetype>(i)] == c.fires ? 1 : 0;
            EXPECT_EQ(spies[i]->count(), expected)
                << all[static_cast<qsizetype>(i)]->objectName().toStdString();
        }
        // The modifier keys themselves go down on the list too; count the others.
        int reached = 0;
        // For example, Alt+Ins gives one KeyDown for Alt and one for Insert; only the Insert one
        // counts, so reached is 1.
        for (const QList<QVariant>& args : listKeys)
            reached += args.at(0).toInt() == int(c.key) ? 1 : 0;
        EXPECT_EQ(reached, c.fires == nullptr ? 1 : 0);
    }
}

// While a modal window is open, F2 and Alt+Ins typed into the main window must neither fire
// mp3_play nor reach the list. After the modal closes and the main window is active again, the
// same F2 fires once.
TEST_F(MainFormTest, ShortcutsDoNothingWhileAModalWindowIsOpen)
{
    QSignalSpy play(w->mp3_play, &QAction::triggered);
    QSignalSpy listKeys(w->lvM3U, &PlaylistView::KeyDown);
    bool ran = false;
    test::OnNextModal([&](QWidget* modal) {
        ran = true;
        Type(Qt::Key_F2);
        Type(Qt::Key_Insert, Qt::AltModifier);
        modal->close();
    });
    // exec blocks until the handler closes the about box, so the keys in the handler are typed
    // while the box is still modal.
    forms.AboutForm->exec();
    EXPECT_TRUE(ran);
    EXPECT_EQ(play.count(), 0);
    for (const QList<QVariant>& args : listKeys)
        EXPECT_NE(args.at(0).toInt(), int(Qt::Key_Insert));
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    Type(Qt::Key_F2);
    EXPECT_EQ(play.count(), 1);
}

// Waiting 400 ms after the trigger gives any question box time to appear and be caught by the
// handler; asked staying false shows that none appeared.
TEST_F(MainFormTest, ExitClosesAtOnceWithoutAQuestion)
{
    bool asked = false;
    test::OnNextModal(
        [&](QWidget* modal) {
            asked = true;
            modal->close();
        },
        300);
    w->file_exit->trigger();
    EXPECT_FALSE(w->isVisible());
    QTest::qWait(400);
    EXPECT_FALSE(asked);
    // Closing the main window ends the program.
    EXPECT_TRUE(w->testAttribute(Qt::WA_QuitOnClose));
}

} // namespace

namespace {

// Both list_ins and list_delnotexist carry Ctrl+Ins in the menu table above. With the list menu
// open and the key sent straight to the menu, the removal command must not fire, and marking may
// fire at most once.
TEST_F(MainFormTest, CtrlInsWithTheListMenuOpenStillNeverRemovesEntries)
{
    QSignalSpy mark(w->list_ins, &QAction::triggered);
    QSignalSpy prune(w->list_delnotexist, &QAction::triggered);
    // popup shows the menu as a window of its own; waiting until it is exposed makes sure the key
    // goes to an open menu.
    w->m_list->popup(w->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->m_list));
    QTest::keyClick(w->m_list, Qt::Key_Insert, Qt::ControlModifier);
    w->m_list->close();
    EXPECT_EQ(prune.count(), 0);
    EXPECT_LE(mark.count(), 1);
}

} // namespace
