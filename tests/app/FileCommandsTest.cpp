#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "app/PlaylistModel.h"
#include "app/PlaylistView.h"
#include "core/PlaylistEntry.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UrlCatcher.h"

using namespace oribel;

namespace {

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = QFile::encodeName(dir.path()).toStdString() + "/";
        forms = CreateForms();
        w = forms.MainForm.get();
        lv = w->lvM3U;
        w->show();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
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

    void Select(std::initializer_list<int> rows)
    {
        lv->selectionModel()->clearSelection();
        for (int row : rows)
            lv->SelectRow(row);
    }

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
