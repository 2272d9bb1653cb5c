/*
 * Tests the main window's save commands: "Сохранить" writes the list back to PlaylistFileName,
 * "Сохранить как..." goes through a file dialog, and both report failures in message boxes. Each
 * test builds the forms with a GatedProbe and drives the commands through Save and SaveAs. These
 * arm modal handlers before triggering the action, cancel them afterwards and record any shown box
 * in a SeenBox. The checks cover the exact bytes written, permissions and symlinks kept, error
 * text and icon, and which name is remembered. They also check that a list not wholly read from
 * its file is never written back over that file without asking for a name.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "core/PlaylistEntry.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/Entries.h"
#include "tests/support/FaultyWriter.h"
#include "tests/support/GatedProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;
using oribel::test::SeenBox;

namespace {

using test::MakeEntry;

// kOld is the content tests expect to find unchanged when a save fails or is refused.
const std::string kOld = "#EXTM3U\r\n#EXTINF:1,Old\r\n/old.mp3\r\n";

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        forms = CreateForms(probe);
        w = forms.MainForm.get();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        probe.Open();
        forms.MainForm.reset();
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // box, when given, records a box shown while the file is read.
    void Open(const QString& path, SeenBox* box = nullptr) { test::OpenAndWait(w, path, box); }

    // Runs "Сохранить" and records the box it showed, if any.
    SeenBox Save()
    {
        SeenBox box;
        // The handler is armed before the trigger because the modal box shows inside the triggered
        // command.
        test::CloseNextBox(&box, 2000);
        w->file_save->trigger();
        // A box is shown within the command; once it has returned, none must be left open, and
        // no handler waiting for one.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        test::CancelModalHandlers();
        return box;
    }

    // Runs "Сохранить как...", typing `name` into the save dialog. When the file exists, the
    // dialog asks whether to replace it: `asked` records that, `replace` answers. `afterwards`
    // records a box that the save itself shows.
    void SaveAs(const QString& name, bool replace = true, SeenBox* afterwards = nullptr,
                bool* asked = nullptr)
    {
        bool dialogSeen = false;
        // exists is taken before the dialog runs, since it decides whether the dialog's replace
        // question is expected.
        const bool exists = QFileInfo::exists(name);
        test::OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialogSeen = true;
            if (exists) {
                test::OnNextModal(
                    [&, dialog](QWidget* question) {
                        auto* box = qobject_cast<QMessageBox*>(question);
                        ASSERT_NE(box, nullptr);
                        if (asked != nullptr)
                            *asked = true;
                        // Answering No returns to the dialog, so it is rejected on the next
                        // event-loop turn to cancel the whole command. Answering Yes lets the save
                        // run, and its own box goes to afterwards.
                        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                        if (!replace)
                            QTimer::singleShot(0, dialog, &QDialog::reject);
                        else if (afterwards != nullptr)
                            test::CloseNextBox(afterwards);
                    },
                    10000, dialog);
            } else if (afterwards != nullptr) {
                // With a new name there is no replace question, so the save's own box is the next
                // modal.
                test::CloseNextBox(afterwards);
            }
            test::ChooseInFileDialog(dialog, name);
        });
        w->file_saveas->trigger();
        EXPECT_TRUE(dialogSeen);
        // The short wait lets boxes armed inside the handlers appear and close before the check
        // that no modal is left.
        QTest::qWait(50);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    QTemporaryDir dir;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
};

TEST_F(SaveTest, SaveWritesEveryRowAndNothingElse)
{
    const QString list = Path("list.m3u");
    ASSERT_TRUE(test::WriteBytes(list,
                                 "#EXTM3U\n#EXTINF:0x10,Hex, with comma\nsong.mp3\n"
                                 "#EXTINF:7,\n/abs/b.mp3\n#comment\n#EXTINF:-1,Stream\n/s\n"));
    Open(list);
    ASSERT_EQ(w->Entries().size(), 4u);
    // The reopen at the end checks that no row comes back marked after this action and the save.
    w->list_specins_all->trigger();
    w->SetStatusText(QStringLiteral("status before"));

    const SeenBox box = Save();
    EXPECT_FALSE(box.seen) << box.text.toStdString();
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
    // As the expected bytes show, 0x10 is written back as 16, relative paths gain the list's
    // folder, the #comment line is kept as a row path, and the untitled entry of length 7 gets no
    // EXTINF line.
    EXPECT_EQ(test::ReadBytes(list), "#EXTM3U\r\n#EXTINF:16,Hex, with comma\r\n" + folder +
                                         "song.mp3\r\n/abs/b.mp3\r\n" + folder +
                                         "#comment\r\n#EXTINF:-1,Stream\r\n/s\r\n");
    EXPECT_EQ(w->PlaylistFileName, list);
    // A successful save leaves the status text untouched.
    EXPECT_EQ(w->StatusText(), QStringLiteral("status before"));

    // Marks are not saved.
    Open(list);
    ASSERT_EQ(w->Entries().size(), 4u);
    for (const PlaylistEntry& e : w->Entries())
        EXPECT_FALSE(e.IsMarked());
}

TEST_F(SaveTest, SaveWithoutANameShowsTheMessageAlone)
{
    w->Model()->Append({MakeEntry("T", 1, "/a.mp3")});
    const SeenBox box = Save();
    EXPECT_TRUE(box.seen);
    // With no file name the message ends right after its fixed text, and nothing is created in the
    // folder.
    EXPECT_EQ(box.text, QStringLiteral("Ошибка при сохранении файла "));
    EXPECT_EQ(box.title, QStringLiteral("Oribel"));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SaveTest, ANameThatCannotBeCreatedIsNamedInTheMessageAndChangesNothing)
{
    // A directory named like a playlist and a read-only file both exist but cannot be written, and
    // missing/list.m3u has no parent folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder.m3u")));
    const QString locked = Path("locked.m3u");
    ASSERT_TRUE(test::WriteBytes(locked, kOld));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup));
    w->Model()->Append({MakeEntry("T", 1, "/a.mp3")});
    for (const QString& name : {Path("missing/list.m3u"), Path("folder.m3u"), locked}) {
        SCOPED_TRACE(name.toStdString());
        w->SetPlaylistFileName(QFile::encodeName(name));
        const SeenBox box = Save();
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, QStringLiteral("Ошибка при сохранении файла ") + name);
        // Failing to create the file shows a box with no icon, unlike a failed write, which shows
        // Critical.
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(w->PlaylistFileName, name);
    }
    EXPECT_EQ(test::ReadBytes(locked), kOld);
    // The save does not create the missing parent folder.
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));
}

TEST_F(SaveTest, AWriteFailureShowsTheErrorBoxAndKeepsTheOldFile)
{
    const QString list = Path("list.m3u");
    ASSERT_TRUE(test::WriteBytes(list, kOld));
    test::FaultyWriter full;
    // The writer fails partway, so the save must leave kOld in place and no other file in the
    // folder, hidden ones included.
    full.writeFailsAfter = 10;
    w->SetFileWriter(full);
    w->SetPlaylistFileName(QFile::encodeName(list));
    w->Model()->Append({MakeEntry("New title", 1, "/new.mp3")});

    const SeenBox box = Save();
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, QStringLiteral("I/O error 28."));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(test::ReadBytes(list), kOld);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("list.m3u")});
}

TEST_F(SaveTest, SaveKeepsTheFilePermissionsAndWritesThroughALink)
{
    const QString list = Path("list.m3u");
    ASSERT_TRUE(test::WriteBytes(list, kOld));
    // Mode 0604 must survive a save through link.m3u, and the link must stay a link rather than
    // become a file.
    ASSERT_EQ(::chmod(QFile::encodeName(list).constData(), 0604), 0);
    ASSERT_TRUE(QFile::link(list, Path("link.m3u")));
    w->Model()->Append({MakeEntry("T", 2, "/t.mp3")});
    w->SetPlaylistFileName(QFile::encodeName(Path("link.m3u")));
    EXPECT_FALSE(Save().seen);
    EXPECT_EQ(test::ReadBytes(list), "#EXTM3U\r\n#EXTINF:2,T\r\n/t.mp3\r\n");
    EXPECT_TRUE(QFileInfo(Path("link.m3u")).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(list).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(SaveTest, SaveAsWritesToTheNameAsTypedAndRemembersIt)
{
    // An entry with an empty title and length -1 is written as a bare path with no EXTINF line.
    w->Model()->Append({MakeEntry("", -1, "/a.mp3")});
    const QString name = Path("no extension");
    SaveAs(name);
    EXPECT_EQ(w->PlaylistFileName, name);
    EXPECT_EQ(test::ReadBytes(name), "#EXTM3U\r\n/a.mp3\r\n");
    // No extension is added and no other file appears.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("no extension")});

    // The dialog offers that name the next time; cancelling it changes nothing.
    QString offered;
    test::OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        offered = dialog->selectedFiles().value(0);
        // The dialog must accept any name and add no default suffix, matching a name saved exactly
        // as typed.
        EXPECT_TRUE(dialog->nameFilters().join(QString()).contains(QLatin1Char('*')) ||
                    dialog->nameFilters().isEmpty());
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        dialog->reject();
    });
    w->file_saveas->trigger();
    EXPECT_EQ(offered, name);
    EXPECT_EQ(w->PlaylistFileName, name);
}

TEST_F(SaveTest, SaveAsAsksBeforeReplacingAFile)
{
    const QString other = Path("other.m3u");
    ASSERT_TRUE(test::WriteBytes(other, kOld));
    w->Model()->Append({MakeEntry("T", 3, "/t.mp3")});

    bool asked = false;
    // Refusing to replace cancels the whole command: the file keeps kOld and no name is
    // remembered.
    SaveAs(other, /*replace=*/false, nullptr, &asked);
    EXPECT_TRUE(asked);
    EXPECT_EQ(test::ReadBytes(other), kOld);
    EXPECT_TRUE(w->PlaylistFileName.isEmpty());

    asked = false;
    SaveAs(other, /*replace=*/true, nullptr, &asked);
    EXPECT_TRUE(asked);
    EXPECT_EQ(test::ReadBytes(other), "#EXTM3U\r\n#EXTINF:3,T\r\n/t.mp3\r\n");
    EXPECT_EQ(w->PlaylistFileName, other);
}

TEST_F(SaveTest, SaveAsKeepsTheNewNameWhenItsSaveFails)
{
    const QString locked = Path("locked.m3u");
    ASSERT_TRUE(test::WriteBytes(locked, kOld));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner));
    w->Model()->Append({MakeEntry("T", 3, "/t.mp3")});

    SeenBox failure;
    // The chosen name is remembered even though writing to it failed.
    SaveAs(locked, true, &failure);
    EXPECT_TRUE(failure.seen);
    EXPECT_EQ(failure.text, QStringLiteral("Ошибка при сохранении файла ") + locked);
    EXPECT_EQ(w->PlaylistFileName, locked);
    EXPECT_EQ(test::ReadBytes(locked), kOld);

    // A later "Сохранить" tries that name again, and succeeds once it can.
    EXPECT_EQ(Save().text, QStringLiteral("Ошибка при сохранении файла ") + locked);
    // Adding owner write permission lets the next save through.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(Save().seen);
    EXPECT_EQ(test::ReadBytes(locked), "#EXTM3U\r\n#EXTINF:3,T\r\n/t.mp3\r\n");
}

// After a read that did not take the whole file into the list, "Сохранить" must not write the
// partial list over that file: it asks for a name, as "Сохранить как..." does.
TEST_F(SaveTest, AFileNotWhollyReadIsNotOverwrittenByAPlainSave)
{
    const struct {
        const char* name;
        std::string bytes;
        // box is whether reading the file shows a box, and both cases expect one.
        bool box;
    } cases[] = {
        {"rejected", "not a playlist\n/a.mp3\n", true},
        {"broken off", "#EXTM3U\n/a.mp3\n#EXTINF:zz,T\n/b.mp3\n/c.mp3\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name.
        const QString list = Path(c.name);
        ASSERT_TRUE(test::WriteBytes(list, c.bytes));
        SeenBox readBox;
        Open(list, &readBox);
        EXPECT_EQ(readBox.seen, c.box);

        bool dialogShown = false;
        test::OnNextModal([&](QWidget* modal) {
            dialogShown = qobject_cast<QFileDialog*>(modal) != nullptr;
            // Closing the dialog cancels the save, so the file must keep its bytes and the list
            // its name.
            modal->close();
        });
        w->file_save->trigger();
        EXPECT_TRUE(dialogShown);
        EXPECT_EQ(test::ReadBytes(list), c.bytes);
        EXPECT_EQ(w->PlaylistFileName, list);
    }

    // A whole read saves straight back.
    const QString whole = Path("whole.m3u");
    ASSERT_TRUE(test::WriteBytes(whole, "#EXTM3U\n/a.mp3\n"));
    Open(whole);
    EXPECT_FALSE(Save().seen);
    // The whole read is written back in CRLF lines without any dialog.
    EXPECT_EQ(test::ReadBytes(whole), "#EXTM3U\r\n/a.mp3\r\n");
}

TEST_F(SaveTest, SaveDuringAReadAsksForANameAndWritesTheRowsSoFar)
{
    // The read holds at gate.mp3, leaving one row in the list while the file has three.
    probe.Close("gate.mp3");
    const QString list = Path("long.m3u");
    const std::string bytes = "#EXTM3U\n/one.mp3\n/gate.mp3\n/three.mp3\n";
    ASSERT_TRUE(test::WriteBytes(list, bytes));
    w->OpenPlaylist(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Waiting() && w->Entries().size() == 1; }));

    const QString copy = Path("copy.m3u");
    bool viaDialog = false;
    test::OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        viaDialog = true;
        test::ChooseInFileDialog(dialog, copy);
    });
    w->file_save->trigger();
    EXPECT_TRUE(viaDialog);
    // The source file is untouched, and the copy gets only the row read so far.
    EXPECT_EQ(test::ReadBytes(list), bytes);
    EXPECT_EQ(test::ReadBytes(copy), "#EXTM3U\r\n/one.mp3\r\n");
    // The chosen file becomes PlaylistFileName, so the later plain save targets it.
    EXPECT_EQ(w->PlaylistFileName, copy);

    QSignalSpy finished(w, &TMainForm::ReadFinished);
    probe.Open();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(w->Entries().size(), 3u);
    // The new file is the list's own now: a plain save writes all of it there.
    EXPECT_FALSE(Save().seen);
    EXPECT_EQ(test::ReadBytes(copy), "#EXTM3U\r\n/one.mp3\r\n/gate.mp3\r\n/three.mp3\r\n");
    // Finishing the read and saving never touch the file the list came from.
    EXPECT_EQ(test::ReadBytes(list), bytes);
}

} // namespace
