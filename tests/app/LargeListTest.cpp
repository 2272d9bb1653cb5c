// A large playlist through the real window: the parallel read gives exactly what a plain
// sequential read gives, and commands given while rows arrive or while list work runs off the UI
// thread leave a consistent list and every file in place.
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "core/M3uReader.h"
#include "core/M3uWriter.h"
#include "core/PathCompletion.h"
#include "platform/FileSource.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/GatedProbe.h"

using namespace oribel;

namespace {

constexpr int kEntries = 30000;

class LargeListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("music/sub")));
        // Mixed records: titles in UTF-8 and Windows-1251 bytes, relative and absolute paths,
        // every third file present with a size of its own.
        const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
        const std::string bytes = Playlist(folder);
        for (int i = 0; i < kEntries; i += 3) {
            const std::string content(static_cast<size_t>(i % 17), 'x');
            ASSERT_TRUE(test::WriteBytes(
                QString::fromStdString(folder + "music/sub/" + std::to_string(i) + ".mp3"),
                content));
        }
        list = dir.filePath(QStringLiteral("large.m3u"));
        ASSERT_TRUE(test::WriteBytes(list, bytes));
        expected = SequentialRead(list);
        ASSERT_EQ(expected.size(), static_cast<size_t>(kEntries));

        forms = CreateForms(probe);
        w = forms.MainForm.get();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        probe.Open();
        probe.OpenExists();
        forms.MainForm.reset();
    }

    // The playlist's bytes, with a record whose seconds do not convert before row `badRow`.
    static std::string Playlist(const std::string& folder, int badRow = -1)
    {
        std::string bytes = "#EXTM3U\r\n";
        for (int i = 0; i < kEntries; ++i) {
            if (i == badRow)
                bytes += "#EXTINF:12x,Bad\r\n/bad.mp3\r\n";
            const std::string name = "music/sub/" + std::to_string(i) + ".mp3";
            if (i % 7 != 0) {
                const std::string title = i % 3 == 0 ? "\xcd\xee\xf7\xfc " + std::to_string(i)
                                                     : "Ночь " + std::to_string(i);
                bytes += "#EXTINF:" + std::to_string(i % 900) + "," + title + "\r\n";
            }
            bytes += (i % 2 == 0 ? name : folder + name) + "\r\n";
        }
        return bytes;
    }

    // The rows a plain loop makes of `file`: read, complete, probe, one after the other.
    static std::vector<PlaylistEntry> SequentialRead(const QString& file)
    {
        const std::string name = QFile::encodeName(file).toStdString();
        const std::string folder = PlaylistFolder(name, PathStyle::Posix);
        FileSource source(name);
        M3uReader reader(source);
        std::vector<PlaylistEntry> rows;
        if (!reader.ReadHeader())
            return rows;
        M3uRecord record;
        while (reader.Next(record)) {
            PlaylistEntry& e = rows.emplace_back();
            e.Title = record.Title;
            e.Seconds = record.Seconds;
            e.Path = CompletePath(record.Path, folder, PathStyle::Posix);
            e.Size = SystemFileProbe().FileSize(e.Path);
        }
        return rows;
    }

    // The name and size of every file under the temporary folder.
    std::map<QString, qint64> Files() const
    {
        std::map<QString, qint64> files;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files[it.filePath()] = it.fileInfo().size();
        }
        return files;
    }

    QTemporaryDir dir;
    QString list;
    std::vector<PlaylistEntry> expected;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
};

TEST_F(LargeListTest, ReadsExactlyTheRowsOfASequentialRead)
{
    test::OpenAndWait(w, list);
    ASSERT_EQ(w->Entries().size(), expected.size());
    EXPECT_TRUE(w->Entries() == expected);
    EXPECT_EQ(w->Model()->rowCount(), kEntries);
}

TEST_F(LargeListTest, ARecordThatFailsKeepsEveryRowBeforeItAcrossProbeBatches)
{
    // The bad field sits well inside a batch of records probed together.
    const int badRow = 2500;
    ASSERT_TRUE(test::WriteBytes(list, Playlist(QFile::encodeName(dir.path()).toStdString() + "/",
                                                badRow)));

    test::SeenBox box;
    test::OpenAndWait(w, list, &box);
    EXPECT_TRUE(box.seen);
    ASSERT_EQ(w->Entries().size(), static_cast<size_t>(badRow));
    EXPECT_TRUE(std::equal(w->Entries().begin(), w->Entries().end(), expected.begin()));
}

TEST_F(LargeListTest, CommandsDuringAHeldReadLeaveAConsistentListAndEveryFile)
{
    const auto filesBefore = Files();
    // Hold the read at row 20000: the rows before it arrive, the rest wait.
    const int held = 20000;
    probe.Close("/" + std::to_string(held) + ".mp3");
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    w->OpenPlaylist(list);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return probe.Waiting() && w->Entries().size() == static_cast<size_t>(held); },
        20000));

    // Mark every row, then take the marks off again and mark the missing files instead.
    w->list_specins_all->trigger();
    EXPECT_EQ(w->Model()->MarkedTotals().Count, static_cast<uint64_t>(held));
    w->list_specins_none->trigger();
    w->list_specins_notexist->trigger();
    EXPECT_FALSE(w->IsBusy());
    std::vector<PlaylistEntry> kept;
    size_t missing = 0;
    for (int i = 0; i < held; ++i) {
        const PlaylistEntry& e = w->Entries()[static_cast<size_t>(i)];
        EXPECT_EQ(e.IsMarked(), e.Size < 0) << "row " << i;
        if (e.Size < 0)
            ++missing;
        else
            kept.push_back(expected[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(w->Model()->MarkedTotals().Count, missing);

    // Take the marked rows out, then save what is left under a new name.
    w->list_del->trigger();
    ASSERT_EQ(w->Entries().size(), kept.size());
    EXPECT_TRUE(w->Entries() == kept);
    const QString copy = dir.filePath(QStringLiteral("kept.m3u"));
    test::OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        test::ChooseInFileDialog(dialog, copy);
    });
    w->file_save->trigger();
    EXPECT_EQ(test::ReadBytes(copy), PlaylistBytes(kept));

    // The rest of the file arrives after the rows that stayed, unmarked.
    probe.Open();
    ASSERT_TRUE(finished.wait(20000));
    std::vector<PlaylistEntry> all = kept;
    all.insert(all.end(), expected.begin() + held, expected.end());
    ASSERT_EQ(w->Entries().size(), all.size());
    EXPECT_TRUE(w->Entries() == all);
    EXPECT_EQ(w->Model()->MarkedTotals().Count, 0u);

    // Nothing on disk changed but the new playlist.
    auto filesAfter = Files();
    EXPECT_EQ(filesAfter.erase(copy), 1u);
    EXPECT_EQ(filesAfter, filesBefore);
}

TEST_F(LargeListTest, LongListWorkShowsItsProgressAndCancellingChangesNothing)
{
    test::OpenAndWait(w, list);
    // The search for missing files is held at one path: the progress window comes up.
    probe.CloseExists("/12345.mp3");
    bool shown = false;
    int progressSteps = -1;
    test::OnNextModal([&](QWidget* modal) {
        if (modal->objectName() != QStringLiteral("BackgroundWork"))
            return;
        shown = true;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Поиск несуществующих файлов"));
        if (auto* bar = modal->findChild<QProgressBar*>(QStringLiteral("pbProgress")))
            progressSteps = bar->maximum();
        auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("bCancel"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        probe.OpenExists();
    });
    w->list_specins_notexist->trigger();
    EXPECT_TRUE(shown);
    EXPECT_GT(progressSteps, 0);
    EXPECT_FALSE(w->IsBusy());
    EXPECT_EQ(w->Model()->MarkedTotals().Count, 0u);
    // While it ran, the window would not close.
    EXPECT_TRUE(w->isVisible());

    // Uncancelled, the same search marks exactly the missing files.
    w->list_specins_notexist->trigger();
    uint64_t missing = 0;
    for (const PlaylistEntry& e : w->Entries()) {
        EXPECT_EQ(e.IsMarked(), e.Size < 0);
        missing += e.Size < 0 ? 1 : 0;
    }
    EXPECT_EQ(w->Model()->MarkedTotals().Count, missing);
}

TEST_F(LargeListTest, CommandsGivenWhileListWorkRunsAreRefused)
{
    test::OpenAndWait(w, list);
    probe.CloseExists("/777.mp3");
    bool tried = false;
    test::OnNextModal([&](QWidget* modal) {
        if (modal->objectName() != QStringLiteral("BackgroundWork"))
            return;
        tried = true;
        // The list is being read by the search: nothing may change it meanwhile.
        EXPECT_TRUE(w->IsBusy());
        w->list_specins_all->trigger();
        w->list_del->trigger();
        w->OpenPlaylist(list);
        w->close();
        EXPECT_EQ(w->Model()->MarkedTotals().Count, 0u);
        EXPECT_EQ(w->Entries().size(), expected.size());
        EXPECT_TRUE(w->isVisible());
        probe.OpenExists();
    });
    w->list_delnotexist->trigger();
    EXPECT_TRUE(tried);
    std::vector<PlaylistEntry> present;
    for (const PlaylistEntry& e : expected)
        if (e.Size >= 0)
            present.push_back(e);
    EXPECT_TRUE(w->Entries() == present);
}

} // namespace
