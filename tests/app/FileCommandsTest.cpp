#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/PlaylistEntry.h"
#include "dialogs/Oribel2.h"
#include "platform/FileOperation.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UrlCatcher.h"

using namespace oribel;

namespace {

// Records what the file commands hand over, instead of touching any file.
class RecordingOperations : public FileOperations {
public:
    struct Call {
        QWidget* owner;
        FileOperationKind kind;
        std::vector<std::string> sources;
        std::string target;
    };
    mutable std::vector<Call> calls;

    bool Run(QWidget* owner, FileOperationKind kind, const std::vector<std::string>& sources,
             const std::string& target) const override
    {
        calls.push_back({owner, kind, sources, target});
        return true;
    }
};

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = QFile::encodeName(dir.path()).toStdString() + "/";
        forms = CreateForms();
        w = forms.MainForm.get();
        lv = w->lvM3U;
        test::ShowActive(w);
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        forms.MainForm.reset();
    }

    // Rows whose paths are FOLDER/<name>.
    void Load(std::initializer_list<const char*> names)
    {
        std::vector<PlaylistEntry> rows;
        for (const char* name : names) {
            PlaylistEntry e;
            e.Title = name;
            e.Path = folder + name;
            e.Seconds = 10;
            e.Size = 100;
            rows.push_back(std::move(e));
        }
        w->Model()->Append(std::move(rows));
        for (int c = 0; c < 3; ++c)
            lv->header()->resizeSection(c, 100);
    }

    void Select(std::initializer_list<int> rows) { test::SelectRows(lv, rows); }

    // Runs `command`, answering the folder chooser: with "Выбрать" on `folder` (empty: the
    // chooser's own selection), or else with `cancel`, which ends it another way. `then` runs
    // once the chooser has been answered, to arm a handler for what comes after it.
    void RunWithChooser(QAction* command, const QString& folder,
                        std::function<void(TDirForm*)> cancel = {}, std::function<void()> then = {})
    {
        bool chooserShown = false;
        test::OnNextModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<TDirForm*>(modal);
            ASSERT_NE(chooser, nullptr);
            chooserShown = true;
            if (then)
                then();
            if (cancel) {
                cancel(chooser);
                return;
            }
            if (!folder.isEmpty()) {
                ASSERT_TRUE(chooser->SelectFolder(folder));
            }
            chooser->bOk->click();
        });
        command->trigger();
        EXPECT_TRUE(chooserShown);
        QApplication::setActiveWindow(w);
    }

    QList<QAction*> FileCommands() const { return {w->mp3_copy2dir, w->mp3_move2dir, w->mp3_del}; }

    QUrl UrlOf(int row) const
    {
        return QUrl::fromLocalFile(QFile::decodeName(
            QByteArray::fromStdString(w->Entries()[static_cast<size_t>(row)].Path)));
    }

    QTemporaryDir dir;
    std::string folder;
    Forms forms;
    TMainForm* w = nullptr;
    PlaylistView* lv = nullptr;
};

TEST_F(FileCommandsTest, PlayOpensOnlyTheTopmostSelectedRowAndChangesNothing)
{
    test::UrlCatcher catcher({QStringLiteral("file")});
    Load({"a.mp3", "b c.mp3", "-d.mp3", "е ё.mp3", "f.mp3"});
    w->Model()->SetMark(0, MarkState::Marked);
    w->ReCalcTime();
    const QString status = w->StatusText();
    Select({3, 1, 4});

    QTest::keyClick(w->windowHandle(), Qt::Key_F2); // the item's key
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front(), UrlOf(1));

    // Marks play no part: row 0 is marked, row 2 is the one opened.
    Select({2, 3});
    w->mp3_play->trigger();
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened.back(), UrlOf(2));
    EXPECT_TRUE(catcher.opened.back().isLocalFile());
    EXPECT_EQ(catcher.opened.back().toLocalFile(), dir.filePath(QStringLiteral("-d.mp3")));

    EXPECT_TRUE(w->Entries()[0].IsMarked());
    EXPECT_EQ(lv->SelectedRowRanges(), (std::vector<RowRange>{{2, 3}}));
    EXPECT_EQ(w->StatusText(), status);

    // Nothing selected: nothing opened.
    lv->selectionModel()->clearSelection();
    w->mp3_play->trigger();
    EXPECT_EQ(catcher.opened.size(), 2);
}

TEST_F(FileCommandsTest, CancellingTheChooserCancelsEachCommand)
{
    RecordingOperations operations;
    w->SetFileOperations(operations);
    Load({"a.mp3", "b.mp3"});
    w->list_specins_all->trigger();
    const std::function<void(TDirForm*)> cancels[] = {
        [](TDirForm* chooser) { chooser->bCancel->click(); },
        [](TDirForm* chooser) { chooser->close(); }, // the close box
    };
    for (QAction* command : FileCommands()) {
        for (const auto& cancel : cancels) {
            SCOPED_TRACE(command->objectName().toStdString());
            RunWithChooser(command, {}, cancel);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
    EXPECT_TRUE(operations.calls.empty());
}

TEST_F(FileCommandsTest, WithNothingMarkedTheChooserShowsAndNothingFollows)
{
    RecordingOperations operations;
    w->SetFileOperations(operations);
    Load({"a.mp3", "b.mp3"});
    Select({0, 1}); // selected, not marked
    for (QAction* command : FileCommands()) {
        SCOPED_TRACE(command->objectName().toStdString());
        RunWithChooser(command, dir.path());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(operations.calls.empty());
}

TEST_F(FileCommandsTest, TheMarkedPathsGoFromTheLastRowToTheFirstWithTheChosenFolder)
{
    RecordingOperations operations;
    w->SetFileOperations(operations);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("target")));
    const QString target = dir.filePath(QStringLiteral("target"));
    Load({"0.mp3", "1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3", "2.mp3"});
    for (int row : {2, 5, 6})
        w->Model()->SetMark(row, MarkState::Marked);
    w->ReCalcTime();
    const QString status = w->StatusText();
    const std::vector<PlaylistEntry> before = w->Entries();

    const struct {
        QAction* command;
        FileOperationKind kind;
    } cases[] = {
        {w->mp3_copy2dir, FileOperationKind::Copy},
        {w->mp3_move2dir, FileOperationKind::Move},
        {w->mp3_del, FileOperationKind::Delete}, // the folder is handed over all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command->objectName().toStdString());
        RunWithChooser(c.command, target);
        ASSERT_FALSE(operations.calls.empty());
        const RecordingOperations::Call& call = operations.calls.back();
        EXPECT_EQ(call.owner, w);
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.sources,
                  (std::vector<std::string>{folder + "2.mp3", folder + "5.mp3", folder + "2.mp3"}));
        EXPECT_EQ(call.target, QFile::encodeName(target).toStdString());
        // Rows, marks and the summary stay as they were.
        EXPECT_EQ(w->Entries(), before);
        EXPECT_EQ(w->StatusText(), status);
    }
    EXPECT_EQ(operations.calls.size(), 3u);
}

// The real operations on real folders, through the window.
class FileCommandsOnDiskTest : public FileCommandsTest {
protected:
    void SetUp() override
    {
        FileCommandsTest::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("target")));
        target = dir.filePath(QStringLiteral("target"));
    }
    QString InFolder(const QString& name) const { return dir.filePath(name); }
    QString InTarget(const QString& name) const { return target + QLatin1Char('/') + name; }

    QString target;
};

TEST_F(FileCommandsOnDiskTest, CopyPutsTheMarkedFilesBesideWhatTheFolderHolds)
{
    ASSERT_TRUE(test::WriteBytes(InFolder(QStringLiteral("a.mp3")), "new a"));
    ASSERT_TRUE(test::WriteBytes(InFolder(QStringLiteral("b.mp3")), "b"));
    ASSERT_TRUE(test::WriteBytes(InFolder(QStringLiteral("c.mp3")), "c"));
    ASSERT_TRUE(test::WriteBytes(InTarget(QStringLiteral("a.mp3")), "old a"));
    Load({"a.mp3", "b.mp3", "c.mp3"});
    w->Model()->SetMark(0, MarkState::Marked);
    w->Model()->SetMark(2, MarkState::Marked);
    const std::vector<PlaylistEntry> before = w->Entries();

    RunWithChooser(w->mp3_copy2dir, target);

    EXPECT_EQ(test::ReadBytes(InTarget(QStringLiteral("a.mp3"))), "old a");
    EXPECT_EQ(test::ReadBytes(InTarget(QStringLiteral("a (2).mp3"))), "new a");
    EXPECT_EQ(test::ReadBytes(InTarget(QStringLiteral("c.mp3"))), "c");
    EXPECT_FALSE(QFileInfo::exists(InTarget(QStringLiteral("b.mp3"))));
    EXPECT_EQ(test::ReadBytes(InFolder(QStringLiteral("a.mp3"))), "new a");
    EXPECT_EQ(w->Entries(), before);
}

TEST_F(FileCommandsOnDiskTest, MovedFilesKeepTheirRowsUntilMissingFilesAreRemoved)
{
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        ASSERT_TRUE(test::WriteBytes(InFolder(QString::fromUtf8(name)), name));
    Load({"a.mp3", "b.mp3", "c.mp3"});
    w->Model()->SetMark(0, MarkState::Marked);
    w->Model()->SetMark(1, MarkState::Marked);
    w->ReCalcTime();
    const QString status = w->StatusText();

    RunWithChooser(w->mp3_move2dir, target);

    EXPECT_EQ(test::ReadBytes(InTarget(QStringLiteral("a.mp3"))), "a.mp3");
    EXPECT_EQ(test::ReadBytes(InTarget(QStringLiteral("b.mp3"))), "b.mp3");
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("a.mp3"))));
    ASSERT_EQ(w->Entries().size(), 3u); // the rows still name the old places
    EXPECT_EQ(w->StatusText(), status);

    w->list_delnotexist->trigger();
    ASSERT_EQ(w->Entries().size(), 1u);
    EXPECT_EQ(w->Entries()[0].Title, "c.mp3");
    EXPECT_TRUE(w->StatusText().isEmpty());
}

TEST_F(FileCommandsOnDiskTest, DeleteAsksForAFolderThenForConfirmation)
{
    for (const char* name : {"a.mp3", "b.mp3"})
        ASSERT_TRUE(test::WriteBytes(InFolder(QString::fromUtf8(name)), name));
    ASSERT_TRUE(test::WriteBytes(InTarget(QStringLiteral("a.mp3")), "in the folder chosen"));
    Load({"a.mp3", "b.mp3"});
    w->list_specins_all->trigger();

    for (const char* answer : {"bNo", "bYes"}) {
        SCOPED_TRACE(answer);
        QString question;
        RunWithChooser(w->mp3_del, target, {}, [&] {
            // The confirmation follows the chooser.
            test::OnNextModal(
                [&](QWidget* modal) {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    ASSERT_NE(box, nullptr);
                    question = box->text();
                    box->findChild<QPushButton*>(QString::fromUtf8(answer))->click();
                },
                10000, QApplication::activeModalWidget());
        });
        EXPECT_EQ(question, QStringLiteral("Удалить безвозвратно файлы (2)?"));
        const bool kept = std::string_view(answer) == "bNo";
        EXPECT_EQ(QFileInfo::exists(InFolder(QStringLiteral("a.mp3"))), kept);
        EXPECT_EQ(QFileInfo::exists(InFolder(QStringLiteral("b.mp3"))), kept);
    }
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("a.mp3"))));
    EXPECT_FALSE(QFileInfo::exists(InFolder(QStringLiteral("b.mp3"))));
    // The folder chosen plays no part in what is deleted.
    EXPECT_EQ(test::ReadBytes(InTarget(QStringLiteral("a.mp3"))), "in the folder chosen");
    EXPECT_EQ(w->Entries().size(), 2u);
}

// Answers what a file command shows after the chooser: confirms a delete, lets the progress
// window be, and skips the first failure, keeping its text in `failure`.
void SkipTheFailure(QString* failure, const QWidget* skip = nullptr)
{
    test::OnNextModal(
        [failure](QWidget* modal) {
            const QString name = modal->objectName();
            if (name == QStringLiteral("FileFailureBox")) {
                *failure = static_cast<QMessageBox*>(modal)->text();
                modal->findChild<QPushButton*>(QStringLiteral("bSkip"))->click();
                return;
            }
            if (name == QStringLiteral("ConfirmDeleteBox"))
                modal->findChild<QPushButton*>(QStringLiteral("bYes"))->click();
            SkipTheFailure(failure, modal);
        },
        10000, skip);
}

TEST_F(FileCommandsOnDiskTest, ARowWhosePathHoldsANulByteNeverActsOnTheFileBeforeTheNul)
{
    ASSERT_TRUE(test::WriteBytes(InFolder(QStringLiteral("a.mp3")), "the song"));
    const std::string plain = folder + "a.mp3";
    const std::string withNul = plain + std::string(1, '\0') + ".part";
    const QString list = InFolder(QStringLiteral("list.m3u"));
    ASSERT_TRUE(test::WriteBytes(list, "#EXTM3U\r\n" + plain + "\r\n" + withNul + "\r\n"));

    test::OpenAndWait(w, list);
    ASSERT_EQ(w->Entries().size(), 2u);
    EXPECT_EQ(w->Entries()[0].Size, 8);
    EXPECT_EQ(w->Entries()[1].Path, withNul);
    EXPECT_EQ(w->Entries()[1].Size, -1); // no size: it names no file

    // It counts as missing, and only it.
    w->list_specins_notexist->trigger();
    EXPECT_FALSE(w->Entries()[0].IsMarked());
    EXPECT_TRUE(w->Entries()[1].IsMarked());

    // Delete and move ask about it as about a missing file; the unmarked row's file stays.
    for (QAction* command : {w->mp3_del, w->mp3_move2dir, w->mp3_copy2dir}) {
        SCOPED_TRACE(command->objectName().toStdString());
        QString failure;
        RunWithChooser(command, target, {}, [&] { SkipTheFailure(&failure); });
        EXPECT_TRUE(failure.endsWith(QStringLiteral("Нет такого файла или папки.")))
            << failure.toStdString();
        EXPECT_EQ(test::ReadBytes(InFolder(QStringLiteral("a.mp3"))), "the song");
        EXPECT_TRUE(QDir(target).isEmpty());
    }

    // Play opens nothing, least of all the file before the NUL.
    test::UrlCatcher catcher({QStringLiteral("file")});
    Select({1});
    test::SeenBox box;
    test::CloseNextBox(&box);
    w->mp3_play->trigger();
    EXPECT_TRUE(box.seen);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Файл не найден:"))) << box.text.toStdString();
    EXPECT_TRUE(catcher.opened.isEmpty());

    // Saving writes the path as it was read.
    w->file_save->trigger();
    EXPECT_EQ(test::ReadBytes(list), "#EXTM3U\r\n" + plain + "\r\n" + withNul + "\r\n");
}

TEST_F(FileCommandsTest, DoubleClickPlaysTheRowClicked)
{
    test::UrlCatcher catcher({QStringLiteral("file")});
    Load({"a.mp3", "b.mp3", "c.mp3"});
    const QRect row = lv->visualRect(w->Model()->index(2, 0));
    QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       lv->viewport()->mapTo(w, row.center()));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front(), UrlOf(2));
    EXPECT_FALSE(w->Entries()[2].IsMarked());
}

} // namespace
