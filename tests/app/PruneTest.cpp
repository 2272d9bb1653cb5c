/*
 * Drives the main window's two pruning commands and checks what survives them: list_del (also
 * reached through the Delete key) removes marked rows, and list_delnotexist removes rows whose
 * path is not an existing file. The checks cover row order, selection, the current row, marks and
 * their totals, status text, column widths, scroll position and the playlist name. The fixture
 * builds the forms around a GatedProbe and shows the window. Load fills the model with rows whose
 * paths lie in a temporary folder, so Touch can make chosen paths real files. TearDown cancels
 * pending modal handlers and opens the probe before the window is destroyed.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/PlaylistEntry.h"
#include "core/Summary.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/GatedProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

using Names = std::vector<std::string>;

class PruneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder ends with a slash so Load can append a row name directly, and encodeName
        // gives the path's file-system bytes because entry paths are std::string.
        folder = QFile::encodeName(dir.path()).toStdString() + "/";
        forms = CreateForms(probe);
        w = forms.MainForm.get();
        lv = w->lvM3U;
        test::ShowActive(w);
    }
    void TearDown() override
    {
        test::CancelModalHandlers();
        // Opening the probe releases a read that a test left held at its gate before the window
        // goes away.
        probe.Open();
        forms.MainForm.reset();
    }

    // Rows named "0", "1", ...: the path is the folder and the name, the title the name.
    void Load(int count, std::initializer_list<int> marked = {})
    {
        std::vector<PlaylistEntry> rows;
        for (int i = 0; i < count; ++i) {
            PlaylistEntry e;
            e.Title = std::to_string(i);
            e.Path = folder + std::to_string(i);
            // Each row is 60 seconds and 1000000 bytes, so a summary of one marked row reads 01:00
            // and 1000000 / 1048576 ≈ 0.95 megabytes.
            e.Seconds = 60;
            e.Size = 1000000;
            rows.push_back(std::move(e));
        }
        // Marked indices must be below count, since operator[] does no range check.
        for (int i : marked)
            rows[static_cast<size_t>(i)].Mark = MarkState::Marked;
        w->Model()->Append(std::move(rows));
        // The first three columns start at 80 pixels, so ColumnsAndTheRowsInViewStay can tell its
        // own widths from these and check that column 1 keeps 80.
        for (int c = 0; c < 3; ++c)
            lv->header()->resizeSection(c, 80);
    }

    void Select(std::initializer_list<int> rows) { test::SelectRows(lv, rows); }

    // The titles of the rows, in order.
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const PlaylistEntry& e : w->Entries())
            titles.push_back(e.Title);
        return titles;
    }
    std::vector<std::string> SelectedTitles() const
    {
        std::vector<std::string> titles;
        // Selection is read row by row from the view, so the result follows row order, not the
        // order in which rows were selected.
        for (size_t i = 0; i < w->Entries().size(); ++i)
            if (lv->IsRowSelected(static_cast<int>(i)))
                titles.push_back(w->Entries()[i].Title);
        return titles;
    }
    std::vector<std::string> MarkedTitles() const
    {
        // Each call also checks that the model's running MarkedTotals equal a summary computed
        // afresh from the rows, so any prune must keep those totals in step.
        EXPECT_EQ(w->Model()->MarkedTotals(), SummarizeMarked(w->Entries()));
        std::vector<std::string> titles;
        for (const PlaylistEntry& e : w->Entries())
            if (e.IsMarked())
                titles.push_back(e.Title);
        return titles;
    }
    std::string CurrentTitle() const
    {
        const QModelIndex current = lv->currentIndex();
        return current.isValid() ? w->Entries()[static_cast<size_t>(current.row())].Title : "-";
    }

    QString Touch(const std::string& name)
    {
        const QString path = dir.filePath(QString::fromStdString(name));
        // The file gets the same name as the row Load gives that number, so that row's path
        // exists.
        EXPECT_TRUE(test::WriteBytes(path, "data"));
        return path;
    }

    QTemporaryDir dir;
    std::string folder;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
    PlaylistView* lv = nullptr;
};

TEST_F(PruneTest, DeleteTakesOutTheMarkedRowsAndKeepsEverythingElseOfTheRest)
{
    // Marked rows 0, 3, 4 and 9 go, and row 4 is both selected and current, so the test sees where
    // the selection and current index land when their own row is deleted.
    Load(10, {0, 3, 4, 9});
    Select({1, 4, 5, 8});
    // NoUpdate moves the current index to row 4 without changing the selection made just before.
    lv->selectionModel()->setCurrentIndex(w->Model()->index(4, 0), QItemSelectionModel::NoUpdate);
    w->PlaylistFileName = QStringLiteral("/lists/kept.m3u");
    w->SetStatusText(QStringLiteral("stale"));

    // Del, the item's key, through the window as a user types it.
    QTest::keyClick(w->windowHandle(), Qt::Key_Delete);

    EXPECT_EQ(Titles(), (Names{"1", "2", "5", "6", "7", "8"}));
    // Of the selected rows 1, 4, 5 and 8 only 4 was marked, so 1, 5 and 8 stay selected.
    EXPECT_EQ(SelectedTitles(), (Names{"1", "5", "8"}));
    EXPECT_EQ(CurrentTitle(), "5"); // the current row went: the next row that stayed
    EXPECT_TRUE(MarkedTitles().empty());
    // The stale status is cleared, while the kept playlist name and the absence of a modal box
    // show that deleting neither asks nor drops the file name.
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_EQ(w->PlaylistFileName, QStringLiteral("/lists/kept.m3u"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PruneTest, DeleteWithAllNoneOrAdjacentRowsMarked)
{
    const struct {
        const char* name;
        int rows;
        std::initializer_list<int> marked;
        Names left;
    } cases[] = {
        {"empty list", 0, {}, {}},
        {"all marked", 4, {0, 1, 2, 3}, {}},
        {"none marked", 3, {}, {"0", "1", "2"}},
        {"adjacent at the end", 5, {2, 3, 4}, {"0", "1"}},
        {"alternate", 6, {0, 2, 4}, {"1", "3", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a cleared model so rows and marks cannot carry over, and the empty
        // list checks that deleting with no rows does nothing harmful.
        w->Model()->Clear();
        Load(c.rows, c.marked);
        w->SetStatusText(QStringLiteral("stale")); // the summary is made again, whatever goes
        w->list_del->trigger();
        EXPECT_EQ(Titles(), c.left);
        EXPECT_TRUE(MarkedTitles().empty());
        EXPECT_TRUE(w->StatusText().isEmpty());
    }
}

TEST_F(PruneTest, DeleteMissingTakesOutRowsWithoutAFileKeepingMarksAndSummary)
{
    Touch("0");
    Touch("2");
    Touch("3");
    Touch("4");
    // Row 1 is marked but its path is a directory, so it is removed as missing, taking its mark
    // with it.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("1"))); // a folder is not a file
    Load(6, {1, 3, 4});
    // Row 4's file moves away after loading; row 5's never existed; one more row has no path.
    ASSERT_TRUE(
        QFile::rename(dir.filePath(QStringLiteral("4")), dir.filePath(QStringLiteral("x"))));
    PlaylistEntry noPath;
    noPath.Title = "no path";
    w->Model()->Append({noPath});
    Select({0, 1, 3});

    w->list_delnotexist->trigger();

    // Rows 0, 2 and 3 have files, while 1 is a folder, 4 was renamed away, 5 never existed and the
    // appended row has no path. Of marks 1, 3 and 4 only 3 survives, and of the selection 0, 1 and
    // 3, rows 0 and 3 remain.
    EXPECT_EQ(Titles(), (Names{"0", "2", "3"}));
    EXPECT_EQ(MarkedTitles(), (Names{"3"}));
    EXPECT_EQ(SelectedTitles(), (Names{"0", "3"}));
    // The summary of the one marked row that stayed.
    EXPECT_EQ(w->StatusText(),
              QStringLiteral("Выделено 1 файлов, общее время 01:00, общий размер     0.95Мб"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PruneTest, ColumnsAndTheRowsInViewStay)
{
    Load(300, {});
    // Marking rows 0 to 99 in one batch means deleting them moves row 150 to index 50.
    w->Model()->ChangeMarks([](EntryList& rows) {
        for (size_t i = 0; i < 100; ++i)
            rows[i].Mark = MarkState::Marked;
    });
    lv->header()->resizeSection(0, 300);
    lv->header()->resizeSection(2, 900);
    lv->scrollTo(w->Model()->index(150, 0), QAbstractItemView::PositionAtTop);
    lv->horizontalScrollBar()->setValue(40);
    // Processing events lets the view lay out, so indexAt sees the scrolled position.
    QCoreApplication::processEvents();
    ASSERT_EQ(lv->indexAt(QPoint(1, 1)).row(), 150);

    w->list_del->trigger();
    QCoreApplication::processEvents();

    ASSERT_EQ(w->Entries().size(), 200u);
    // After 100 rows above it go, the top row must still be titled 150, so the view keeps the same
    // rows in sight rather than the same index.
    EXPECT_EQ(w->Entries()[static_cast<size_t>(lv->indexAt(QPoint(1, 1)).row())].Title, "150");
    EXPECT_EQ(lv->horizontalScrollBar()->value(), 40);
    EXPECT_EQ(lv->header()->sectionSize(0), 300);
    EXPECT_EQ(lv->header()->sectionSize(1), 80);
    EXPECT_EQ(lv->header()->sectionSize(2), 900);
}

TEST_F(PruneTest, BothWorkWhileAPlaylistIsBeingRead)
{
    Touch("keep.mp3");
    Touch("late.mp3");
    probe.Close("gate.mp3");
    const QString list = dir.filePath(QStringLiteral("list.m3u"));
    // The probe holds the read at gate.mp3, so the first three entries are in the list while the
    // rest of the file waits.
    ASSERT_TRUE(test::WriteBytes(list, "#EXTM3U\n#EXTINF:1,marked\nkeep.mp3\n"
                                       "#EXTINF:2,missing\nmissing.mp3\n"
                                       "#EXTINF:3,keep\nkeep.mp3\n"
                                       "#EXTINF:4,gate\ngate.mp3\n"
                                       "#EXTINF:5,late\nlate.mp3\n"));
    w->OpenPlaylist(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Waiting() && w->Entries().size() == 3; }));
    // Row 0 is marked and row 2 selected, and list_del then list_delnotexist remove row 0 and the
    // missing.mp3 row while IsReading is still true.
    w->Model()->SetMark(0, MarkState::Marked);
    Select({2});

    w->list_del->trigger();
    EXPECT_EQ(Titles(), (Names{"missing", "keep"}));
    w->list_delnotexist->trigger();
    EXPECT_EQ(Titles(), (Names{"keep"}));
    EXPECT_TRUE(w->IsReading());

    QSignalSpy finished(w, &TMainForm::ReadFinished);
    probe.Open();
    ASSERT_TRUE(finished.wait(10000));
    // The rest of the file arrives after the rows that stayed.
    EXPECT_EQ(Titles(), (Names{"keep", "gate", "late"}));
    // Rows that arrive after the prune leave the selection on the surviving row and come in
    // unmarked.
    EXPECT_EQ(SelectedTitles(), (Names{"keep"}));
    EXPECT_TRUE(MarkedTitles().empty());
    EXPECT_EQ(w->PlaylistFileName, list);
}

} // namespace
