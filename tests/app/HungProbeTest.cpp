// The window while files sit on a network share that hangs, answers slowly or is cut off: rows
// keep arriving past a probe that does not return, the commands that look for missing files can
// be cancelled at once, a file that cannot be looked at is never taken for missing, and the window
// goes without waiting for any of it. The share is played by a probe that holds, slows down or
// fails the calls on paths with a marker in them.

#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/Forms.h"
#include "reading/PlaylistLoader.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/Summary.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/HangingProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {


class HungProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = QFile::encodeName(dir.path()).toStdString() + "/";
        forms = CreateForms(probe);
        w = forms.MainForm.get();
        lv = w->lvM3U;
        test::ShowActive(w);
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        forms.MainForm.reset();
        probe.ReleaseAll();
    }

    // A file of `size` bytes named `name` in the test's folder; its full path.
    std::string File(const std::string& name, size_t size)
    {
        EXPECT_TRUE(
            test::WriteBytes(dir.filePath(QString::fromStdString(name)), std::string(size, 'x')));
        return folder + name;
    }

    // A playlist of the files at `paths`, each titled with its index.
    QString Playlist(const std::vector<std::string>& paths)
    {
        std::string bytes = "#EXTM3U\n";
        for (size_t i = 0; i < paths.size(); ++i)
            bytes += "#EXTINF:60," + std::to_string(i) + "\n" + paths[i] + "\n";
        const QString list = dir.filePath(QStringLiteral("list.m3u"));
        EXPECT_TRUE(test::WriteBytes(list, bytes));
        return list;
    }

    // Rows for the files at `paths`, put straight into the list.
    void Load(const std::vector<std::string>& paths)
    {
        std::vector<PlaylistEntry> rows;
        for (size_t i = 0; i < paths.size(); ++i) {
            PlaylistEntry& e = rows.emplace_back();
            e.Title = std::to_string(i);
            e.Path = paths[i];
            e.Seconds = 60;
            e.Size = 1000;
        }
        w->Model()->Append(std::move(rows));
    }

    qint64 SizeShown(int row) const
    {
        return w->Model()->data(w->Model()->index(row, 0), PlaylistModel::SizeRole).toLongLong();
    }
    QString PathDescription(int row) const
    {
        return w->Model()
            ->data(w->Model()->index(row, PlaylistModel::PathColumn), Qt::AccessibleDescriptionRole)
            .toString();
    }
    QString SummaryNow() const
    {
        return QString::fromStdString(
            SummaryText(SummarizeMarked(w->Entries()), QLocale().decimalPoint().toStdString()));
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const PlaylistEntry& e : w->Entries())
            titles.push_back(e.Title + (e.IsMarked() ? "*" : ""));
        return titles;
    }

    // Triggers `command`, presses "Отмена" in its progress window once that shows, and returns
    // how long the command took after the press.
    qint64 CancelledAfterShowing(QAction* command, int pressAfterMs = 0)
    {
        QElapsedTimer sincePress;
        bool shown = false;
        test::OnNextModal([&](QWidget* modal) {
            if (modal->objectName() != QStringLiteral("BackgroundWork"))
                return;
            shown = true;
            QTest::qWait(pressAfterMs);
            auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("bCancel"));
            ASSERT_NE(cancel, nullptr);
            sincePress.start();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        command->trigger();
        EXPECT_TRUE(shown);
        return sincePress.isValid() ? sincePress.elapsed() : -1;
    }

    QTemporaryDir dir;
    std::string folder;
    test::HangingProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
    PlaylistView* lv = nullptr;
};

TEST_F(HungProbeTest, RowsPassAStuckProbeAndItsSizeAndTheSummaryFollow)
{
    // Rows 10 and 20 are on the hung share; the files are there, of i + 1 bytes.
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) {
        const std::string marker = i == 10 ? "-hungA" : i == 20 ? "-hungB" : "";
        paths.push_back(File("f" + std::to_string(i) + marker, static_cast<size_t>(i) + 1));
    }
    probe.Hang("-hungA");
    probe.Hang("-hungB");
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    w->OpenPlaylist(Playlist(paths));

    // Every row comes, in file order; the held ones without a size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Entries().size() == paths.size(); }, 10000));
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w->Entries()[static_cast<size_t>(i)].Title, std::to_string(i));
        EXPECT_EQ(SizeShown(i), i == 10 || i == 20 ? -1 : i + 1);
    }
    EXPECT_EQ(PathDescription(10), QStringLiteral("не отмечен"));
    EXPECT_EQ(PathDescription(11), QStringLiteral("не отмечен, размер 12"));
    // The read is not over while a probe is out.
    EXPECT_EQ(w->StatusText(), QStringLiteral("Открывается плейлист list.m3u..."));
    QTest::qWait(kProbePatienceMs);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(w->StatusText(), QStringLiteral("Открывается плейлист list.m3u..."));

    // Rows 10 and 11 marked: the summary counts the size known so far.
    for (const int row : {10, 11}) {
        test::SelectRows(lv, {row});
        QTest::keyClick(w->windowHandle(), Qt::Key_Insert, Qt::AltModifier);
    }
    EXPECT_EQ(w->Model()->MarkedTotals().Count, 2u);
    EXPECT_EQ(w->Model()->MarkedTotals().RestBytes, 12);
    EXPECT_EQ(w->StatusText(), SummaryNow());

    // The first share answers: its row gets its size, and the summary follows.
    probe.Release("-hungA");
    ASSERT_TRUE(QTest::qWaitFor([&] { return SizeShown(10) == 11; }, 10000));
    EXPECT_EQ(PathDescription(10), QStringLiteral("отмечен, размер 11"));
    EXPECT_EQ(w->Model()->MarkedTotals().RestBytes, 12 + 11);
    EXPECT_EQ(w->Model()->MarkedTotals(), SummarizeMarked(w->Entries()));
    EXPECT_EQ(w->StatusText(), SummaryNow());
    EXPECT_EQ(finished.count(), 0);

    // The second one too: now the read is over.
    probe.Release("-hungB");
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_EQ(SizeShown(20), 21);
    EXPECT_EQ(w->Model()->MarkedTotals(), SummarizeMarked(w->Entries()));
    for (const PlaylistEntry& e : w->Entries())
        EXPECT_FALSE(e.SizePending) << e.Title;
}

TEST_F(HungProbeTest, ANewPlaylistWhileAProbeIsStuckLeavesNoRowPending)
{
    const std::vector<std::string> held = {File("a", 1), File("b-hung", 2), File("c", 3)};
    probe.Hang("-hung");
    w->OpenPlaylist(Playlist(held));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Entries().size() == 3; }, 10000));
    const std::vector<std::string> other = {File("d", 4), File("e", 5)};
    QSignalSpy finished(w, &TMainForm::ReadFinished);
    test::OpenAndWait(w, Playlist(other));
    ASSERT_EQ(w->Entries().size(), 2u);
    EXPECT_EQ(SizeShown(0), 4);
    EXPECT_EQ(SizeShown(1), 5);
    EXPECT_TRUE(w->StatusText().isEmpty());
    // The old read's probe returns into a read that was stopped: nothing changes.
    probe.ReleaseAll();
    QTest::qWait(100);
    EXPECT_EQ(w->Entries().size(), 2u);
    EXPECT_EQ(SizeShown(0), 4);
}

TEST_F(HungProbeTest, MissingFileCommandsCancelAtOnceWhenAStatHangsAndChangeNothing)
{
    struct Case {
        const char* name;
        QAction* TMainForm::*command;
    };
    for (const Case c : {Case{"Несуществующие файлы", &TMainForm::list_specins_notexist},
                         Case{"Удалить несуществующие файлы", &TMainForm::list_delnotexist}}) {
        SCOPED_TRACE(c.name);
        w->Model()->Clear();
        // A missing file before and after the hung one: none is taken on a cancel.
        Load({folder + "gone1", File("here", 1), folder + "x-hung", folder + "gone2"});
        w->Model()->SetMark(1, MarkState::Marked);
        const std::vector<std::string> before = Titles();
        probe.Hang("-hung");
        const test::Watchdog watchdog(probe, std::chrono::seconds(20));
        const qint64 took = CancelledAfterShowing(w->*c.command);
        EXPECT_GE(took, 0);
        EXPECT_LT(took, 3000) << "the cancel waited for the hung call";
        EXPECT_EQ(probe.Held(), 1) << "the hung call should still be out";
        EXPECT_FALSE(w->IsBusy());
        EXPECT_EQ(Titles(), before);
        // The call returns later: what the search left behind finds nothing to change.
        probe.ReleaseAll();
        QTest::qWait(200);
        EXPECT_EQ(Titles(), before);
        EXPECT_EQ(w->Model()->MarkedTotals(), SummarizeMarked(w->Entries()));
        // The same command, not cancelled, still does its work.
        (w->*c.command)->trigger();
        EXPECT_NE(Titles(), before);
    }
}

TEST_F(HungProbeTest, MissingFileSearchOnASlowShareCancelsWithinASecond)
{
    // 2,000 rows on a share that takes 200 ms for every call.
    std::vector<std::string> paths;
    for (int i = 0; i < 2000; ++i)
        paths.push_back(folder + "slow-" + std::to_string(i));
    Load(paths);
    probe.Slow("slow-", 200);
    const std::vector<std::string> before = Titles();
    const qint64 took = CancelledAfterShowing(w->list_specins_notexist, 600);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 3000);
    EXPECT_EQ(Titles(), before);
    // Once cancelled, the search begins no more calls: each thread ends the one in hand.
    const int calls = probe.Calls();
    QTest::qWait(500);
    EXPECT_EQ(probe.Calls(), calls);
    EXPECT_LT(calls, 200);
}

TEST_F(HungProbeTest, OnlyFilesSurelyNotThereAreMarkedOrRemoved)
{
    // Every row's file is "on a share" whose stat fails with the errno of its case.
    const struct {
        const char* marker;
        int error;
        bool missing;
    } cases[] = {
        {"enoent", ENOENT, true},
        {"enotdir", ENOTDIR, true},
        {"eio", EIO, false},
        {"enotconn", ENOTCONN, false},
        {"eacces", EACCES, false},
        {"etimedout", ETIMEDOUT, false},
        {"ehostdown", EHOSTDOWN, false},
        {"estale", ESTALE, false},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        paths.push_back(File(std::string("share-") + c.marker, 3));
        probe.Fail(std::string("share-") + c.marker, c.error);
    }
    paths.push_back(File("local", 3));
    paths.push_back(folder + "local-gone");

    std::vector<std::string> marked;
    std::vector<std::string> kept;
    for (size_t i = 0; i < paths.size(); ++i) {
        const bool missing = i < std::size(cases) ? cases[i].missing : i == paths.size() - 1;
        (missing ? marked : kept).push_back(std::to_string(i));
    }

    Load(paths);
    w->list_specins_notexist->trigger();
    std::vector<std::string> markedNow;
    for (const PlaylistEntry& e : w->Entries())
        if (e.IsMarked())
            markedNow.push_back(e.Title);
    EXPECT_EQ(markedNow, marked);

    w->Model()->SetAllMarks(MarkState::Unmarked);
    w->list_delnotexist->trigger();
    std::vector<std::string> keptNow;
    for (const PlaylistEntry& e : w->Entries())
        keptNow.push_back(e.Title);
    EXPECT_EQ(keptNow, kept);
}

TEST_F(HungProbeTest, TheWindowGoesAtOnceWhateverItsReadWaitsOn)
{
    struct Case {
        const char* name;
        bool pipe;
    };
    for (const Case c : {Case{"a probe stuck on a share", false},
                         Case{"a playlist that is a pipe nobody writes to", true}}) {
        SCOPED_TRACE(c.name);
        if (!forms.MainForm) {
            forms = CreateForms(probe);
            w = forms.MainForm.get();
        }
        std::string fifo;
        if (c.pipe) {
            fifo = folder + "pipe.m3u";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            w->OpenPlaylist(QFile::decodeName(QByteArray::fromStdString(fifo)));
            QTest::qWait(100);
        } else {
            probe.Hang("-hung");
            w->OpenPlaylist(Playlist({File("a", 1), File("b-hung", 2)}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Held() == 1; }, 10000));
        }
        const test::Watchdog watchdog(probe, std::chrono::seconds(10));
        QElapsedTimer clock;
        clock.start();
        w->file_exit->trigger();
        forms.MainForm.reset();
        EXPECT_LT(clock.elapsed(), 2000) << "the window waited for the read";
        if (c.pipe) {
            // Lets the reader held in open() go: a writer comes and goes.
            int writer = -1;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0;
                },
                10000));
            ::close(writer);
        } else {
            EXPECT_EQ(probe.Held(), 1);
            probe.ReleaseAll();
        }
    }
}

} // namespace
