/*
 * Checks what a screen reader gets from the main window and its dialogs through Qt's accessibility
 * interfaces: the menu bar's names, roles and shortcuts, the playlist's cells and headers, the
 * status text, the folder chooser and the about box. Each test starts from newly created forms
 * with the main window shown and active. It then walks the accessible tree from a widget's
 * interface with Find or FindRole, and compares roles, names, descriptions and values with what
 * the widgets themselves show. Several tests also press an item through its action interface and
 * check that the command ran as a click would have run it.
 */
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "components/KirrScrollText.h"
#include "components/KirrURLex.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/Entries.h"
#include "tests/support/UrlCatcher.h"

using namespace oribel;

namespace {

QAccessibleInterface* Of(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString Name(QAccessibleInterface* iface)
{
    return iface->text(QAccessible::Name);
}

// The first interface below `root` (depth first, `root` included) for which `match` holds.
QAccessibleInterface* Find(QAccessibleInterface* root,
                           const std::function<bool(QAccessibleInterface*)>& match)
{
    // A null root ends that branch instead of the whole walk, so a child the tree cannot supply is
    // passed over.
    if (root == nullptr)
        return nullptr;
    if (match(root))
        return root;
    // Children are tried in order and the first hit returns at once, so when two interfaces match,
    // the earlier one in depth-first order wins.
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = Find(root->child(i), match))
            return found;
    return nullptr;
}

// Matches role and name together because names repeat across roles: a top-level menu item and its
// popup carry the same name (see the menu test), so a search by name alone could land on either.
QAccessibleInterface* FindRole(QAccessibleInterface* root, QAccessible::Role role,
                               const QString& name)
{
    return Find(root,
                [&](QAccessibleInterface* i) { return i->role() == role && Name(i) == name; });
}

// SetUp builds all forms again for each test, so marks, rows and selections made by one test do
// not carry into the next.
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        forms = CreateForms();
        w = forms.MainForm.get();
        // Shown and made active before any test queries interfaces or sends keys to the window's
        // widgets.
        test::ShowActive(w);
    }

    // `forms` holds the main form, and `w` only borrows it through get(), so `w` is valid for as
    // long as the fixture lives.
    Forms forms;
    TMainForm* w = nullptr;
};

// ---- Menu --------------------------------------------------------------------------------------

struct MenuItem {
    // One expected popup entry: its name (empty for a separator), its role, and its Accelerator
    // text (empty when the command has no shortcut).
    QString name;
    QAccessible::Role role;
    QString shortcut;
};

TEST_F(AccessibilityTest, MenuBarNamesEveryMenuAndCommandWithItsShortcut)
{
    QAccessibleInterface* window = Of(w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Name(window), QStringLiteral("Oribel"));
    // The menu bar is found by role alone, as the first MenuBar interface below the window.
    QAccessibleInterface* bar =
        Find(window, [](QAccessibleInterface* i) { return i->role() == QAccessible::MenuBar; });
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->object(), w->MainMenu);

    const QString sep; // separators have no name
    // Menus and entries are compared by index, so the order here must be the order on screen: a
    // command inserted anywhere shifts every later comparison.
    const std::vector<std::pair<QString, std::vector<MenuItem>>> expected = {
        {QStringLiteral("Файл"),
         {{QStringLiteral("Открыть..."), QAccessible::MenuItem, {}},
          {QStringLiteral("Сохранить"), QAccessible::MenuItem, {}},
          {QStringLiteral("Сохранить как..."), QAccessible::MenuItem, {}},
          {sep, QAccessible::Separator, {}},
          {QStringLiteral("Выход"), QAccessible::MenuItem, {}}}},
        {QStringLiteral("MP3"),
         {{QStringLiteral("Проиграть файл"), QAccessible::MenuItem, QStringLiteral("F2")},
          {QStringLiteral("Копировать файлы в папку..."), QAccessible::MenuItem,
           QStringLiteral("F5")},
          {QStringLiteral("Переместить файлы в папку..."), QAccessible::MenuItem,
           QStringLiteral("F6")},
          {QStringLiteral("Удалить файлы"), QAccessible::MenuItem, QStringLiteral("Shift+Del")}}},
        {QStringLiteral("Список"),
         {{QStringLiteral("Выделить"), QAccessible::MenuItem, QStringLiteral("Ctrl+Ins")},
          {QStringLiteral("Снять выделение"), QAccessible::MenuItem, QStringLiteral("Shift+Ins")},
          {QStringLiteral("Инвертировать выделение"), QAccessible::MenuItem, QStringLiteral("Ins")},
          {QStringLiteral("Специальное выделение"), QAccessible::MenuItem, {}},
          {sep, QAccessible::Separator, {}},
          {QStringLiteral("Удалить из списка"), QAccessible::MenuItem, QStringLiteral("Del")},
          {QStringLiteral("Удалить несуществующие файлы"), QAccessible::MenuItem,
           QStringLiteral("Ctrl+Ins")}}},
        {QStringLiteral("Помощь"), {{QStringLiteral("О программе..."), QAccessible::MenuItem, {}}}},
    };

    // ASSERT rather than EXPECT on the counts, because the loops below index `expected` and
    // `items` by the interface's child index and would read past them on a longer list.
    ASSERT_EQ(bar->childCount(), static_cast<int>(expected.size()));
    for (int m = 0; m < bar->childCount(); ++m) {
        const auto& [title, items] = expected[static_cast<size_t>(m)];
        SCOPED_TRACE(title.toStdString());
        QAccessibleInterface* top = bar->child(m);
        EXPECT_EQ(top->role(), QAccessible::MenuItem);
        EXPECT_EQ(Name(top), title);
        // Each top-level menu item has exactly one child, its popup, and that popup is named like
        // the item.
        ASSERT_EQ(top->childCount(), 1);
        QAccessibleInterface* popup = top->child(0);
        EXPECT_EQ(popup->role(), QAccessible::PopupMenu);
        EXPECT_EQ(Name(popup), title);
        ASSERT_EQ(popup->childCount(), static_cast<int>(items.size()));
        for (int i = 0; i < popup->childCount(); ++i) {
            const MenuItem& item = items[static_cast<size_t>(i)];
            QAccessibleInterface* entry = popup->child(i);
            SCOPED_TRACE(item.name.toStdString());
            EXPECT_EQ(entry->role(), item.role);
            EXPECT_EQ(Name(entry), item.name);
            // Accelerator is compared as plain text, such as "F2" or "Shift+Del", and is empty for
            // the entries listed without a shortcut.
            EXPECT_EQ(entry->text(QAccessible::Accelerator), item.shortcut);
        }
    }

    // The submenu of "Специальное выделение" and its five commands.
    QAccessibleInterface* special =
        FindRole(bar, QAccessible::PopupMenu, QStringLiteral("Специальное выделение"));
    ASSERT_NE(special, nullptr);
    // The submenu's popup is the list_specins menu that the window exposes, so readers and code
    // refer to the same object.
    EXPECT_EQ(special->object(), w->list_specins);
    // The names are collected into one list so that a failure prints all five at once instead of
    // stopping at the first.
    QStringList names;
    for (int i = 0; i < special->childCount(); ++i)
        names << Name(special->child(i));
    EXPECT_EQ(names, QStringList({QStringLiteral("Несуществующие файлы"),
                                  QStringLiteral("Отметить все файлы"),
                                  QStringLiteral("Снять выделение со всех файлов"),
                                  QStringLiteral("В заголовке которых есть строка..."),
                                  QStringLiteral("В пути которых есть строка...")}));
}

TEST_F(AccessibilityTest, MenuItemPressActionRunsTheCommand)
{
    // One row, selected, so that inverting the selection has a row to mark.
    w->Model()->Append({test::MakeEntry("A", 10, "/a.mp3", 100)});
    test::SelectRows(w->lvM3U, {0});
    QAccessibleInterface* item =
        FindRole(Of(w), QAccessible::MenuItem, QStringLiteral("Инвертировать выделение"));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->actionInterface(), nullptr);
    // The reader's press is expected to run the same command as the menu: row 0, selected and
    // unmarked, must end up marked.
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(w->Model()->Entry(0).IsMarked());
}

// ---- The list ----------------------------------------------------------------------------------

TEST_F(AccessibilityTest, ListCellsReadTheShownTextsTheMarkAndTheSize)
{
    // A Windows-1251 title, an unknown duration and size, a size past 32 bits.
    w->Model()->Append({
        // Arguments are title, duration in seconds, path, size and, optionally, a mark. Worked
        // figures: 65 s shows as 01:05, 3725 s (3600 + 120 + 5) as 1:02:05, and -1 leaves the cell
        // empty.
        test::MakeEntry("Song", 65, "/m/a.mp3", 1234),
        test::MakeEntry("\xcf\xe5\xf1\xed\xff", -1, "/m/b.mp3", -1, MarkState::Marked),
        test::MakeEntry("", 3725, "rel/c.mp3", 5000000000LL),
    });

    // Runs pending events so the view has its appended rows before the table interface is asked
    // for its counts.
    QCoreApplication::processEvents();
    QAccessibleInterface* list = Of(w->lvM3U);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::Table);
    EXPECT_EQ(Name(list), QStringLiteral("Плейлист"));
    // Cells are reached through the table interface, by row and column as in the model.
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 3);

    // Description carries what the cell text does not: the mark, and in the path column also the
    // size. Row 1's unknown size (-1) adds nothing, while row 2's 5000000000 is printed whole.
    const QString unmarked = QStringLiteral("не отмечен");
    const QString marked = QStringLiteral("отмечен");
    struct Cell {
        int row;
        int column;
        QString name;
        QString description;
    };
    const Cell cells[] = {
        {0, 0, QStringLiteral("Song"), unmarked},
        {0, 1, QStringLiteral("01:05"), unmarked},
        {0, 2, QStringLiteral("/m/a.mp3"), unmarked + QStringLiteral(", размер 1234")},
        {1, 0, QStringLiteral("Песня"), marked},
        {1, 1, QString(), marked}, // an unknown duration shows nothing
        {1, 2, QStringLiteral("/m/b.mp3"), marked},
        {2, 0, QString(), unmarked},
        {2, 1, QStringLiteral("1:02:05"), unmarked},
        {2, 2, QStringLiteral("rel/c.mp3"), unmarked + QStringLiteral(", размер 5000000000")},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        QAccessibleInterface* cell = table->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        EXPECT_EQ(Name(cell), c.name);
        EXPECT_EQ(cell->text(QAccessible::Description), c.description);
        // What a reader says is what the window paints in that place.
        EXPECT_EQ(Name(cell), w->Model()->index(c.row, c.column).data().toString());
    }

    QStringList headers;
    // columnDescription gives the header text of each column.
    for (int column = 0; column < 3; ++column)
        headers << table->columnDescription(column);
    EXPECT_EQ(headers, QStringList({QStringLiteral("Композиция"), QStringLiteral("Время"),
                                    QStringLiteral("Физическое размещение")}));
}

TEST_F(AccessibilityTest, MarkingAndSelectingChangeWhatTheCellsSay)
{
    w->Model()->Append(
        {test::MakeEntry("A", 10, "/a.mp3", 100), test::MakeEntry("B", 20, "/b.mp3", 200)});
    QCoreApplication::processEvents(); // the list lays out its new rows
    QAccessibleTableInterface* table = Of(w->lvM3U)->tableInterface();
    ASSERT_NE(table, nullptr);

    // Selection covers whole rows: after selecting row 1, each of its cells reports itself
    // selected and row 0's cells do not.
    test::SelectRows(w->lvM3U, {1});
    EXPECT_FALSE(table->cellAt(0, 0)->state().selected);
    EXPECT_TRUE(table->cellAt(1, 0)->state().selected);
    EXPECT_TRUE(table->cellAt(1, 2)->state().selected);

    // Ins on the list marks the selected row and moves on.
    QTest::keyClick(w->lvM3U, Qt::Key_Insert, Qt::AltModifier);
    // ASSERT so that, if Ins did not mark the row, the description checks below do not merely
    // repeat that failure.
    ASSERT_TRUE(w->Model()->Entry(1).IsMarked());
    // Only the path column adds the size, so the same mark reads as "отмечен" in column 0 and
    // "отмечен, размер 200" in column 2.
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Description), QStringLiteral("отмечен"));
    EXPECT_EQ(table->cellAt(1, 2)->text(QAccessible::Description),
              QStringLiteral("отмечен, размер 200"));
    // Row 0 was not selected, so Ins left it unmarked.
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Description), QStringLiteral("не отмечен"));

    // "Отметить все файлы" changes every row at once.
    w->list_specins_all->trigger();
    // No events are processed after the trigger: the test expects a cell to describe the new mark
    // as soon as the command returns.
    EXPECT_EQ(table->cellAt(0, 1)->text(QAccessible::Description), QStringLiteral("отмечен"));
    EXPECT_EQ(table->cellAt(0, 2)->text(QAccessible::Description),
              QStringLiteral("отмечен, размер 100"));
}

// ---- Status bar
// ----------------------------------------------------------------------------------

TEST_F(AccessibilityTest, StatusTextIsReadAsItChanges)
{
    // The bar is found by its accessible name, and the text inside it by role, as the first
    // StaticText below the bar.
    QAccessibleInterface* bar =
        FindRole(Of(w), QAccessible::StatusBar, QStringLiteral("Строка состояния"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->object(), w->sbStatus);
    QAccessibleInterface* text =
        Find(bar, [](QAccessibleInterface* i) { return i->role() == QAccessible::StaticText; });
    ASSERT_NE(text, nullptr);
    // Before any command runs, the status text reads as empty.
    EXPECT_EQ(Name(text), QString());

    // 3600 s and 3 * 1048576 bytes, so the status shows the whole hour as 1:00:00.
    w->Model()->Append({test::MakeEntry("A", 3600, "/a.mp3", 3 * 1048576)});
    test::SelectRows(w->lvM3U, {0});
    // Triggering list_ins with row 0 selected changes the status text, and the StaticText is
    // expected to follow at once.
    w->list_ins->trigger();
    // Checked as non-empty first, so the equality below cannot pass by comparing two empty
    // strings.
    ASSERT_FALSE(w->StatusText().isEmpty());
    EXPECT_EQ(Name(text), w->StatusText());
    EXPECT_TRUE(Name(text).startsWith(QStringLiteral("Выделено 1 файлов, общее время 1:00:00")));
}

// ---- Folder chooser
// ------------------------------------------------------------------------------

TEST_F(AccessibilityTest, FolderChooserNamesItsTreeAndButtonsAndTheButtonsPress)
{
    TDirForm* dir = forms.DirForm;
    QAccessibleInterface* dialog = Of(dir);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(Name(dialog), QStringLiteral("Выбрать папку..."));

    QAccessibleInterface* tree = FindRole(dialog, QAccessible::Tree, QStringLiteral("Папки"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->object(), dir->stvDir);
    QAccessibleTableInterface* table = tree->tableInterface();
    ASSERT_NE(table, nullptr);
    // The top folders read as they are shown.
    const QAbstractItemModel* folders = dir->stvDir->model();
    // There must be at least one top folder, or cellAt(0, 0) would have nothing to compare.
    ASSERT_GT(folders->rowCount(), 0);
    const QModelIndex first = folders->index(0, 0);
    QAccessibleInterface* firstCell = table->cellAt(0, 0);
    ASSERT_NE(firstCell, nullptr);
    EXPECT_EQ(Name(firstCell), first.data().toString());
    EXPECT_TRUE(firstCell->state().selected); // the desktop starts selected

    QAccessibleInterface* ok = FindRole(dialog, QAccessible::Button, QStringLiteral("Выбрать"));
    QAccessibleInterface* cancel = FindRole(dialog, QAccessible::Button, QStringLiteral("Отмена"));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->object(), dir->bOk);
    EXPECT_EQ(cancel->object(), dir->bCancel);

    // A reader's press on "Отмена" ends the chooser as the button does.
    bool ran = false;
    // exec blocks in its own event loop, so the press is made from the callback that OnNextModal
    // runs once the chooser is modal. A failed ASSERT there only leaves the lambda, which is why
    // `ran` is checked after exec returns.
    test::OnNextModal([&](QWidget* modal) {
        ran = true;
        ASSERT_EQ(modal, dir);
        Of(dir->bCancel)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    // 2 is the result exec gives when "Отмена" ends the chooser; the press through the reader must
    // give that same result.
    EXPECT_EQ(dir->exec(), 2);
    EXPECT_TRUE(ran);
}

// ---- About box
// -----------------------------------------------------------------------------------

TEST_F(AccessibilityTest, AboutBoxReadsItsLogoLinksTextAndButton)
{
    TAboutForm* about = forms.AboutForm;
    QAccessibleInterface* dialog = Of(about);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Name(dialog), QStringLiteral("О программе..."));

    QAccessibleInterface* logo =
        FindRole(dialog, QAccessible::Graphic, QStringLiteral("Логотип Oribel"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->object(), about->iLogo);

    struct Link {
        TKirrURLex* label;
        QString name;
        QString url;
        QString description;
    };
    // Each link gives its label widget, its name, its full address as Value, and a Description,
    // which only the first link has. The addresses are built from compile-time macros.
    const Link links[] = {
        {about->keuLogo, QStringLiteral("Oribel 1.0"),
         QStringLiteral("https://" ORIBEL_WEB_HOST "/soft/oribel.zip"),
         QStringLiteral("Свежая версия")},
        {about->kueMail, QStringLiteral("Написать автору"), QStringLiteral("mailto:" ORIBEL_EMAIL),
         QString()},
        {about->kueHomepage, QStringLiteral("Страничка программы"),
         QStringLiteral("https://" ORIBEL_WEB_HOST "/soft.php?id=oribel"), QString()},
    };
    // The catcher collects, in `opened`, the addresses opened with the https and mailto schemes,
    // so each press can be checked.
    test::UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("mailto")});
    for (const Link& l : links) {
        SCOPED_TRACE(l.name.toStdString());
        QAccessibleInterface* link = FindRole(dialog, QAccessible::Link, l.name);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->object(), l.label);
        EXPECT_EQ(link->text(QAccessible::Value), l.url);
        EXPECT_EQ(link->text(QAccessible::Description), l.description);
        // Pressing it through the reader opens the address, as a click does.
        ASSERT_NE(link->actionInterface(), nullptr);
        // Press is the only action a link offers.
        EXPECT_EQ(link->actionInterface()->actionNames(),
                  QStringList({QAccessibleActionInterface::pressAction()}));
        // Cleared for each link, so that each press must open exactly one address of its own.
        catcher.opened.clear();
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(catcher.opened.front().toString(), l.url);
    }

    // The scrolling text reads all its lines at once, wherever the scrolling is.
    QAccessibleInterface* text = Of(about->kstAbout);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    // The lines are joined with newlines, so an empty item becomes an empty line (see the next
    // test).
    EXPECT_EQ(Name(text), about->kstAbout->ItemLines().join(QLatin1Char('\n')));
    EXPECT_TRUE(Name(text).startsWith(QStringLiteral("Цитирую:\n\"Песен в MP3")));
    EXPECT_TRUE(Name(text).endsWith(QStringLiteral("Enjoy!")));

    QAccessibleInterface* ok = FindRole(dialog, QAccessible::Button, QStringLiteral("Понятно"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->object(), about->bOk);
}

TEST_F(AccessibilityTest, ScrollTextReadsItsCurrentLinesAndAGivenNameFirst)
{
    TKirrScrollText* text = forms.AboutForm->kstAbout;
    QAccessibleInterface* iface = Of(text);
    // SetItems replaces the lines, and the name follows the current items: "one", "" and "two"
    // read as "one\n\ntwo".
    text->SetItems({QStringLiteral("one"), QString(), QStringLiteral("two")});
    EXPECT_EQ(Name(iface), QStringLiteral("one\n\ntwo"));
    // An explicit accessible name is read instead of the lines.
    text->setAccessibleName(QStringLiteral("Новости"));
    EXPECT_EQ(Name(iface), QStringLiteral("Новости"));
}

} // namespace
