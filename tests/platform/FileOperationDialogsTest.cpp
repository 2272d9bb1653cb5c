/*
 * Drives the file operations through their Qt windows: the delete question, the failure box, the
 * progress window with its cancel, a copy onto a stick that refuses some names, and the flush that
 * ends a copy. Each window is answered by a polling timer started before the blocking run call;
 * the timer finds the active modal widget by object name, records what it shows and presses a
 * button. FileSystemCalls subclasses pass the real calls through, but hold the first copy chunk,
 * refuse names the way a FAT stick does, or hang or fail the flush through the target folder, so
 * the test can act while a window is up. Each test gets a fresh temporary folder holding src and
 * dst, plus a shown owner widget that every window must be parented to.
 */
#include "platform/FileOperationDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/FileOperation.h"
#include "platform/FileOperationEngine.h"
#include "platform/HiddenTemporary.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

// Runs `handler` on the modal widget named `name` once it is the active one. Gives up after ten
// seconds; the test then notices that the handler never ran.
void OnModalNamed(const QString& name, std::function<void(QWidget*)> handler)
{
    // Parented to the application, so the timer outlives this call; at 10 ms a tick, the 1000
    // ticks in the shared counter make the ten seconds, and the counter is shared because the
    // lambda holds copies.
    auto* timer = new QTimer(qApp);
    auto ticks = std::make_shared<int>(1000);
    // The timer is the context object, so its deleteLater also drops this connection.
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        // Matching the object name keeps one window's handler from answering another, such as the
        // failure box while the progress window is up.
        if (modal != nullptr && modal->isVisible() && modal->objectName() == name) {
            // Stopped before the handler runs, because a handler that spins the event loop
            // (qWaitFor, a click that ends a modal loop) would otherwise let the timer fire again
            // and re-enter.
            timer->stop();
            timer->deleteLater();
            handler(modal);
        } else if (--*ticks <= 0) {
            // Out of ticks: the handler never runs, so its flags stay at their defaults and the
            // test's checks fail.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// What a box showed, and the press of one of its buttons.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    // True only when the box's parent is the given owner and the box is modal.
    bool ownedAndModal = false;
    QStringList buttons;     // texts, left to right
    QStringList buttonNames; // object names, left to right
};

// Records the box named `name` into `seen` and clicks the button whose text equals `press`. A
// widget that is not a QMessageBox only has its title and ownership recorded before it is closed.
void AnswerBox(const QString& name, QWidget* owner, SeenBox* seen, const QString& press)
{
    OnModalNamed(name, [=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        seen->seen = true;
        seen->title = w->windowTitle();
        seen->ownedAndModal = w->parentWidget() == owner && w->isModal();
        if (box == nullptr) {
            w->close();
            return;
        }
        seen->text = box->text();
        QList<QAbstractButton*> buttons = box->buttons();
        // Sorted by x, so the lists give the order the user sees on screen rather than the order
        // buttons() returns.
        std::sort(
            buttons.begin(), buttons.end(),
            [](const QAbstractButton* a, const QAbstractButton* b) { return a->x() < b->x(); });
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : buttons) {
            seen->buttons << b->text();
            seen->buttonNames << b->objectName();
            if (b->text() == press)
                chosen = b;
        }
        // With no button matching `press`, the box is closed so that the modal loop still ends and
        // the run can return.
        if (chosen != nullptr)
            QTest::mouseClick(chosen, Qt::LeftButton);
        else
            box->close();
    });
}

std::string Bytes(const QString& path)
{
    // The engine takes paths as bytes in the local file name encoding; this turns a Qt path into
    // that form.
    return QFile::encodeName(path).toStdString();
}

class FileOperationDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("src")));
        ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("dst")));
        // The owner is shown so the boxes have a visible window to belong to, which ownedAndModal
        // checks.
        owner.resize(300, 200);
        owner.show();
    }

    QString Src(const QString& name) const { return temp.filePath(QStringLiteral("src/") + name); }
    QString Dst(const QString& name) const { return temp.filePath(QStringLiteral("dst/") + name); }
    std::string Target() const { return Bytes(temp.filePath(QStringLiteral("dst"))); }
    QStringList TargetFiles() const
    {
        // Hidden entries are listed too, so a hidden temporary left in the target would show up in
        // the comparisons.
        return QDir(temp.filePath(QStringLiteral("dst"))).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir temp;
    QWidget owner;
};

TEST_F(FileOperationDialogsTest, DeleteAsksWithTheCountAndNoDeletesNothing)
{
    const QStringList names = {QStringLiteral("a.mp3"), QStringLiteral("b.mp3"),
                               QStringLiteral("c.mp3")};
    // "Нет" runs first and must leave all three files; the loop then rewrites them for the "Да"
    // pass, which must remove all three.
    for (const QString& press : {QStringLiteral("Нет"), QStringLiteral("Да")}) {
        SCOPED_TRACE(press.toStdString());
        std::vector<std::string> sources;
        for (const QString& name : names) {
            ASSERT_TRUE(test::WriteBytes(Src(name), "x"));
            sources.push_back(Bytes(Src(name)));
        }
        SeenBox seen;
        AnswerBox(QStringLiteral("ConfirmDeleteBox"), &owner, &seen, press);

        const bool result =
            SystemFileOperations().Run(&owner, FileOperationKind::Delete, sources, "ignored");

        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, QStringLiteral("Удаление файлов"));
        // The count in the question is the number of sources, three here.
        EXPECT_EQ(seen.text, QStringLiteral("Удалить безвозвратно файлы (3)?"));
        EXPECT_TRUE(seen.ownedAndModal);
        EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
        const bool yes = press == QStringLiteral("Да");
        EXPECT_EQ(result, yes);
        for (const QString& name : names)
            EXPECT_EQ(QFile::exists(Src(name)), !yes) << name.toStdString();
    }
}

TEST_F(FileOperationDialogsTest, FailureIsAskedAboutAndSkipGoesOnToTheNextFile)
{
    ASSERT_TRUE(test::WriteBytes(Src(QStringLiteral("good.mp3")), "good"));
    SeenBox seen;
    AnswerBox(QStringLiteral("FileFailureBox"), &owner, &seen, QStringLiteral("Пропустить"));

    // gone.mp3 is never written, so its copy fails first; after "Пропустить" the run goes on to
    // good.mp3 and returns false because a file was skipped.
    const bool result = SystemFileOperations().Run(
        &owner, FileOperationKind::Copy,
        {Bytes(Src(QStringLiteral("gone.mp3"))), Bytes(Src(QStringLiteral("good.mp3")))}, Target());

    EXPECT_FALSE(result);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("Копирование файлов"));
    EXPECT_TRUE(seen.ownedAndModal);
    // The text gives the source path, then the target folder, then, after a blank line, the reason
    // for ENOENT.
    EXPECT_EQ(seen.text, QStringLiteral("Не удалось скопировать файл:\n") +
                             Src(QStringLiteral("gone.mp3")) + QStringLiteral("\nв папку ") +
                             temp.filePath(QStringLiteral("dst")) +
                             QStringLiteral("\n\nНет такого файла или папки."));
    EXPECT_EQ(seen.buttons,
              (QStringList{QStringLiteral("Повторить"), QStringLiteral("Пропустить"),
                           QStringLiteral("Пропустить все"), QStringLiteral("Отмена")}));
    EXPECT_EQ(seen.buttonNames,
              (QStringList{QStringLiteral("bRetry"), QStringLiteral("bSkip"),
                           QStringLiteral("bSkipAll"), QStringLiteral("bCancel")}));
    EXPECT_EQ(TargetFiles(), QStringList{QStringLiteral("good.mp3")});
}

TEST_F(FileOperationDialogsTest, SuccessfulMoveReturnsTrue)
{
    ASSERT_TRUE(test::WriteBytes(Src(QStringLiteral("a.mp3")), "a"));
    ASSERT_TRUE(test::WriteBytes(Dst(QStringLiteral("a.mp3")), "kept"));

    // The target already holds a.mp3, so the moved file must arrive under "a (2).mp3" while the
    // existing file keeps its bytes.
    EXPECT_TRUE(SystemFileOperations().Run(&owner, FileOperationKind::Move,
                                           {Bytes(Src(QStringLiteral("a.mp3")))}, Target()));

    EXPECT_EQ(test::ReadBytes(Dst(QStringLiteral("a (2).mp3"))), "a");
    EXPECT_EQ(test::ReadBytes(Dst(QStringLiteral("a.mp3"))), "kept");
    EXPECT_FALSE(QFile::exists(Src(QStringLiteral("a.mp3"))));
}

// Real system calls, but the copy holds after its first chunk until the test lets it go on.
class GatedCalls : public FileSystemCalls {
public:
    ssize_t CopyFileRange(int in, int out, size_t length) const override
    {
        const ssize_t n = FileSystemCalls::CopyFileRange(in, out, length);
        // fetch_add returns the old count, so only the very first call waits, for up to ten
        // seconds, after its real copy has been done; every call is counted.
        if (chunks.fetch_add(1) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!released.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return n;
    }

    mutable std::atomic<int> chunks{0};
    std::atomic<bool> released{false};
};

TEST_F(FileOperationDialogsTest, CancelInTheProgressWindowStopsALargeCopyAndLeavesNoPartialFile)
{
    // Three chunks of data cannot be copied in one call, so the gate after the first chunk keeps
    // the window up mid-copy.
    const std::string data(kCopyChunkBytes * 3, 'm');
    ASSERT_TRUE(test::WriteBytes(Src(QStringLiteral("big.mp3")), data));
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Отмена");
        GatedCalls calls;
        bool seen = false;
        bool ownedAndModal = false;
        // Starts true so that a handler that never ran also fails the check below.
        bool partialWhileShown = true;
        QString title;
        QString file;
        QString cancelText;
        OnModalNamed(QStringLiteral("FileOperationProgress"), [&](QWidget* w) {
            seen = true;
            title = w->windowTitle();
            ownedAndModal = w->parentWidget() == &owner && w->isModal();
            partialWhileShown = QFile::exists(Dst(QStringLiteral("big.mp3")));
            if (auto* label = w->findChild<QLabel*>(QStringLiteral("lFile")))
                file = label->text();
            auto* cancel = w->findChild<QPushButton*>(QStringLiteral("bCancel"));
            if (cancel != nullptr)
                cancelText = cancel->text();
            if (escape)
                QTest::keyClick(w, Qt::Key_Escape);
            else if (cancel != nullptr)
                QTest::mouseClick(cancel, Qt::LeftButton);
            // Released only after the cancel has been pressed, so the held copy goes on only once
            // the cancel is in; chunks == 1 below shows the copy made no second call.
            calls.released.store(true);
        });

        const bool result =
            RunFileOperationWithDialogs(&owner, FileOperationKind::Copy,
                                        {Bytes(Src(QStringLiteral("big.mp3")))}, Target(), calls);

        // Released again in case the handler never ran, so the held copy does not wait out its ten
        // seconds.
        calls.released.store(true);
        EXPECT_FALSE(result);
        ASSERT_TRUE(seen);
        EXPECT_EQ(title, QStringLiteral("Копирование файлов"));
        EXPECT_TRUE(ownedAndModal);
        EXPECT_EQ(file, QStringLiteral("big.mp3"));
        EXPECT_EQ(cancelText, QStringLiteral("Отмена"));
        // Mid-copy (one chunk written) nothing shows under the song's name yet.
        EXPECT_FALSE(partialWhileShown);
        EXPECT_EQ(calls.chunks.load(), 1);
        // With hidden files listed, an empty target also means no partly written temporary was
        // left behind.
        EXPECT_TRUE(TargetFiles().isEmpty());
        EXPECT_EQ(test::ReadBytes(Src(QStringLiteral("big.mp3"))), data);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A FAT or exFAT stick as FUSE shows it: no unnamed files, no exclusive renames, no links, and
// names with ? : * " < > | \\ refused (such a file system answers "no such file").
class StickCalls : public FileSystemCalls {
public:
    static bool Refused(const std::string& path)
    {
        // Only the name after the last slash is checked; "Artist: Song.mp3" is refused, "Fine.mp3"
        // is not.
        const std::string name = path.substr(path.rfind('/') + 1);
        return name.find_first_of("?:*\"<>|\\") != std::string::npos;
    }
    // Unnamed files, no-replace renames and links all fail, so the copy can reach the target only
    // through Rename.
    int OpenUnnamed(const std::string&, mode_t) const override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    int RenameNoReplace(const std::string&, const std::string&) const override
    {
        errno = EINVAL;
        return -1;
    }
    int Link(const std::string&, const std::string&) const override
    {
        errno = EPERM;
        return -1;
    }
    int Rename(const std::string& from, const std::string& to) const override
    {
        if (Refused(to)) {
            errno = ENOENT;
            return -1;
        }
        return FileSystemCalls::Rename(from, to);
    }
};

TEST_F(FileOperationDialogsTest, OntoAStickRefusedNamesArriveUnderNamesItAcceptsAndLeftoversGo)
{
    // Left in the target by a copy killed earlier: a hidden file of ours that nobody holds.
    ASSERT_TRUE(test::WriteBytes(Dst(QStringLiteral(".oribel-0123456789.tmp")), "half a song"));
    const QStringList names = {QStringLiteral("What's up?.mp3"), QStringLiteral("Artist: Song.mp3"),
                               QStringLiteral("a*b.mp3"), QStringLiteral("Fine.mp3")};
    std::vector<std::string> sources;
    for (const QString& name : names) {
        ASSERT_TRUE(test::WriteBytes(Src(name), name.toStdString()));
        sources.push_back(Bytes(Src(name)));
    }
    // An old timestamp on the first source, checked at the end, shows that the time survives the
    // rename to the accepted name.
    const struct timespec times[2] = {{1200000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sources[0].c_str(), times, 0), 0);
    std::this_thread::sleep_for(std::chrono::seconds(kAbandonedAfterSeconds + 1));
    // No failure may be asked about; one that is is recorded and skipped. The watch goes with
    // the test, so that it never answers a later test's box.
    QString failure;
    // A stack timer, stopped and destroyed with the test, so it cannot click a box of a later
    // test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->objectName() != QStringLiteral("FileFailureBox"))
            return;
        failure = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Пропустить"))
                b->click();
    });
    watch.start(10);
    const StickCalls stick;

    const bool result =
        RunFileOperationWithDialogs(&owner, FileOperationKind::Copy, sources, Target(), stick);

    watch.stop();
    EXPECT_TRUE(result);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Each refused character becomes an underscore: "What's up?.mp3" arrives as "What's up_.mp3",
    // with its content unchanged.
    QStringList expected = {QStringLiteral("Artist_ Song.mp3"), QStringLiteral("Fine.mp3"),
                            QStringLiteral("What's up_.mp3"), QStringLiteral("a_b.mp3")};
    QStringList files = TargetFiles();
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
    EXPECT_EQ(test::ReadBytes(Dst(QStringLiteral("What's up_.mp3"))), "What's up?.mp3");
    struct stat st {};
    ASSERT_EQ(::stat(Bytes(Dst(QStringLiteral("What's up_.mp3"))).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
}

// Real system calls, but the flush that ends a copy hangs until released, or fails with EIO.
class SlowFlushCalls : public FileSystemCalls {
public:
    int Syncfs(int fd) const override
    {
        // A batch of copies is flushed through one of them before they are named; what is slow
        // or fails here is the flush at the end, through the target folder.
        struct stat st {};
        // A non-directory descriptor is the batch flush through a copy and runs unhindered; only
        // the flush through the target folder hangs or fails.
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
            return FileSystemCalls::Syncfs(fd);
        entered.store(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits at most twenty seconds, so a test that never releases still ends.
        while (!released.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int result = 0;
        if (fails) {
            errno = EIO;
            result = -1;
        } else {
            result = FileSystemCalls::Syncfs(fd);
        }
        returned.store(true); // the last touch of this object
        return result;
    }

    // Waits for a flush left running to end, so that this object outlives it.
    ~SlowFlushCalls() override
    {
        // After a cancel the run can return while this flush is still sleeping on another thread;
        // the destructor releases it and waits for it to return, so the object is not destroyed
        // under it. A flush that never began is not waited for.
        released.store(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (entered.load() && !returned.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Set before the run starts and only read afterwards.
    bool fails = false;
    mutable std::atomic<bool> entered{false};
    mutable std::atomic<bool> returned{false};
    std::atomic<bool> released{false};
};

TEST_F(FileOperationDialogsTest, TheProgressWindowShowsTheFlushUntilTheCopiesAreOnTheDisk)
{
    ASSERT_TRUE(test::WriteBytes(Src(QStringLiteral("a.mp3")), "a"));
    ASSERT_TRUE(test::WriteBytes(Src(QStringLiteral("b.mp3")), "b"));
    // The flush ends by itself, or the user cancels it.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Отмена during the flush" : "the flush ends");
        // Empties the target between passes, so the second pass copies under the same names
        // instead of "a (2).mp3".
        for (const QString& name : TargetFiles())
            ASSERT_TRUE(QFile::remove(Dst(name)));
        SlowFlushCalls calls;
        bool seen = false;
        QString file;
        int barMaximum = -1;
        OnModalNamed(QStringLiteral("FileOperationProgress"), [&](QWidget* w) {
            seen = true;
            auto* label = w->findChild<QLabel*>(QStringLiteral("lFile"));
            auto* bar = w->findChild<QProgressBar*>(QStringLiteral("pbProgress"));
            // Without the expected widgets the flush is released, so the run can end and the
            // assertions report what is missing.
            if (label == nullptr || bar == nullptr) {
                calls.released.store(true);
                return;
            }
            // The window comes while the flush hangs, and says so within a refresh or two.
            (void)QTest::qWaitFor(
                [&] { return label->text() == QStringLiteral("Запись на диск…"); }, 5000);
            file = label->text();
            // A maximum of 0 puts a QProgressBar in its busy mode, which the test expects during
            // the flush.
            barMaximum = bar->maximum();
            // Clicking "Отмена" while the flush still hangs must end the run without waiting, so
            // returned is still false below; the destructor then releases the flush.
            if (cancel)
                QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("bCancel")),
                                  Qt::LeftButton);
            else
                calls.released.store(true);
        });

        const bool result = RunFileOperationWithDialogs(
            &owner, FileOperationKind::Copy,
            {Bytes(Src(QStringLiteral("a.mp3"))), Bytes(Src(QStringLiteral("b.mp3")))}, Target(),
            calls);

        EXPECT_EQ(result, !cancel);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(calls.entered.load());
        EXPECT_EQ(file, QStringLiteral("Запись на диск…"));
        EXPECT_EQ(barMaximum, 0) << "the bar stood still while the data was being written";
        // Cancelled or not, the copies made are there, complete.
        EXPECT_EQ(TargetFiles(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
        EXPECT_EQ(test::ReadBytes(Dst(QStringLiteral("b.mp3"))), "b");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (cancel) {
            EXPECT_FALSE(calls.returned.load()) << "the window waited for the flush after Отмена";
        }
    }
}

TEST_F(FileOperationDialogsTest, AFailedFlushNamesTheTargetFolderAndTheSongsItMayHaveCost)
{
    const QString head =
        QStringLiteral("Не удалось записать на диск файлы, скопированные в папку:\n") +
        temp.filePath(QStringLiteral("dst")) +
        QStringLiteral("\n\nОшибка при записи скопированных файлов на диск: Ошибка "
                       "ввода-вывода.\n\nЭтих файлов может не оказаться на диске ");
    const QString tail = QStringLiteral("\n\n«Повторить» скопирует их заново; «Пропустить» "
                                        "оставит их как есть, не проверенными.");
    const struct {
        int songs;
        QString listed; // after the heading, up to the answers
    } cases[] = {
        {1, QStringLiteral("(1):\n01.mp3")},
        // Ten by name, then how many more.
        {12, QStringLiteral("(12):\n01.mp3\n02.mp3\n03.mp3\n04.mp3\n05.mp3\n06.mp3\n07.mp3\n"
                            "08.mp3\n09.mp3\n10.mp3\nи ещё 2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.songs);
        std::vector<std::string> sources;
        QStringList names;
        for (int i = 1; i <= c.songs; ++i) {
            // Padded to two digits, so 1 gives "01.mp3", matching both the box's list and the
            // sorted folder listing.
            const QString name = QStringLiteral("%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(test::WriteBytes(Src(name), name.toStdString()));
            sources.push_back(Bytes(Src(name)));
            names << name;
        }
        SlowFlushCalls calls;
        // Released up front, so the flush does not wait and fails at once with EIO.
        calls.released.store(true);
        calls.fails = true;
        SeenBox seen;
        AnswerBox(QStringLiteral("FileFailureBox"), &owner, &seen, QStringLiteral("Пропустить"));

        const bool result =
            RunFileOperationWithDialogs(&owner, FileOperationKind::Copy, sources, Target(), calls);

        EXPECT_FALSE(result);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, QStringLiteral("Копирование файлов"));
        EXPECT_EQ(seen.text, head + c.listed + tail);
        // "Пропустить" leaves the copies as they are.
        EXPECT_EQ(TargetFiles(), names);
        // Both folders are emptied so the twelve-song case does not meet "01.mp3" left by the
        // first case.
        for (const QString& name : names) {
            QFile::remove(Src(name));
            QFile::remove(Dst(name));
        }
    }
}

} // namespace

