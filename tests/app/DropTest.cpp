// Playlists dropped on the main window, delivered through the window as a file manager's drag
// arrives: enter, move, drop.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/Forms.h"
#include "app/PlaylistView.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/GatedProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;
using oribel::test::SeenBox;

namespace {

constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

struct DragOutcome {
    bool entered = false; // the window took the drag as it came in: a drop is shown
    bool dropped = false; // the window took the drop
    Qt::DropAction action = Qt::IgnoreAction; // what the window told the source it did
};

// Drags `data` over the window to `at` (a point of `over`, the window itself when null) and drops
// it there. The drop is delivered also when the drag was refused, to see that the window still
// refuses it.
DragOutcome DragAndDrop(QWidget* window, const QMimeData& data, QWidget* over = nullptr,
                        Qt::DropActions possible = kFileManagerActions)
{
    if (over == nullptr)
        over = window;
    const QPoint at = over->mapTo(window, over->rect().center());
    QWindow* handle = window->windowHandle();
    DragOutcome outcome;
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    outcome.entered = enter.isAccepted();
    QDragMoveEvent move(at + QPoint(1, 1), possible, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    QDropEvent drop(at + QPoint(1, 1), possible, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    outcome.dropped = drop.isAccepted();
    outcome.action = drop.dropAction();
    return outcome;
}

// What a file manager puts on a drag of these addresses.
std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

class DropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        forms = CreateForms(probe);
        w = forms.MainForm.get();
        test::ShowActive(w);
        first = Write("first.m3u", "#EXTM3U\n#EXTINF:10,One\n/one.mp3\n");
        second = Write("second.m3u", "#EXTM3U\n/a.mp3\n/b.mp3\n");
    }

    void TearDown() override
    {
        test::CancelModalHandlers();
        probe.Open();
        probe.OpenExists();
        forms.MainForm.reset();
    }

    QString Write(const char* name, std::string_view bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(test::WriteBytes(path, bytes));
        return path;
    }

    // Drops `data` and returns once the read it started has ended.
    DragOutcome DropAndWait(const QMimeData& data, QWidget* over = nullptr)
    {
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        const DragOutcome outcome = DragAndDrop(w, data, over);
        EXPECT_TRUE(outcome.dropped);
        EXPECT_TRUE(finished.count() == 1 || finished.wait(10000));
        return outcome;
    }

    QTemporaryDir dir;
    test::GatedProbe probe;
    Forms forms;
    TMainForm* w = nullptr;
    QString first;
    QString second;
};

TEST_F(DropTest, ADroppedFileIsReadAsOpenReadsItWhereverItIsDropped)
{
    const auto data = Urls({QUrl::fromLocalFile(first)});
    // Over the list, the menu bar and the status bar: each leaves the drop to the window.
    for (QWidget* over :
         std::initializer_list<QWidget*>{w->lvM3U->viewport(), w->menuBar(), w->statusBar()}) {
        SCOPED_TRACE(over->metaObject()->className());
        QSignalSpy finished(w, &TMainForm::ReadFinished);
        const DragOutcome outcome = DragAndDrop(w, *data, over);
        EXPECT_TRUE(outcome.entered);
        EXPECT_TRUE(outcome.dropped);
        // Taken as a copy: the file manager keeps its file, also when it proposed a move.
        EXPECT_EQ(outcome.action, Qt::CopyAction);
        EXPECT_EQ(w->StatusText(), QStringLiteral("Открывается плейлист first.m3u..."));
        ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
        ASSERT_EQ(w->Entries().size(), 1u);
        EXPECT_EQ(w->Entries()[0].Title, "One");
        EXPECT_EQ(w->PlaylistFileName, first);
        EXPECT_TRUE(w->StatusText().isEmpty());
    }
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(test::OfferedOpenName(w), first);
}

TEST_F(DropTest, OfSeveralDroppedFilesTheFirstIsRead)
{
    DropAndWait(*Urls({QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)}));
    EXPECT_EQ(w->PlaylistFileName, second);
    ASSERT_EQ(w->Entries().size(), 2u);
    EXPECT_EQ(w->Entries()[1].Path, "/b.mp3");

    // A file manager may name the machine as localhost.
    QUrl local = QUrl::fromLocalFile(first);
    local.setHost(QStringLiteral("localhost"));
    DropAndWait(*Urls({local}));
    EXPECT_EQ(w->PlaylistFileName, first);
    EXPECT_EQ(w->Entries().size(), 1u);
}

TEST_F(DropTest, ADroppedFileThatIsNoPlaylistGetsTheMessageOfOpen)
{
    const QString bad = Write("notes.txt", "shopping list\n");
    SeenBox box;
    test::CloseNextBox(&box);
    DropAndWait(*Urls({QUrl::fromLocalFile(bad)}));
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, QStringLiteral("Выбранный файл не является M3U-плейлистом!"));
    EXPECT_TRUE(w->Entries().empty());
    EXPECT_EQ(w->PlaylistFileName, bad);
}

TEST_F(DropTest, WhatIsNoLocalFileIsRefusedWithoutShowingADrop)
{
    QUrl remoteFile = QUrl::fromLocalFile(first);
    remoteFile.setHost(QStringLiteral("server"));
    auto text = std::make_unique<QMimeData>();
    text->setText(first);
    const struct {
        const char* what;
        std::unique_ptr<QMimeData> data;
        Qt::DropActions possible;
    } cases[] = {
        {"a web address", Urls({QUrl(QStringLiteral("https://example.org/list.m3u"))}),
         kFileManagerActions},
        {"a file on another machine", Urls({remoteFile}), kFileManagerActions},
        {"a remote address before a local file",
         Urls({QUrl(QStringLiteral("sftp://example.org/list.m3u")), QUrl::fromLocalFile(first)}),
         kFileManagerActions},
        {"a folder", Urls({QUrl::fromLocalFile(dir.path())}), kFileManagerActions},
        {"a file name as text", std::move(text), kFileManagerActions},
        {"no addresses", Urls({}), kFileManagerActions},
        {"a file the source only lets go as a move", Urls({QUrl::fromLocalFile(first)}),
         Qt::MoveAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DragOutcome outcome = DragAndDrop(w, *c.data, w->lvM3U->viewport(), c.possible);
        EXPECT_FALSE(outcome.entered);
        EXPECT_FALSE(outcome.dropped);
        EXPECT_FALSE(w->IsReading());
        EXPECT_TRUE(w->PlaylistFileName.isEmpty());
        EXPECT_TRUE(w->StatusText().isEmpty());
    }
    EXPECT_TRUE(QFile::exists(first));
}

TEST_F(DropTest, NothingIsDroppedWhileAModalWindowIsOpen)
{
    const auto data = Urls({QUrl::fromLocalFile(first)});
    const auto tryDrop = [&] {
        const DragOutcome outcome = DragAndDrop(w, *data, w->lvM3U->viewport());
        EXPECT_FALSE(outcome.entered);
        EXPECT_FALSE(outcome.dropped);
    };

    // The about box.
    bool ran = false;
    test::OnNextModal([&](QWidget* modal) {
        ran = true;
        tryDrop();
        modal->close();
    });
    w->help_about->trigger();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(w->IsReading());
    EXPECT_TRUE(w->PlaylistFileName.isEmpty());

    // The message of a rejected read: the drop would replace the read the box is about.
    const QString bad = Write("bad.m3u", "not a playlist\n");
    ran = false;
    test::OnNextModal([&](QWidget* modal) {
        ran = true;
        tryDrop();
        modal->close();
    });
    test::OpenAndWait(w, bad);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(w->IsReading());
    EXPECT_EQ(w->PlaylistFileName, bad);

    // Once the boxes are gone, the same drop is taken.
    DropAndWait(*data);
    EXPECT_EQ(w->PlaylistFileName, first);
}

TEST_F(DropTest, NothingIsDroppedWhileWorkOnTheListRuns)
{
    test::OpenAndWait(w, second);
    probe.CloseExists("/b.mp3");
    const auto data = Urls({QUrl::fromLocalFile(first)});
    int tries = 0;
    const auto tryDrop = [&] {
        ++tries;
        EXPECT_TRUE(w->IsBusy());
        const DragOutcome outcome = DragAndDrop(w, *data, w->lvM3U->viewport());
        EXPECT_FALSE(outcome.entered);
        EXPECT_FALSE(outcome.dropped);
    };
    // Before the work's progress window shows, and while it shows.
    QTimer::singleShot(0, w, tryDrop);
    test::OnNextModal([&](QWidget* modal) {
        if (modal->objectName() == QStringLiteral("BackgroundWork"))
            tryDrop();
        probe.OpenExists();
    });
    w->list_specins_notexist->trigger();
    EXPECT_EQ(tries, 2);
    EXPECT_FALSE(w->IsReading());
    EXPECT_EQ(w->PlaylistFileName, second);
    EXPECT_EQ(w->Entries().size(), 2u);
}

TEST_F(DropTest, ADropDuringAReadStopsItAndReadsTheDroppedFile)
{
    probe.Close("gate.mp3");
    const QString held = Write("held.m3u", "#EXTM3U\n/h1.mp3\n/gate.mp3\n/h3.mp3\n");
    w->OpenPlaylist(held);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.Waiting() && w->Entries().size() == 1; }, 5000));

    // The worker of the first read is held inside a probe; let it go once the second starts.
    QTimer::singleShot(50, [&] { probe.Open(); });
    DropAndWait(*Urls({QUrl::fromLocalFile(second)}));
    QTest::qWait(100);
    ASSERT_EQ(w->Entries().size(), 2u);
    EXPECT_EQ(w->Entries()[0].Path, "/a.mp3");
    EXPECT_EQ(w->PlaylistFileName, second);
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_FALSE(w->IsReading());
}

} // namespace
