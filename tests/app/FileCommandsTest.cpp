#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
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
#include "platform/DisplayText.h"
#include "platform/FileOperation.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/Folders.h"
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
    const EntryList before = w->Entries();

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
    const EntryList before = w->Entries();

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

// A playlist that a media player wrote: its files as file: URLs, beside a stream and a file: URL
// of another host, in a folder of its own, so that completing a line would put that folder in
// front of it.
class UrlPlaylistTest : public FileCommandsOnDiskTest {
protected:
    void SetUp() override
    {
        FileCommandsOnDiskTest::SetUp();
        music = folder + "music/";
        ASSERT_EQ(::mkdir(music.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((folder + "lists").c_str(), 0755), 0);
        // Names that need escapes: a blank, Cyrillic in UTF-8 and in Windows-1251, "%".
        local = {music + "Dabro - \xD0\xAE\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C (Remix).mp3",
                 music + "\xDE\xED\xEE\xF1\xF2\xFC.mp3", music + "100% sure.mp3"};
        for (size_t i = 0; i < local.size(); ++i)
            ASSERT_TRUE(test::WriteFileBytes(local[i], std::string(5 + 2 * i, 'x')));
        lines = {Escaped(local[0], "file://"), Escaped(local[1], "file://localhost"),
                 Escaped(local[2], "file://"), "http://radio.example.org:8000/stream",
                 "file://otherhost/x.mp3"};
        playlist = "#EXTM3U\r\n"
                   "#EXTINF:267,Dabro - \xD0\xAE\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C\r\n" +
                   lines[0] + "\r\n#EXTINF:100,\xDE\xED\xEE\xF1\xF2\xFC\r\n" + lines[1] + "\r\n" +
                   lines[2] + "\r\n#EXTINF:-1,Radio\r\n" + lines[3] + "\r\n" + lines[4] + "\r\n";
        list = folder + "lists/list.m3u";
        ASSERT_TRUE(test::WriteFileBytes(list, playlist));
    }

    void TearDown() override
    {
        // The temporary folder removes by decoded names, which a Windows-1251 name is not.
        const std::string into = QFile::encodeName(target).toStdString() + "/";
        for (const std::string& file : local) {
            ::unlink(file.c_str());
            ::unlink((into + file.substr(music.size())).c_str());
        }
        FileCommandsOnDiskTest::TearDown();
    }

    // `prefix` and `path` with every byte but letters, digits, "/", "-", "." and "_" escaped,
    // upper and lower case escapes taking turns.
    static std::string Escaped(const std::string& path, const std::string& prefix)
    {
        std::string url = prefix;
        bool upper = true;
        for (const char c : path) {
            const auto b = static_cast<unsigned char>(c);
            if (std::isalnum(b) != 0 && b < 0x80) {
                url += c;
            } else if (c == '/' || c == '-' || c == '.' || c == '_') {
                url += c;
            } else {
                const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
                upper = !upper;
                url += '%';
                url += digits[b >> 4];
                url += digits[b & 15];
            }
        }
        return url;
    }

    std::vector<int> MarkedRows() const
    {
        std::vector<int> rows;
        for (size_t i = 0; i < w->Entries().size(); ++i)
            if (w->Entries()[i].IsMarked())
                rows.push_back(static_cast<int>(i));
        return rows;
    }

    std::string music;
    std::vector<std::string> local; // the files behind the file: URLs
    std::vector<std::string> lines; // the path lines of the playlist
    std::string playlist;
    std::string list;
};

TEST_F(UrlPlaylistTest, FileUrlsActOnTheirFilesAndEveryLineIsSavedAsRead)
{
    test::OpenAndWait(w, QFile::decodeName(QByteArray::fromStdString(list)));
    const EntryList& rows = w->Entries();
    ASSERT_EQ(rows.size(), 5u);
    PlaylistModel* m = w->Model();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(rows[i].Path, lines[i]); // nothing in front of it
        const QString shown =
            m->data(m->index(static_cast<int>(i), PlaylistModel::PathColumn)).toString();
        if (i < local.size()) {
            // The local file: its path shown, its size known.
            EXPECT_EQ(shown, DisplayText(local[i]));
            EXPECT_EQ(rows[i].Size, static_cast<int64_t>(5 + 2 * i));
        } else {
            // An address: shown as written, no size.
            EXPECT_EQ(shown, QString::fromStdString(lines[i]));
            EXPECT_EQ(rows[i].Size, -1);
        }
    }
    EXPECT_EQ(m->data(m->index(1, PlaylistModel::PathColumn)).toString(),
              QString::fromStdString(music) + QStringLiteral("Юность.mp3"));

    // The path column is as wide as the widest path shown, not as the URL behind it.
    const QFontMetrics fm(lv->font());
    const int widest = fm.horizontalAdvance(DisplayText(local[0])) + 4;
    EXPECT_EQ(lv->header()->sectionSize(PlaylistModel::PathColumn), widest);
    EXPECT_GT(fm.horizontalAdvance(QString::fromStdString(lines[0])) + 4, widest);

    // Only the addresses count as missing.
    w->list_specins_notexist->trigger();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{3, 4}));
    // The path search looks in the path shown: letters that the URL holds as escapes.
    w->list_specins_none->trigger();
    test::OnNextModal([](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->insert(QStringLiteral("Юность"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    w->list_specins_path->trigger();
    EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 1}));

    // Copying the file: URLs' rows copies their files; the stream is asked about as a missing
    // file, under its address.
    w->list_specins_all->trigger();
    w->Model()->SetMark(4, MarkState::Unmarked);
    QString failure;
    RunWithChooser(w->mp3_copy2dir, target, {}, [&] { SkipTheFailure(&failure); });
    EXPECT_TRUE(failure.contains(QStringLiteral("http://radio.example.org:8000/stream")))
        << failure.toStdString();
    const std::string into = QFile::encodeName(target).toStdString();
    const std::map<std::string, std::string> copied = test::FolderListing(into);
    ASSERT_EQ(copied.size(), 3u);
    for (size_t i = 0; i < local.size(); ++i) {
        const std::string name = local[i].substr(music.size());
        ASSERT_TRUE(copied.contains(name)) << name;
        EXPECT_EQ(copied.at(name), std::string(5 + 2 * i, 'x'));
        EXPECT_EQ(test::ReadFileBytes(local[i]), std::string(5 + 2 * i, 'x'));
    }

    // Saving gives the playlist back byte for byte.
    w->file_save->trigger();
    EXPECT_EQ(test::ReadFileBytes(list), playlist);

    // "Удалить несуществующие файлы" keeps every row whose file is there.
    w->list_delnotexist->trigger();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].Path, lines[2]);
}

TEST_F(UrlPlaylistTest, PlayOpensTheLocalFileOrTheAddressAndNothingForAnotherHost)
{
    test::UrlCatcher catcher({QStringLiteral("file"), QStringLiteral("http")});
    test::OpenAndWait(w, QFile::decodeName(QByteArray::fromStdString(list)));
    ASSERT_EQ(w->Entries().size(), 5u);

    Select({0});
    w->mp3_play->trigger();
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.back(),
              QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(local[0]))));

    Select({3});
    w->mp3_play->trigger();
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened.back(), QUrl(QStringLiteral("http://radio.example.org:8000/stream")));

    // A file: URL of another host names no file here: nothing is guessed, nothing opened.
    Select({4});
    test::SeenBox box;
    test::CloseNextBox(&box);
    w->mp3_play->trigger();
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, QStringLiteral("Файл не найден:\nfile://otherhost/x.mp3"));
    EXPECT_EQ(catcher.opened.size(), 2);
}

} // namespace
