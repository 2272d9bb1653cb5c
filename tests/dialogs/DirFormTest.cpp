/*
 * Tests the folder chooser and the parts behind its tree: the folder model, the list of top
 * folders, the mount table reader and the filters that pick volumes. The DirFormTest fixture
 * points HOME at a fresh temporary folder holding a Desktop folder and unsets XDG_CONFIG_HOME, so
 * the top of the tree is known. CreateWindows builds the windows, optionally routing the chooser's
 * file system calls through a GatedFolderCalls object that can hold, delay or release calls on
 * given paths. Use shows the chooser modally, runs a callback that must close it, and returns
 * exec's result. Tests wait with Settle or qWaitFor before reading rows, since the model fills in
 * answers as they come.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <ftw.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Forms.h"
#include "dialogs/FolderModel.h"
#include "tests/support/GatedFolderCalls.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

// Shows texts in failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
public:
    // Records whether the variable was set, and its old value, before changing it. A null value
    // unsets the variable; an empty but non-null one sets it to empty.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts back the old value, or unsets the variable if it was not set before, so unset and
    // set-to-empty stay distinct.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copying is deleted so that the restore happens exactly once.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept: the name must outlive the object, as the string literals used by
    // the fixture do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Removes a folder and everything in it by the file system's own names, which Qt's removal
// cannot reach when they are not valid text.
void RemoveTree(const QByteArray& path)
{
    // Called by nftw for each entry; a non-zero result stops the walk. FTW_DEPTH visits a folder's
    // contents before the folder, so each folder is empty when removed; FTW_PHYS keeps the walk
    // from following links, so a link is removed without entering what it points to. 16 is the
    // most file descriptors nftw may hold open.
    const auto remove = [](const char* entry, const struct stat*, int, struct FTW*) {
        return ::remove(entry);
    };
    ::nftw(path.constData(), remove, 16, FTW_DEPTH | FTW_PHYS);
}

bool MakeFolder(const QString& path)
{
    // mkpath also makes missing parent folders and succeeds when the folder already exists.
    return QDir().mkpath(path);
}

bool MakeFile(const QString& path)
{
    // Only the presence of a file matters; its contents are never read.
    return test::WriteBytes(path, "data");
}

// Clicks `widget` at `pos` (its own coordinates) through its window, as the pointer would.
void Click(QWidget* widget, Qt::MouseButton button, QPoint pos)
{
    // Sending the click to the window handle makes it go through the window's hit testing and
    // focus handling, as a real click does; `pos` is mapped into window coordinates first.
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), button, {}, widget->mapTo(window, pos));
}

void Click(QWidget* widget)
{
    Click(widget, Qt::LeftButton, widget->rect().center());
}

// Types a key into the window, where it reaches the focused control first.
void Key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    // Sent to the window handle, the key reaches the focused control first and then whatever
    // handles it further up.
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

FolderModel* Folders(TDirForm* dir)
{
    // The cast relies on the tree's model being the FolderModel itself, with no proxy in between.
    return static_cast<FolderModel*>(dir->stvDir->model());
}

// Lets the chooser's answers from the file system in, until none is awaited.
void Settle(FolderModel* folders)
{
    // An expectation rather than an assertion: if the answers do not all arrive within qWaitFor's
    // default time, a failure is recorded and the test goes on.
    EXPECT_TRUE(QTest::qWaitFor([folders] { return !folders->Waiting(); }));
}

// Opens a branch and waits for its folders. A hidden view with a layout pending only notes the
// branch as open and lists it when shown; the listing is asked for here as it would be then.
void Expand(TDirForm* dir, const QModelIndex& index)
{
    // fetchMore is called only while canFetchMore is true, so a branch already listed is not asked
    // for again.
    dir->stvDir->expand(index);
    if (Folders(dir)->canFetchMore(index))
        Folders(dir)->fetchMore(index);
    Settle(Folders(dir));
}

// The names shown under `parent`, in order.
QStringList Names(TDirForm* dir, const QModelIndex& parent)
{
    QStringList names;
    const QAbstractItemModel* model = dir->stvDir->model();
    // An invalid `parent` reads the top folders.
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    return names;
}

// The user's home is a fresh temporary folder holding a desktop folder, so the tree's top is
// known. QStandardPaths reads the desktop's place from $HOME/.config/user-dirs.dirs on every call
// and falls back to $HOME/Desktop; QDir::homePath() reads $HOME.
class DirFormTest : public ::testing::Test {
protected:
    // HOME has already been pointed at `home` by the members' initialisers, which run before
    // SetUp.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        homePath = home.path();
        desktop = homePath + QStringLiteral("/Desktop");
        ASSERT_TRUE(MakeFolder(desktop));
    }

    // The forms go first, so that windows and pending model work are gone before their folders are
    // removed; processEvents delivers deletions deferred during that teardown. RemoveTree works on
    // bytes because some tests create names that are not valid text.
    void TearDown() override
    {
        forms = {};
        QApplication::processEvents();
        RemoveTree(QFile::encodeName(homePath));
    }

    // Starts the program's windows; the chooser reads the desktop's folders now, through `calls`
    // when given. With `settle` it waits for every answer.
    void CreateWindows(std::shared_ptr<test::GatedFolderCalls> calls = nullptr, bool settle = true)
    {
        // With `calls`, the top folders are read through it and the chooser's later calls go
        // through it too; without it, the program's own defaults are used.
        if (calls)
            forms = CreateForms(SystemFileProbe(), DesktopTopFolders(*calls), calls);
        else
            forms = CreateForms();
        w = forms.MainForm.get();
        dir = forms.DirForm;
        // Without settling, tests can watch rows that are still waiting for the file system.
        if (settle)
            Settle(Folders(dir));
        w->show();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // Away from the screen's centre, so that centring over the main window would show.
        w->setGeometry(0, 0, 300, 200);
        // The main window's centre must be more than 100 pixels from the screen's, or centring
        // over it could not be told apart from centring on the screen.
        const QPoint off = w->frameGeometry().center() - w->screen()->availableGeometry().center();
        ASSERT_GT(off.manhattanLength(), 100);
    }

    // Shows the chooser modally, as the file commands do; `whileShown` acts on it and closes it.
    int Use(const std::function<void(TDirForm*)>& whileShown)
    {
        // Records that the modal callback really ran, so a chooser that never opened cannot pass.
        bool ran = false;
        test::OnNextModal([&](QWidget* modal) {
            ran = true;
            EXPECT_EQ(modal, dir);
            // Not qWaitForWindowActive: a window counts as active while its transient parent
            // is, so it would not wait for the chooser itself to take the focus.
            EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == dir; }));
            whileShown(dir);
            // A callback that left the chooser open would block exec for ever; ending it with -1
            // lets the test report the failure and go on.
            if (dir->isVisible()) {
                ADD_FAILURE() << "the chooser is still open";
                dir->done(-1);
            }
        });
        const int result = dir->exec();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(dir->isVisible());
        // Makes the main window active again so the next Use starts from the same state.
        QApplication::setActiveWindow(w);
        return result;
    }

    // The first top-level row; the fixture's home has a Desktop, so this is the desktop folder.
    QModelIndex DesktopIndex() const { return dir->stvDir->model()->index(0, 0); }

    // Declared before `homeEnv`, so the temporary folder exists when that initialiser reads its
    // path.
    QTemporaryDir home;
    QString homePath;
    QString desktop;
    // Active for the whole test and undone after TearDown, as members are destroyed after it runs.
    ScopedEnv homeEnv{"HOME", QFile::encodeName(home.path())};
    // A null value unsets the variable, so the user folder settings are read from $HOME/.config.
    ScopedEnv configEnv{"XDG_CONFIG_HOME", QByteArray()};
    Forms forms;
    TMainForm* w = nullptr;
    TDirForm* dir = nullptr;
};

TEST_F(DirFormTest, WindowHasItsCaptionFrameAndControls)
{
    CreateWindows();
    EXPECT_EQ(dir->windowTitle(), QStringLiteral("Выбрать папку..."));
    EXPECT_EQ(dir->parentWidget(), w);
    EXPECT_FALSE(dir->isVisible());
    const Qt::WindowFlags flags = dir->windowFlags();
    // Unlike the about box, the chooser has minimise and maximise buttons and no size limits.
    for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags & hint) << hint;
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dir->minimumSize(), QSize(0, 0));
    EXPECT_EQ(dir->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(dir->font().pixelSize(), 11);
    EXPECT_EQ(dir->font().families().value(0), QStringLiteral("MS Sans Serif"));

    EXPECT_EQ(dir->bOk->text(), QStringLiteral("Выбрать"));
    EXPECT_EQ(dir->bCancel->text(), QStringLiteral("Отмена"));
    // Neither button is a default button, so Enter pressed in the tree presses nothing (see the
    // closing test).
    for (QPushButton* button : {dir->bOk, dir->bCancel}) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
    for (QFrame* panel : {dir->pDir, dir->pNav}) {
        EXPECT_EQ(panel->frameShape(), QFrame::NoFrame);
        EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
    }

    struct Place {
        QWidget* control;
        const char* name;
        QWidget* parent;
        QRect geometry;
    };
    // The tree panel takes the top 322 pixels and the button bar the 29 below: 322 + 29 = 351. bOk
    // stands at 344 - 78 = 266 and bCancel a further 78 to its left, at 188.
    const Place places[] = {
        {dir->pDir, "pDir", dir, QRect(0, 0, 344, 322)},
        {dir->stvDir, "stvDir", dir->pDir, QRect(0, 0, 344, 322)},
        {dir->pNav, "pNav", dir, QRect(0, 322, 344, 29)},
        {dir->bOk, "bOk", dir->pNav, QRect(266, 4, 75, 25)},
        {dir->bCancel, "bCancel", dir->pNav, QRect(188, 4, 75, 25)},
    };
    // The same checks run while hidden and while shown, proving that showing moves nothing.
    const auto checkPlaces = [&] {
        EXPECT_EQ(dir->size(), QSize(344, 351));
        for (const Place& p : places) {
            SCOPED_TRACE(p.name);
            EXPECT_EQ(p.control->objectName(), QLatin1String(p.name));
            EXPECT_EQ(p.control->parentWidget(), p.parent);
            EXPECT_EQ(p.control->geometry(), p.geometry);
        }
    };
    {
        SCOPED_TRACE("hidden");
        checkPlaces();
    }

    EXPECT_EQ(Use([&](TDirForm* d) {
                  SCOPED_TRACE("shown");
                  checkPlaces();
                  // Tab walks the tree, then the two buttons, and back.
                  EXPECT_EQ(QApplication::focusWidget(), d->stvDir);
                  // Tab goes from the tree to bOk, then bCancel, then back to the tree.
                  const QWidget* order[] = {d->bOk, d->bCancel, d->stvDir, d->bOk};
                  for (const QWidget* next : order) {
                      Key(d, Qt::Key_Tab);
                      EXPECT_EQ(QApplication::focusWidget(), next);
                  }
                  Click(d->bCancel);
              }),
              2);
}

TEST_F(DirFormTest, ButtonsKeepToTheRightEndOfTheBarAtEveryWidth)
{
    CreateWindows();
    struct Case {
        QSize size;
        int okLeft;
        int cancelLeft;
    };
    // Nothing stops them at the left edge: in a narrow window they move past it.
    const Case cases[] = {
        {{344, 351}, 266, 188}, {{600, 400}, 522, 444}, {{200, 351}, 122, 44},
        {{120, 200}, 42, -36},  {{60, 100}, -18, -96},  {{344, 351}, 266, 188},
    };
    Use([&](TDirForm* d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.size.width());
            d->resize(c.size);
            EXPECT_EQ(d->size(), c.size);
            // The bar stays 29 pixels high at the bottom, the full width; the tree panel takes the
            // rest.
            EXPECT_EQ(d->pNav->geometry(), QRect(0, c.size.height() - 29, c.size.width(), 29));
            EXPECT_EQ(d->pDir->geometry(), QRect(0, 0, c.size.width(), c.size.height() - 29));
            EXPECT_EQ(d->stvDir->geometry(), d->pDir->rect());
            EXPECT_EQ(d->bOk->geometry(), QRect(c.okLeft, 4, 75, 25));
            EXPECT_EQ(d->bCancel->geometry(), QRect(c.cancelLeft, 4, 75, 25));
        }
        d->bCancel->click();
    });
}

TEST_F(DirFormTest, EndsWithOneOrTwoByButtonsAndCloseBoxButNeverByEscape)
{
    CreateWindows();
    struct Case {
        const char* how;
        std::function<void(TDirForm*)> act;
        int result;
    };
    // Puts the focus on the tree so that keys reach it first.
    const auto focusTree = [](TDirForm* d) {
        d->stvDir->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), d->stvDir);
    };
    // Lets pending events run, so that a close posted by the key would already have taken effect.
    const auto stillOpen = [](TDirForm* d, const char* after) {
        QApplication::processEvents();
        EXPECT_TRUE(d->isVisible()) << after;
    };
    // bOk ends with 1; bCancel and the close box end with 2. Escape and Enter in the tree do
    // nothing; Enter, keypad Enter and Space press whichever button has the focus.
    const Case cases[] = {
        {"Выбрать clicked", [](TDirForm* d) { Click(d->bOk); }, 1},
        {"Отмена clicked", [](TDirForm* d) { Click(d->bCancel); }, 2},
        {"close box", [](TDirForm* d) { d->close(); }, 2},
        {"Escape in the tree, then Отмена",
         [&](TDirForm* d) {
             focusTree(d);
             Key(d, Qt::Key_Escape);
             stillOpen(d, "Escape");
             Click(d->bCancel);
         },
         2},
        {"Escape on a focused button, then Выбрать",
         [&](TDirForm* d) {
             d->bCancel->setFocus();
             Key(d, Qt::Key_Escape);
             stillOpen(d, "Escape");
             Click(d->bOk);
         },
         1},
        {"Enter in the tree, then Отмена",
         [&](TDirForm* d) {
             focusTree(d);
             Key(d, Qt::Key_Return);
             stillOpen(d, "Return");
             Key(d, Qt::Key_Enter, Qt::KeypadModifier);
             stillOpen(d, "keypad Enter");
             Click(d->bCancel);
         },
         2},
        {"Enter on Выбрать reached by Tab",
         [&](TDirForm* d) {
             focusTree(d);
             Key(d, Qt::Key_Tab);
             ASSERT_EQ(QApplication::focusWidget(), d->bOk);
             Key(d, Qt::Key_Return);
         },
         1},
        {"keypad Enter on Отмена reached by Tab",
         [&](TDirForm* d) {
             focusTree(d);
             Key(d, Qt::Key_Tab);
             Key(d, Qt::Key_Tab);
             ASSERT_EQ(QApplication::focusWidget(), d->bCancel);
             Key(d, Qt::Key_Enter, Qt::KeypadModifier);
         },
         2},
        {"Space on Выбрать",
         [](TDirForm* d) {
             d->bOk->setFocus();
             Key(d, Qt::Key_Space);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_EQ(Use(c.act), c.result);
    }
}

TEST_F(DirFormTest, FirstUseOffersTheDesktopOpenedSelectedAndFocused)
{
    // Created in the order Music, Books, but listed Books first, so the order is the model's own
    // sorting.
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Music")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Books")));
    CreateWindows();

    const QModelIndex top = DesktopIndex();
    EXPECT_EQ(top.data().toString(), QStringLiteral("Desktop"));
    EXPECT_TRUE(dir->stvDir->isExpanded(top));
    EXPECT_EQ(Names(dir, top), (QStringList{QStringLiteral("Books"), QStringLiteral("Music")}));
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(dir->stvDir->isExpanded(top.model()->index(row, 0, top)));
    // Before the first showing, the desktop is already current, expanded and its path is the
    // selection.
    EXPECT_EQ(dir->stvDir->currentIndex(), top);
    EXPECT_EQ(dir->SelectedFolderPath(), desktop);

    EXPECT_EQ(Use([](TDirForm* d) {
                  EXPECT_EQ(QApplication::focusWidget(), d->stvDir);
                  EXPECT_TRUE(d->stvDir->selectionModel()->isSelected(d->stvDir->currentIndex()));
                  Click(d->bOk);
              }),
              1);
    EXPECT_EQ(dir->SelectedFolderPath(), desktop);
    // The native path is the desktop's name in file system bytes.
    EXPECT_EQ(dir->SelectedFolderNativePath(), QFile::encodeName(desktop));
}

TEST_F(DirFormTest, TopFoldersStartWithTheDesktopThenHomeAndRoot)
{
    struct Case {
        const char* what;
        QString userDirs;   // $HOME/.config/user-dirs.dirs, none when empty
        QString desktopDir; // created under $HOME when not empty
        QString topName;
        QString topPath;
    };
    const QString homeName = QFileInfo(homePath).fileName();
    // The second case names a desktop folder in the user's folder settings; the third names a
    // folder that does not exist, so the home folder takes the top row.
    const Case cases[] = {
        {"Desktop under home", {}, QStringLiteral("Desktop"), QStringLiteral("Desktop"), desktop},
        {"desktop named by the user's folder settings",
         QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"), QStringLiteral("Рабочий стол"),
         QStringLiteral("Рабочий стол"), homePath + QStringLiteral("/Рабочий стол")},
        {"no desktop folder: home takes its place",
         QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/Nowhere\"\n"),
         {},
         homeName,
         homePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString config = homePath + QStringLiteral("/.config/user-dirs.dirs");
        // Removes the settings written by an earlier case, so that each case reads only its own.
        QFile::remove(config);
        if (!c.userDirs.isEmpty()) {
            ASSERT_TRUE(MakeFolder(homePath + QStringLiteral("/.config")));
            ASSERT_TRUE(test::WriteBytes(config, c.userDirs.toStdString()));
        }
        if (!c.desktopDir.isEmpty()) {
            ASSERT_TRUE(MakeFolder(homePath + QLatin1Char('/') + c.desktopDir));
        }

        // Read afresh each time, so every case sees its own settings and folders.
        const std::vector<TopFolder> tops = DesktopTopFolders();
        ASSERT_GE(tops.size(), 2u);
        EXPECT_EQ(tops[0].kind, TopFolder::Kind::Desktop);
        EXPECT_EQ(tops[0].name, c.topName);
        EXPECT_EQ(tops[0].path, QFile::encodeName(c.topPath));
        // The home folder follows unless it is the top itself; then the root, then volumes.
        size_t next = 1;
        if (c.topPath != homePath) {
            EXPECT_EQ(tops[next].kind, TopFolder::Kind::Home);
            EXPECT_EQ(tops[next].name, homeName);
            EXPECT_EQ(tops[next].path, QFile::encodeName(homePath));
            ++next;
        }
        ASSERT_GT(tops.size(), next);
        EXPECT_EQ(tops[next].kind, TopFolder::Kind::Root);
        EXPECT_EQ(tops[next].name, QStringLiteral("/"));
        EXPECT_EQ(tops[next].path, QByteArray("/"));
        // No path may appear twice among the top folders, and every row after the root is a
        // volume.
        QSet<QByteArray> paths;
        for (size_t i = 0; i < tops.size(); ++i) {
            EXPECT_TRUE(!paths.contains(tops[i].path)) << tops[i].path.constData();
            paths.insert(tops[i].path);
            if (i > next) {
                EXPECT_EQ(tops[i].kind, TopFolder::Kind::Volume);
            }
        }

        // A chooser made now offers that folder when "Выбрать" is pressed at once.
        TDirForm chooser;
        // A chooser built now reads the top folders itself and offers the top one at once.
        EXPECT_EQ(chooser.stvDir->model()->index(0, 0).data().toString(), c.topName);
        EXPECT_EQ(chooser.SelectedFolderPath(), c.topPath);
        if (!c.desktopDir.isEmpty()) {
            // The first case creates "Desktop" again and removes it here, so from the second case
            // on the desktop made by SetUp is gone; that is why the third case finds no desktop at
            // all.
            ASSERT_TRUE(QDir(homePath + QLatin1Char('/') + c.desktopDir).removeRecursively());
        }
    }
}

TEST_F(DirFormTest, SecondUseKeepsTheFolderTheBranchesThePlaceAndTheSize)
{
    const QString rock = desktop + QStringLiteral("/Music/Rock");
    ASSERT_TRUE(MakeFolder(rock + QStringLiteral("/Live")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Music/Jazz")));
    CreateWindows();

    QPoint firstPlace;
    EXPECT_EQ(Use([&](TDirForm* d) {
                  // Centred on the screen, not over the main window in its corner.
                  const QRect screen = d->screen()->availableGeometry();
                  // Centred on the screen to within 2 pixels of rounding, not over the main window
                  // kept away from the centre.
                  const QPoint offset = d->frameGeometry().center() - screen.center();
                  EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
                  firstPlace = d->pos();
                  // SelectFolder returns true when it finds the folder and selects it.
                  ASSERT_TRUE(d->SelectFolder(rock));
                  Click(d->bOk);
              }),
              1);
    EXPECT_EQ(dir->SelectedFolderPath(), rock);

    // Used again without being moved: it reopens where it was.
    EXPECT_EQ(Use([&](TDirForm* d) {
                  // Not moved between uses: it reopens at the same position rather than being
                  // centred again.
                  EXPECT_EQ(d->pos(), firstPlace);
                  Click(d->bCancel);
              }),
              2);

    // Moved and resized by the user between uses.
    dir->move(40, 50);
    // Moved and resized while hidden; the next showing keeps both.
    dir->resize(420, 300);
    EXPECT_EQ(Use([&](TDirForm* d) {
                  EXPECT_EQ(d->pos(), QPoint(40, 50));
                  EXPECT_EQ(d->size(), QSize(420, 300));
                  // At width 420 the buttons stand at 420 - 78 = 342 and 420 - 156 = 264, and the
                  // bar at 300 - 29 = 271.
                  EXPECT_EQ(d->bOk->pos(), QPoint(342, 4));
                  EXPECT_EQ(d->bCancel->pos(), QPoint(264, 4));
                  EXPECT_EQ(d->pNav->geometry(), QRect(0, 271, 420, 29));
                  EXPECT_EQ(d->SelectedFolderPath(), rock);
                  const QModelIndex current = d->stvDir->currentIndex();
                  EXPECT_EQ(Folders(d)->Path(current), rock);
                  // The current folder's ancestors stay expanded between uses; the folder itself
                  // does until it is opened below.
                  EXPECT_TRUE(d->stvDir->isExpanded(current.parent())); // Music
                  EXPECT_TRUE(d->stvDir->isExpanded(DesktopIndex()));
                  EXPECT_FALSE(d->stvDir->isExpanded(current));
                  // A branch opened now is still open at the next use.
                  d->stvDir->expand(current);
                  Click(d->bCancel);
              }),
              2);
    // Cancelling keeps the selection as it was.
    EXPECT_EQ(dir->SelectedFolderPath(), rock);

    EXPECT_EQ(Use([&](TDirForm* d) {
                  EXPECT_EQ(d->pos(), QPoint(40, 50));
                  EXPECT_EQ(d->size(), QSize(420, 300));
                  const QModelIndex current = d->stvDir->currentIndex();
                  EXPECT_TRUE(d->stvDir->isExpanded(current));
                  // The branch expanded during the previous use is still open and lists its one
                  // folder.
                  EXPECT_EQ(Names(d, current), QStringList{QStringLiteral("Live")});
                  d->close();
              }),
              2);
}

TEST_F(DirFormTest, FocusReturnsToTheControlThatHadItWhenTheWindowClosed)
{
    CreateWindows();
    struct Step {
        const char* what;
        QWidget* focusedAtOpening;
        std::function<void(TDirForm*)> close;
    };
    // The steps depend on one another: each opening finds the focus where the previous step's
    // closing left it, so their order must not change.
    const Step steps[] = {
        {"first opening", dir->stvDir, [](TDirForm* d) { Click(d->bOk); }},
        {"after Выбрать was clicked", dir->bOk, [](TDirForm* d) { Click(d->bCancel); }},
        {"after Отмена was clicked", dir->bCancel,
         [](TDirForm* d) {
             // From bCancel, Tab wraps round to the tree.
             Key(d, Qt::Key_Tab); // wraps round to the tree
             ASSERT_EQ(QApplication::focusWidget(), d->stvDir);
             d->close();
         }},
        {"after the close box with the tree focused", dir->stvDir,
         [](TDirForm* d) {
             Key(d, Qt::Key_Tab);
             d->close();
         }},
        {"after the close box with Выбрать focused", dir->bOk, [](TDirForm* d) { d->close(); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Use([&](TDirForm* d) {
            EXPECT_EQ(QApplication::focusWidget(), s.focusedAtOpening);
            s.close(d);
        });
    }
}

TEST_F(DirFormTest, TreeListsVisibleFoldersOnlySortedByNameAndNeverRereadsThem)
{
    const QString outside = homePath + QStringLiteral("/outside");
    ASSERT_TRUE(MakeFolder(outside + QStringLiteral("/sub")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Alpha/inner")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/beta/.cache")));
    ASSERT_TRUE(MakeFile(desktop + QStringLiteral("/beta/song.mp3")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/gamma")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/.hidden/inside")));
    ASSERT_TRUE(MakeFile(desktop + QStringLiteral("/song.mp3")));
    ASSERT_TRUE(MakeFile(desktop + QStringLiteral("/Notes.txt")));
    // A link to a folder is listed; a link to a file and a link to a missing target are not, nor
    // are files and hidden folders.
    ASSERT_TRUE(QFile::link(outside, desktop + QStringLiteral("/linked")));
    ASSERT_TRUE(
        QFile::link(desktop + QStringLiteral("/song.mp3"), desktop + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(homePath + QStringLiteral("/gone"), desktop + QStringLiteral("/dead")));
    CreateWindows();

    const QAbstractItemModel* model = dir->stvDir->model();
    const QModelIndex top = DesktopIndex();
    ASSERT_EQ(Names(dir, top), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"),
                                            QStringLiteral("gamma"), QStringLiteral("linked")}));
    struct Expect {
        const char* name;
        bool opens;
    };
    // Only a visible subfolder makes a branch that opens.
    const Expect expects[] = {{"Alpha", true}, {"beta", false}, {"gamma", false}, {"linked", true}};
    // The first hasChildren call for each row starts the look inside it; its answer is thrown away
    // and the real one read after Settle.
    for (int row = 0; row < 4; ++row)
        model->hasChildren(model->index(row, 0, top));
    Settle(Folders(dir));
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(expects[row].name);
        const QModelIndex index = model->index(row, 0, top);
        EXPECT_EQ(model->hasChildren(index), expects[row].opens);
        EXPECT_FALSE(qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).isNull());
        // Selectable and enabled only: not editable and not draggable.
        EXPECT_EQ(index.flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        EXPECT_EQ(Folders(dir)->Path(index),
                  desktop + QLatin1Char('/') + QLatin1String(expects[row].name));
    }
    // The top folders have icons too.
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_FALSE(qvariant_cast<QIcon>(model->index(row, 0).data(Qt::DecorationRole)).isNull());

    // A linked folder opens as a folder, its path going through the link.
    const QModelIndex linked = model->index(3, 0, top);
    Expand(dir, linked);
    EXPECT_EQ(Names(dir, linked), QStringList{QStringLiteral("sub")});
    // The path goes through the link's own name, not the folder it points to.
    EXPECT_EQ(Folders(dir)->Path(model->index(0, 0, linked)),
              desktop + QStringLiteral("/linked/sub"));
    // An empty folder opens to nothing.
    const QModelIndex gamma = model->index(2, 0, top);
    Expand(dir, gamma);
    EXPECT_EQ(model->rowCount(gamma), 0);

    // Folders made or removed later are not noticed, not even by closing and reopening a branch.
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/delta")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/gamma/new")));
    ASSERT_TRUE(QDir(desktop + QStringLiteral("/Alpha")).removeRecursively());
    // Collapsing and expanding again does not reread a branch, so the changes on disk stay unseen.
    EXPECT_EQ(Use([&](TDirForm* d) {
                  d->stvDir->collapse(top);
                  d->stvDir->expand(top);
                  d->stvDir->collapse(gamma);
                  d->stvDir->expand(gamma);
                  QApplication::processEvents();
                  Click(d->bCancel);
              }),
              2);
    // Alpha, now removed from disk, is still listed, and neither delta nor gamma/new shows up.
    EXPECT_EQ(Names(dir, top), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"),
                                            QStringLiteral("gamma"), QStringLiteral("linked")}));
    EXPECT_EQ(model->rowCount(gamma), 0);
}

TEST_F(DirFormTest, RightClickSelectsTheFolderUnderThePointerAndOpensNoMenu)
{
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Alpha")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Beta")));
    CreateWindows();
    const QModelIndex beta = dir->stvDir->model()->index(1, 0, DesktopIndex());
    ASSERT_EQ(beta.data().toString(), QStringLiteral("Beta"));

    EXPECT_EQ(Use([&](TDirForm* d) {
                  // Taller than the folders need, so there is empty space below the last row.
                  d->resize(344, 700); // room below the folders
                  QWidget* viewport = d->stvDir->viewport();
                  // A right click selects the row under the pointer.
                  Click(viewport, Qt::RightButton, d->stvDir->visualRect(beta).center());
                  EXPECT_EQ(d->SelectedFolderPath(), desktop + QStringLiteral("/Beta"));
                  // No context menu opens, and the chooser is still the modal window.
                  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
                  EXPECT_EQ(QApplication::activeModalWidget(), d);

                  // Neither a click below the last folder nor a Ctrl+click on the selected
                  // one leaves the tree without a selection.
                  const QPoint below(5, viewport->height() - 5);
                  ASSERT_FALSE(d->stvDir->indexAt(below).isValid());
                  // A click on empty space keeps the selection.
                  Click(viewport, Qt::LeftButton, below);
                  EXPECT_EQ(d->SelectedFolderPath(), desktop + QStringLiteral("/Beta"));
                  // Control-click on the selected row does not unselect it, nor does Control+Space
                  // below.
                  QTest::mouseClick(d->windowHandle(), Qt::LeftButton, Qt::ControlModifier,
                                    viewport->mapTo(d, d->stvDir->visualRect(beta).center()));
                  EXPECT_EQ(d->SelectedFolderPath(), desktop + QStringLiteral("/Beta"));
                  d->stvDir->setFocus();
                  Key(d, Qt::Key_Space, Qt::ControlModifier);
                  EXPECT_EQ(d->SelectedFolderPath(), desktop + QStringLiteral("/Beta"));

                  // Folders are not renamed in place.
                  Key(d, Qt::Key_F2);
                  // Neither F2 nor a double-click opens an editor on the row.
                  QTest::mouseDClick(d->windowHandle(), Qt::LeftButton, {},
                                     viewport->mapTo(d, d->stvDir->visualRect(beta).center()));
                  EXPECT_EQ(d->stvDir->indexWidget(beta), nullptr);
                  EXPECT_EQ(d->stvDir->findChild<QLineEdit*>(), nullptr);
                  Click(d->bOk);
              }),
              1);
    EXPECT_EQ(dir->SelectedFolderPath(), desktop + QStringLiteral("/Beta"));
}

TEST_F(DirFormTest, TreeIndentsEachLevelAndPaintsInItsOwnColour)
{
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Music/Rock")));
    CreateWindows();
    // Every level is indented by 19 pixels; there is no header, and a context menu is never asked
    // for.
    EXPECT_EQ(dir->stvDir->indentation(), 19);
    EXPECT_TRUE(dir->stvDir->isHeaderHidden());
    EXPECT_EQ(dir->stvDir->contextMenuPolicy(), Qt::PreventContextMenu);

    Use([&](TDirForm* d) {
        d->resize(344, 700); // room below the folders
        ASSERT_TRUE(d->SelectFolder(desktop + QStringLiteral("/Music/Rock")));
        const QModelIndex rock = d->stvDir->currentIndex();
        // The top folders sit at the left edge with no button; each level is 19 pixels further.
        EXPECT_EQ(d->stvDir->visualRect(rock.parent().parent()).left(), 0);
        // The top folders sit at 0, so Music, one level down, is at 19 and Rock at 38.
        EXPECT_EQ(d->stvDir->visualRect(rock.parent()).left(), 19);
        EXPECT_EQ(d->stvDir->visualRect(rock).left(), 38);

        // Grabs the window's painting to compare the colours of empty tree space and the button
        // bar.
        const QImage picture = d->grab().toImage();
        const QColor treeColour = d->stvDir->palette().color(QPalette::Base);
        const QColor faceColour = d->palette().color(QPalette::Window);
        // The tree's base colour and the window's face colour must differ, or the two pixel checks
        // below could not tell them apart.
        ASSERT_NE(treeColour, faceColour);
        const QPoint below(5, d->stvDir->viewport()->height() - 5);
        ASSERT_FALSE(d->stvDir->indexAt(below).isValid());
        // Empty tree space is painted in the tree's base colour, and the bar in the window colour.
        EXPECT_EQ(picture.pixelColor(d->stvDir->viewport()->mapTo(d, below)), treeColour);
        EXPECT_EQ(picture.pixelColor(d->pNav->mapTo(d, QPoint(5, 2))), faceColour);
        d->bCancel->click();
    });
}

TEST_F(DirFormTest, SelectFolderOpensTheWayFromTheClosestTopFolder)
{
    const QString rock = desktop + QStringLiteral("/Music/Rock");
    ASSERT_TRUE(MakeFolder(rock));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/.cache/x")));
    ASSERT_TRUE(MakeFile(desktop + QStringLiteral("/song.mp3")));
    // A folder outside home, reached only from the root row.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString away = elsewhere.path() + QStringLiteral("/away");
    ASSERT_TRUE(MakeFolder(away));
    CreateWindows();
    FolderModel* folders = Folders(dir);

    struct Case {
        const char* what;
        QString path;
        bool found;
        QString selected; // what is selected afterwards
        int topRow;       // the top folder the way starts from
    };
    // Row 0 is the desktop, row 1 home, row 2 the root. A failed search keeps the selection made
    // by the previous successful case, the home folder, so the order of the cases matters. Hidden
    // folders, files and relative paths are not found.
    const Case cases[] = {
        {"under the desktop", rock, true, rock, 0},
        {"trailing and doubled slashes", desktop + QStringLiteral("//Music/Rock/"), true, rock, 0},
        {"the desktop itself", desktop, true, desktop, 0},
        {"the home folder", homePath, true, homePath, 1},
        {"missing", desktop + QStringLiteral("/Music/Pop"), false, homePath, -1},
        {"hidden", desktop + QStringLiteral("/.cache/x"), false, homePath, -1},
        {"a file", desktop + QStringLiteral("/song.mp3"), false, homePath, -1},
        {"relative", QStringLiteral("Desktop/Music"), false, homePath, -1},
        {"outside home, from the root", away, true, away, 2},
        {"the root", QStringLiteral("/"), true, QStringLiteral("/"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dir->SelectFolder(c.path), c.found);
        EXPECT_EQ(dir->SelectedFolderPath(), c.selected);
        if (!c.found)
            continue;
        QModelIndex top = dir->stvDir->currentIndex();
        // Walks up from the selected folder to its top row, checking that every ancestor on the
        // way is expanded.
        while (top.parent().isValid()) {
            top = top.parent();
            EXPECT_TRUE(dir->stvDir->isExpanded(top)) << folders->Path(top).toStdString();
        }
        EXPECT_EQ(top.row(), c.topRow);
    }
}

// The windows' creator may head the tree with folders of its own, as the screenshots do with
// made-up disks: then those are the whole tree, and the machine's own folders play no part.
TEST_F(DirFormTest, TheTreeIsHeadedByTheTopFoldersItIsGiven)
{
    const QString stick = homePath + QStringLiteral("/disks/MUSIC");
    const QString fakeRoot = homePath + QStringLiteral("/root");
    ASSERT_TRUE(MakeFolder(stick + QStringLiteral("/Концерты/2024")));
    ASSERT_TRUE(MakeFolder(fakeRoot + QStringLiteral("/usr")));
    const std::vector<TopFolder> tops = {
        {TopFolder::Kind::Desktop, QStringLiteral("Рабочий стол"), QFile::encodeName(desktop)},
        {TopFolder::Kind::Root, QStringLiteral("/"), QFile::encodeName(fakeRoot)},
        {TopFolder::Kind::Volume, QStringLiteral("MUSIC"), QFile::encodeName(stick)},
    };
    // Built with the given top folders only; the main window is never shown in this test.
    forms = CreateForms(SystemFileProbe(), tops);
    dir = forms.DirForm;
    Settle(Folders(dir));
    // An invalid index reads the top level: exactly the three given folders, in the order given.
    EXPECT_EQ(Names(dir, {}), (QStringList{QStringLiteral("Рабочий стол"), QStringLiteral("/"),
                                           QStringLiteral("MUSIC")}));
    EXPECT_EQ(Folders(dir)->Path(dir->stvDir->model()->index(2, 0)), stick);
    // The desktop comes first, opened and selected, as always.
    EXPECT_EQ(dir->SelectedFolderPath(), desktop);

    // Found under the volume row, whose first level now holds the one folder on the way.
    EXPECT_TRUE(dir->SelectFolder(stick + QStringLiteral("/Концерты/2024")));
    EXPECT_EQ(dir->SelectedFolderPath(), stick + QStringLiteral("/Концерты/2024"));
    EXPECT_EQ(Names(dir, dir->stvDir->model()->index(2, 0)),
              QStringList{QStringLiteral("Концерты")});
    // The machine's root is not in this tree: "/" opens the folder it was given.
    EXPECT_FALSE(dir->SelectFolder(QStringLiteral("/usr")));
    // The row named "/" lists the folder it was given, not the machine's root, so /usr could not
    // be found above.
    const QModelIndex root = dir->stvDir->model()->index(1, 0);
    Expand(dir, root);
    EXPECT_EQ(Names(dir, root), QStringList{QStringLiteral("usr")});
}

TEST_F(DirFormTest, FolderWithANameThatIsNotUtf8IsListedOpenedAndReturnedByItsBytes)
{
    const QByteArray name("caf\xe9 \xc0\xc1"); // Latin-1 bytes: not valid UTF-8
    const QByteArray folder = QFile::encodeName(desktop) + '/' + name;
    const QByteArray inner = folder + "/inner";
    // A file system that refuses the name skips the test rather than failing it.
    if (::mkdir(folder.constData(), 0700) != 0)
        GTEST_SKIP() << "this file system does not take a name that is not valid UTF-8";
    ASSERT_EQ(::mkdir(inner.constData(), 0700), 0);
    CreateWindows();

    const QModelIndex top = DesktopIndex();
    ASSERT_EQ(dir->stvDir->model()->rowCount(top), 1);
    const QModelIndex odd = dir->stvDir->model()->index(0, 0, top);
    // Shown as the list shows such bytes: Windows-1251.
    EXPECT_EQ(odd.data().toString(), QStringLiteral("cafй АБ"));
    // The native path keeps the name's bytes exactly as on disk.
    EXPECT_EQ(Folders(dir)->NativePath(odd), folder);
    // Starts the look into the folder; after Settle it reports that it opens.
    dir->stvDir->model()->hasChildren(odd);
    Settle(Folders(dir));
    EXPECT_TRUE(dir->stvDir->model()->hasChildren(odd));

    EXPECT_EQ(Use([&](TDirForm* d) {
                  Expand(d, odd);
                  ASSERT_EQ(Names(d, odd), QStringList{QStringLiteral("inner")});
                  const QModelIndex inner = d->stvDir->model()->index(0, 0, odd);
                  Click(d->stvDir->viewport(), Qt::LeftButton,
                        d->stvDir->visualRect(inner).center());
                  Click(d->bOk);
              }),
              1);
    // The chosen folder comes back as its raw bytes.
    const QByteArray chosen = dir->SelectedFolderNativePath();
    EXPECT_EQ(chosen, inner);
    struct stat st {};
    // stat on those bytes finds a real folder, so no conversion altered them.
    EXPECT_EQ(::stat(chosen.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The text path is the bytes decoded by the file system's encoding.
    EXPECT_EQ(dir->SelectedFolderPath(), QFile::decodeName(chosen));
}

TEST_F(DirFormTest, LargeFolderOpensWithoutLookingIntoEachOfItsFolders)
{
    // Up to the limit each folder is looked into for a branch; beyond it, every one may open
    // until it is opened.
    struct Case {
        int folders;
        bool emptyOneOpensBeforeOpening;
    };
    // With a limit of 3, big3 holds "a empty" and two folders with a child, 3 in all, each looked
    // into, so the empty one shows that it does not open. big4 holds 4, over the limit, so none is
    // looked into and the empty one shows as opening.
    const Case cases[] = {{3, false}, {4, true}};
    std::vector<TopFolder> tops;
    for (const Case& c : cases) {
        const QString big = desktop + QStringLiteral("/big%1").arg(c.folders);
        ASSERT_TRUE(MakeFolder(big + QStringLiteral("/a empty")));
        for (int i = 1; i < c.folders; ++i)
            ASSERT_TRUE(MakeFolder(big + QStringLiteral("/f%1/x").arg(i)));
        // Uses each test folder as a volume row, named by its path.
        tops.push_back({TopFolder::Kind::Volume, big, QFile::encodeName(big)});
    }
    FolderModel model(tops);
    // Set before any branch is fetched, so it governs both cases.
    model.SetLookedIntoFolders(3);
    for (size_t i = 0; i < tops.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.folders);
        const QModelIndex top = model.index(static_cast<int>(i), 0);
        ASSERT_TRUE(model.canFetchMore(top));
        model.fetchMore(top);
        Settle(&model);
        ASSERT_EQ(model.rowCount(top), c.folders);
        const QModelIndex empty = model.index(0, 0, top);
        EXPECT_EQ(empty.data().toString(), QStringLiteral("a empty"));
        model.hasChildren(empty);
        Settle(&model);
        EXPECT_EQ(model.hasChildren(empty), c.emptyOneOpensBeforeOpening);
        // The last folder has a child, so it opens in either case.
        EXPECT_TRUE(model.hasChildren(model.index(c.folders - 1, 0, top)));
        // Opening the empty folder lists nothing, and only then does it stop showing as one that
        // opens.
        model.fetchMore(empty);
        Settle(&model);
        EXPECT_EQ(model.rowCount(empty), 0);
        EXPECT_FALSE(model.hasChildren(empty));
    }
}

// A link on the desktop into a share that hangs: the windows start and the chooser works; the
// link shows greyed by its name and becomes a folder when the share answers.
TEST_F(DirFormTest, ADesktopLinkIntoAHungShareHoldsUpNothingButItself)
{
    const QString share = homePath + QStringLiteral("/share");
    ASSERT_TRUE(MakeFolder(share + QStringLiteral("/music/Rock")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Alpha")));
    ASSERT_TRUE(QFile::link(share + QStringLiteral("/music"), desktop + QStringLiteral("/Share")));
    auto calls = std::make_shared<test::GatedFolderCalls>();
    // Holds calls on the share folder, inside which the desktop link's target lies.
    calls->Hold(QFile::encodeName(share).toStdString());

    // Without settling: the windows must come up while the share's calls are held.
    CreateWindows(calls, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QAbstractItemModel* model = dir->stvDir->model();
    const QModelIndex top = DesktopIndex();
    // The desktop's own folders come at once; the link waits, greyed, and cannot be chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(top) == 2; }));
    EXPECT_EQ(Names(dir, top), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Share")}));
    const QModelIndex alpha = model->index(0, 0, top);
    const QModelIndex link = model->index(1, 0, top);
    EXPECT_FALSE(Folders(dir)->IsPending(alpha));
    EXPECT_TRUE(Folders(dir)->IsPending(link));
    // A pending row has no flags, so it cannot be selected or chosen.
    EXPECT_EQ(link.flags(), Qt::NoItemFlags);
    EXPECT_FALSE(model->hasChildren(link));
    // At least the call on the share is still held.
    EXPECT_GE(calls->Waiting(), 1);

    // The chooser opens and chooses while the share still hangs.
    EXPECT_EQ(
        Use([&](TDirForm* d) {
            EXPECT_TRUE(Folders(d)->IsPending(link));
            // Clicking the pending row leaves the selection on the desktop.
            Click(d->stvDir->viewport(), Qt::LeftButton, d->stvDir->visualRect(link).center());
            EXPECT_EQ(d->SelectedFolderPath(), desktop);
            Click(d->stvDir->viewport(), Qt::LeftButton, d->stvDir->visualRect(alpha).center());
            Click(d->bOk);
        }),
        1);
    EXPECT_EQ(dir->SelectedFolderPath(), desktop + QStringLiteral("/Alpha"));

    // Lets the held calls finish; the link's row then becomes an ordinary folder that opens.
    calls->Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Folders(dir)->IsPending(link); }));
    EXPECT_EQ(link.flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Expand(dir, link);
    EXPECT_EQ(Names(dir, link), QStringList{QStringLiteral("Rock")});
    EXPECT_EQ(Folders(dir)->Path(model->index(0, 0, link)),
              desktop + QStringLiteral("/Share/Rock"));
    EXPECT_FALSE(calls->GaveUp());
}

// Folders that do not answer: one being listed shows a greyed row "…", one not yet looked into
// shows as one that opens; the others open meanwhile; the answers fill them in.
TEST_F(DirFormTest, AFolderThatDoesNotAnswerShowsAsPendingUntilItDoes)
{
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Fast/Inside")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Slow/Deep")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Sleepy")));
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Still")));
    auto calls = std::make_shared<test::GatedFolderCalls>();
    // Only Fast is answered at once; the other three are held.
    for (const char* name : {"/Slow", "/Sleepy", "/Still"})
        calls->Hold(QFile::encodeName(desktop + QLatin1String(name)).toStdString());
    CreateWindows(calls, false);

    const QAbstractItemModel* model = dir->stvDir->model();
    const QModelIndex top = DesktopIndex();
    // Rows are sorted by name: Fast, Sleepy, Slow, Still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(top) == 4; }));
    const QModelIndex fast = model->index(0, 0, top);
    const QModelIndex sleepy = model->index(1, 0, top);
    const QModelIndex slow = model->index(2, 0, top);
    const QModelIndex still = model->index(3, 0, top);
    ASSERT_EQ(slow.data().toString(), QStringLiteral("Slow"));
    // Whether they open is not known yet: they show as folders that do.
    for (const QModelIndex& held : {sleepy, slow, still})
        EXPECT_TRUE(model->hasChildren(held));

    EXPECT_EQ(Use([&](TDirForm* d) {
                  // Slow is expanded while held, Fast normally; Fast lists its folder and Slow
                  // only its waiting row.
                  d->stvDir->expand(slow);
                  d->stvDir->expand(fast);
                  EXPECT_TRUE(QTest::qWaitFor([&] {
                      return model->rowCount(fast) == 1 &&
                             !Folders(d)->IsPending(model->index(0, 0, fast));
                  }));
                  EXPECT_EQ(Names(d, fast), QStringList{QStringLiteral("Inside")});
                  // Slow is still being listed.
                  EXPECT_EQ(Names(d, slow), QStringList{FolderModel::PendingText()});
                  // The waiting row cannot be selected, has no path and does not open.
                  const QModelIndex pending = model->index(0, 0, slow);
                  EXPECT_TRUE(Folders(d)->IsPending(pending));
                  EXPECT_EQ(pending.flags(), Qt::NoItemFlags);
                  EXPECT_TRUE(Folders(d)->NativePath(pending).isEmpty());
                  EXPECT_FALSE(model->hasChildren(pending));
                  Click(d->bCancel);
              }),
              2);
    // The calls on Slow, Sleepy and Still are all still held after the chooser closes.
    EXPECT_GE(calls->Waiting(), 3);

    // Once released, the answers fill in Slow's folder and show Sleepy and Still as empty.
    calls->Release();
    Settle(Folders(dir));
    EXPECT_EQ(Names(dir, slow), QStringList{QStringLiteral("Deep")});
    EXPECT_FALSE(Folders(dir)->IsPending(model->index(0, 0, slow)));
    // The empty ones turn out not to open.
    EXPECT_FALSE(model->hasChildren(sleepy));
    EXPECT_FALSE(model->hasChildren(still));
    EXPECT_FALSE(calls->GaveUp());
}

// Every call slow, as on a disk waking up: the windows do not wait for it, and the answers fill
// the tree in as they come.
TEST_F(DirFormTest, ASlowDiskDelaysNothingButItsFolders)
{
    ASSERT_TRUE(MakeFolder(desktop + QStringLiteral("/Music/Rock")));
    auto calls = std::make_shared<test::GatedFolderCalls>();
    // The top folders are read before the delay is set, so only the chooser's later calls are
    // slowed.
    const std::vector<TopFolder> tops = DesktopTopFolders(*calls);
    constexpr auto delay = std::chrono::milliseconds(1000);
    // Every later call waits 1000 ms before it answers.
    calls->SetDelay(delay);
    QElapsedTimer clock;
    clock.start();
    // Times how long building the windows takes with every call delayed.
    forms = CreateForms(SystemFileProbe(), tops, calls);
    const qint64 took = clock.elapsed();
    dir = forms.DirForm;
    const QAbstractItemModel* model = dir->stvDir->model();
    const QModelIndex top = DesktopIndex();
    // Had the windows waited for the disk, the desktop's folders would be there already.
    if (took < delay.count()) {
        EXPECT_EQ(Names(dir, top), QStringList{FolderModel::PendingText()});
        EXPECT_TRUE(Folders(dir)->IsPending(model->index(0, 0, top)));
    }
    // Up to 20 s for the delayed answers to fill the desktop in.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Names(dir, top) == QStringList{QStringLiteral("Music")}; }, 20000));
    EXPECT_TRUE(dir->SelectFolder(desktop + QStringLiteral("/Music/Rock")));
    EXPECT_EQ(dir->SelectedFolderPath(), desktop + QStringLiteral("/Music/Rock"));
}

TEST(MountTableTest, ReadsEachLineDecodingEscapesAndSkipsMalformedOnes)
{
    struct Case {
        const char* line;
        bool read;
        const char* mountPoint;
        const char* type;
        const char* source;
    };
    // Lines are in the kernel's mount information format: the mount point is the fifth field, and
    // after the lone "-" come the file system type and the source. Octal escapes are decoded (\040
    // space, \011 tab, \012 newline, \134 backslash); "\08" is not a valid escape and stays as
    // written. Lines without the "-", with too few fields after it, or empty are skipped.
    const Case cases[] = {
        {"30 1 8:3 / /home rw,relatime shared:9 - ext4 /dev/sda3 rw", true, "/home", "ext4",
         "/dev/sda3"},
        {"31 1 8:17 / /media/ann/MY\\040STICK rw master:12 propagate_from:2 - vfat /dev/sdb1 rw",
         true, "/media/ann/MY STICK", "vfat", "/dev/sdb1"},
        {"32 1 0:50 / /mnt/tab\\011nl\\012back\\134slash rw - nfs4 srv:/ex\\040port rw", true,
         "/mnt/tab\tnl\nback\\slash", "nfs4", "srv:/ex port"},
        // Bytes that are not valid text come through as they are; a backslash that starts no
        // escape stays.
        {"33 1 0:51 / /mnt/caf\xe9\\ rw - fuse.sshfs me@host: rw", true, "/mnt/caf\xe9\\",
         "fuse.sshfs", "me@host:"},
        {"34 1 0:52 / /mnt/x\\08 rw - tmpfs tmpfs rw", true, "/mnt/x\\08", "tmpfs", "tmpfs"},
        {"35 1 0:53 / /mnt/no-dash rw ext4 /dev/sdc1 rw", false, "", "", ""},
        {"36 1 0:54 / /mnt/short rw - ext4", false, "", "", ""},
        {"- - - - - -", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<MountEntry> entries = ParseMountTable(c.line);
        ASSERT_EQ(entries.size(), c.read ? 1u : 0u);
        if (!c.read)
            continue;
        EXPECT_EQ(entries[0].mountPoint, QByteArray(c.mountPoint));
        EXPECT_EQ(entries[0].type, QByteArray(c.type));
        EXPECT_EQ(entries[0].source, QByteArray(c.source));
    }
    // Lines in order, a last one without its line end too.
    const std::vector<MountEntry> two = ParseMountTable(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\nbad\n2 1 0:3 / /proc rw - proc proc rw");
    // Of three lines the malformed middle one is skipped, and the last is read without a line end.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].mountPoint, QByteArray("/"));
    EXPECT_EQ(two[1].mountPoint, QByteArray("/proc"));
}

// The mounted volumes are found in the mount table's text alone: a hung share among them, a
// sleeping disk or a mount point nobody may look into delays nothing.
TEST_F(DirFormTest, VolumesComeFromTheMountTableTextAloneWhileTheyHang)
{
    auto calls = std::make_shared<test::GatedFolderCalls>();
    // The table mixes user volumes with kernel views, system folders, a loop mount and a malformed
    // line; only its text may be used to pick the volumes.
    calls->SetMountTable("22 1 0:21 / /proc rw shared:5 - proc proc rw\n"
                         "1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                         "31 1 8:17 / /media/ann/MY\\040STICK rw master:12 - vfat /dev/sdb1 rw\n"
                         "30 1 8:3 / /home rw shared:9 - ext4 /dev/sda3 rw\n"
                         "32 1 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
                         "33 1 0:51 / /mnt/hung rw - fuse.hangfs hangfs rw,user_id=0\n"
                         "34 1 0:52 / /mnt/proc rw - proc proc rw\n"
                         "35 1 0:53 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                         "36 1 7:1 / /snap/core/1 ro - squashfs /dev/loop1 ro\n"
                         "37 1 8:2 / /boot/efi rw - vfat /dev/sda2 rw\n"
                         "38 1 8:4 / /data/tab\\011x rw - xfs /dev/sda4 rw\n"
                         "not a line of the table\n"
                         "39 1 0:54 / /media/cg rw - cgroup2 cgroup2 rw\n"
                         "40 1 0:55 / /media/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                         "41 1 0:56 / /mnt/ram rw - tmpfs tmpfs rw\n"
                         "42 1 0:57 / /sys rw - sysfs sysfs rw\n");
    // Holds every call on these places, so that reading any mount point itself would block.
    for (const char* place : {"/media", "/mnt", "/home", "/data", "/proc", "/sys", "/run"})
        calls->Hold(place);

    // Run on its own thread with a 10 s limit: a call on a held place would block it past that.
    auto tops = std::async(std::launch::async, [calls] { return DesktopTopFolders(*calls); });
    const bool answered = tops.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released before asserting, so the worker can finish: the future's destructor waits for it.
    calls->Release();
    ASSERT_TRUE(answered) << "the volumes were asked for more than the mount table";
    QStringList volumes;
    for (const TopFolder& t : tops.get()) {
        if (t.kind != TopFolder::Kind::Volume)
            continue;
        // A volume's name is its decoded path.
        EXPECT_EQ(QFile::decodeName(t.path), t.name);
        volumes << t.name;
    }
    // Left out: the proc, sysfs, cgroup2, squashfs and gvfs mounts, the root, /boot/efi and
    // /run/user/1000. Kept, sorted by name: the rest, including the tmpfs mounted at /mnt/ram.
    EXPECT_EQ(volumes,
              (QStringList{QStringLiteral("/data/tab\tx"), QStringLiteral("/home"),
                           QStringLiteral("/media/ann/MY STICK"), QStringLiteral("/mnt/hung"),
                           QStringLiteral("/mnt/ram"), QStringLiteral("/mnt/share")}));
    EXPECT_FALSE(calls->GaveUp());
}

TEST(PseudoFileSystemTest, TheKernelsOwnViewsAreLeftOut)
{
    for (const char* type : {"proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "autofs",
                             "debugfs", "tracefs", "securityfs", "mqueue", "bpf", "fusectl",
                             "squashfs", "binfmt_misc", "rpc_pipefs", "fuse.gvfsd-fuse"})
        EXPECT_TRUE(IsPseudoFileSystem(QByteArray(type))) << type;
    // tmpfs is not a kernel view here; whether such a mount is kept is decided by its place (see
    // below).
    for (const char* type : {"ext4", "vfat", "exfat", "ntfs3", "btrfs", "xfs", "nfs", "nfs4",
                             "cifs", "smb3", "fuse.sshfs", "fuseblk", "tmpfs", "iso9660"})
        EXPECT_FALSE(IsPseudoFileSystem(QByteArray(type))) << type;
}

TEST(UserVolumeTest, KeepsDisksAUserWouldPickAndLeavesOutTheSystemsOwn)
{
    struct Case {
        const char* root;
        const char* device;
        bool user;
    };
    // Places under /media, /run/media, /mnt and other top folders such as /home or /data count,
    // whatever the device; the root, /boot, system folders, loop devices, /proc, /sys, /run/user
    // and /dev do not. /mediate is not under /media, so only whole folder names match.
    const Case cases[] = {
        {"/media/ann/STICK", "/dev/sdb1", true},
        {"/run/media/ann/CARD", "/dev/mmcblk0p1", true},
        {"/mnt/share", "//server/share", true},
        {"/media", "tmpfs", true},
        {"/home", "/dev/nvme0n1p3", true},
        {"/data", "/dev/sda2", true},
        {"/", "/dev/sda1", false},
        {"/boot", "/dev/sda1", false},
        {"/boot/efi", "/dev/sda1", false},
        {"/var/lib/docker", "/dev/sda1", false},
        {"/etc/hosts", "/dev/sda1", false},
        {"/snap/core/1", "/dev/loop3", false},
        {"/opt/app", "/dev/loop4", false},
        {"/proc", "proc", false},
        {"/sys/fs/cgroup", "cgroup2", false},
        {"/run/user/1000", "tmpfs", false},
        {"/dev/shm", "tmpfs", false},
        {"/mediate", "tmpfs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(IsUserVolume(QString::fromUtf8(c.root), QByteArray(c.device)), c.user);
    }
}

} // namespace
