// File commands and saves against a share that hangs: one call waits until the test releases it
// (as a dead NFS or SMB server holds a process), takes a long time, or fails once the share
// answers. Whatever the stuck call, "Отмена" closes the progress window within about a second,
// and when the call finally returns the abandoned work changes nothing more: no copy is given a
// name, no source is removed, no playlist is replaced, nothing hidden is left behind.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/M3uWriter.h"
#include "platform/FileOperationDialogs.h"
#include "platform/FileOperationEngine.h"
#include "platform/FileWriter.h"
#include "tests/support/Folders.h"
#include "tests/support/SourceAndTarget.h"
#include "tests/support/TestSupport.h"

namespace oribel {
namespace {

using Clock = std::chrono::steady_clock;

// The steps of a file command that can wait on a share.
enum class Step {
    OpenSource,  // opening (or looking at) the source
    CopyBytes,   // copying the bytes
    FlushCopy,   // syncing a copy before its source is removed
    NameCopy,    // giving the finished copy its name
    RemoveSource // unlinking the source (delete, or the end of a move)
};

const char* StepName(Step step)
{
    switch (step) {
    case Step::OpenSource:
        return "open source";
    case Step::CopyBytes:
        return "copy bytes";
    case Step::FlushCopy:
        return "flush copy";
    case Step::NameCopy:
        return "name copy";
    case Step::RemoveSource:
        return "remove source";
    }
    return "?";
}

// A gate a stuck call waits at until the test opens it.
class Gate {
public:
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    void Open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool Waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_waiting = 0;
    bool m_open = false;
};

// The real calls, except that on the file whose name holds `stuckName` the calls of `step` wait
// at the gate, or (with `delayMs`) every call on any file takes that long. After the gate opens
// a stuck call fails with `errorAfter` when set, else does its work. Every call is counted, so
// the test can tell when the abandoned worker has gone quiet.
class StuckCalls : public FileSystemCalls {
public:
    StuckCalls(Step step, std::string stuckName) : m_step(step), m_name(std::move(stuckName)) {}

    int delayMs = 0;
    int errorAfter = 0;
    bool crossDevice = false;
    Gate gate;

    int Open(const std::string& path, int flags, mode_t mode) const override
    {
        const Enter enter(*this);
        if ((flags & O_CREAT) == 0 && (flags & O_DIRECTORY) == 0)
            m_onStuckFile.store(!m_name.empty() && path.find("/src/" + m_name) != std::string::npos);
        if ((flags & O_CREAT) == 0 && Stuck(Step::OpenSource, path))
            return Failing();
        return FileSystemCalls::Open(path, flags, mode);
    }
    ssize_t CopyFileRange(int in, int out, size_t length) const override
    {
        const Enter enter(*this);
        if (StuckOnFile(Step::CopyBytes))
            return Failing();
        return FileSystemCalls::CopyFileRange(in, out, length);
    }
    ssize_t Read(int fd, void* buffer, size_t length) const override
    {
        const Enter enter(*this);
        if (StuckOnFile(Step::CopyBytes))
            return Failing();
        return FileSystemCalls::Read(fd, buffer, length);
    }
    int Fsync(int fd) const override
    {
        const Enter enter(*this);
        struct stat st {};
        // Only a file's flush, not its folder's.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && StuckOnFile(Step::FlushCopy))
            return Failing();
        return FileSystemCalls::Fsync(fd);
    }
    int LinkUnnamed(int fd, const std::string& path) const override
    {
        const Enter enter(*this);
        if (Stuck(Step::NameCopy, path))
            return Failing();
        return FileSystemCalls::LinkUnnamed(fd, path);
    }
    int RenameNoReplace(const std::string& from, const std::string& to) const override
    {
        const Enter enter(*this);
        const bool hidden = from.find("/.oribel-") != std::string::npos;
        if (hidden && Stuck(Step::NameCopy, to))
            return Failing();
        if (!hidden && crossDevice && from.find("/src/") != std::string::npos &&
            to.find("/src/") == std::string::npos) {
            errno = EXDEV;
            return -1;
        }
        return FileSystemCalls::RenameNoReplace(from, to);
    }
    int Unlink(const std::string& path) const override
    {
        const Enter enter(*this);
        // A moved source is removed under the private name it was first given.
        const bool asideOfStuckFile =
            path.find("/src/.oribel-") != std::string::npos && m_onStuckFile.load();
        if ((asideOfStuckFile || path.find("/.oribel-") == std::string::npos) &&
            StuckIf(Step::RemoveSource,
                    asideOfStuckFile || path.find("/src/" + m_name) != std::string::npos))
            return Failing();
        return FileSystemCalls::Unlink(path);
    }
    int Lstat(const std::string& path, struct stat* st) const override
    {
        const Enter enter(*this);
        if (Stuck(Step::OpenSource, path))
            return Failing();
        return FileSystemCalls::Lstat(path, st);
    }
    int Close(int fd) const override
    {
        const Enter enter(*this);
        return FileSystemCalls::Close(fd);
    }

    // True once no call has been under way for `quietMs`.
    bool Quiet(int quietMs) const
    {
        const std::lock_guard lock(m_mutex);
        return m_inFlight == 0 && Clock::now() - m_lastCall > std::chrono::milliseconds(quietMs);
    }

private:
    // Marks a call as under way for its duration.
    class Enter {
    public:
        explicit Enter(const StuckCalls& calls) : m_calls(calls)
        {
            const std::lock_guard lock(m_calls.m_mutex);
            ++m_calls.m_inFlight;
        }
        ~Enter()
        {
            const std::lock_guard lock(m_calls.m_mutex);
            --m_calls.m_inFlight;
            m_calls.m_lastCall = Clock::now();
        }
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;

    private:
        const StuckCalls& m_calls;
    };

    // Waits as the share would; true when the call is then to fail. The copy's name is looked
    // for in the target folder, every other step's path in the source folder.
    bool Stuck(Step step, const std::string& path) const
    {
        const std::string needle = (step == Step::NameCopy ? "/dst/" : "/src/") + m_name;
        return StuckIf(step, !m_name.empty() && path.find(needle) != std::string::npos);
    }
    bool StuckOnFile(Step step) const { return StuckIf(step, m_onStuckFile.load()); }
    bool StuckIf(Step step, bool onStuckFile) const
    {
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (step != m_step || !onStuckFile)
            return false;
        const_cast<Gate&>(gate).Wait();
        return errorAfter != 0;
    }
    int Failing() const
    {
        errno = errorAfter;
        return -1;
    }

    const Step m_step;
    const std::string m_name;
    mutable std::atomic<bool> m_onStuckFile{false};
    mutable std::mutex m_mutex;
    mutable int m_inFlight = 0;
    mutable Clock::time_point m_lastCall = Clock::now();
};

// Every file of a folder, hidden ones included, by byte name.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : test::FolderListing(folder))
        names.push_back(name);
    return names;
}

class StuckShareTest : public test::SourceAndTargetFolders {
protected:
    void SetUp() override
    {
        test::SourceAndTargetFolders::SetUp();
        owner.resize(300, 200);
        owner.show();
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            ASSERT_TRUE(test::WriteFileBytes(Src(name), std::string(100000, name[0])));
    }
    void TearDown() override { test::CancelModalHandlers(); }

    std::vector<std::string> Sources() const { return {Src("a.mp3"), Src("b.mp3"), Src("c.mp3")}; }

    // Runs the command, answering "Да" to the delete question; once `calls` holds a call at its
    // gate, presses "Отмена" in the progress window. Returns the command's result;
    // `cancelToReturnMs` is the time from the press to the return, `shownFile` the file the
    // progress window named then. A failure question shown at any time until the worker settles
    // is recorded in `failureAsked` and closed.
    bool RunAndCancelWhenStuck(FileOperationKind kind, StuckCalls& calls, qint64& cancelToReturnMs,
                               QString& shownFile)
    {
        QElapsedTimer sinceCancel;
        failureAsked = false;
        watcher = std::make_unique<QTimer>();
        QObject::connect(watcher.get(), &QTimer::timeout, watcher.get(), [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            if (modal->objectName() == QStringLiteral("FileFailureBox")) {
                failureAsked = true;
                modal->close();
            } else if (modal->objectName() == QStringLiteral("ConfirmDeleteBox")) {
                for (QAbstractButton* b : qobject_cast<QMessageBox*>(modal)->buttons())
                    if (b->text() == QStringLiteral("Да"))
                        QTest::mouseClick(b, Qt::LeftButton);
            } else if (modal->objectName() == QStringLiteral("FileOperationProgress") &&
                       !sinceCancel.isValid() && calls.gate.Waiting()) {
                if (auto* label = modal->findChild<QLabel*>(QStringLiteral("lFile")))
                    shownFile = label->text();
                auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("bCancel"));
                sinceCancel.start();
                if (cancel != nullptr)
                    QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        watcher->start(20);
        const bool result = RunFileOperationWithDialogs(&owner, kind, Sources(), dst, calls);
        cancelToReturnMs = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        return result;
    }

    // Lets the stuck call return and waits until the abandoned worker has gone quiet.
    void ReleaseAndSettle(StuckCalls& calls)
    {
        calls.gate.Open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls.Quiet(300); }, 10000));
        QTest::qWait(50);
        watcher.reset();
    }

    std::unique_ptr<QTimer> watcher;
    bool failureAsked = false;
    QWidget owner;
};

// Where the stuck file is once everything settled.
enum class Fate {
    AtSource,    // in its place, nothing at the target
    Moved,       // only at the target, complete (the stuck call itself finished the move)
    Deleted,     // gone (the stuck call itself was the deletion)
};

struct StuckCase {
    FileOperationKind kind;
    bool crossDevice;
    Step step;
    int errorAfter; // 0: the call does its work when the share answers
    Fate fate;
};

TEST_F(StuckShareTest, CancelClosesAtOnceAndTheStuckCallChangesNothingMore)
{
    const StuckCase cases[] = {
        {FileOperationKind::Copy, false, Step::OpenSource, 0, Fate::AtSource},
        {FileOperationKind::Copy, false, Step::OpenSource, EIO, Fate::AtSource},
        {FileOperationKind::Copy, false, Step::CopyBytes, 0, Fate::AtSource},
        {FileOperationKind::Copy, false, Step::NameCopy, 0, Fate::AtSource},
        {FileOperationKind::Move, false, Step::OpenSource, 0, Fate::AtSource},
        {FileOperationKind::Move, false, Step::OpenSource, ENOTCONN, Fate::AtSource},
        {FileOperationKind::Move, true, Step::CopyBytes, 0, Fate::AtSource},
        {FileOperationKind::Move, true, Step::FlushCopy, 0, Fate::AtSource},
        {FileOperationKind::Move, true, Step::NameCopy, 0, Fate::AtSource},
        {FileOperationKind::Move, true, Step::RemoveSource, 0, Fate::Moved},
        {FileOperationKind::Delete, false, Step::OpenSource, 0, Fate::AtSource},
        {FileOperationKind::Delete, false, Step::RemoveSource, 0, Fate::Deleted},
        {FileOperationKind::Delete, false, Step::RemoveSource, EIO, Fate::AtSource},
    };
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(std::string(FileOperationCaption(c.kind).toStdString()) +
                     (c.crossDevice ? " across file systems" : "") + ", stuck at " +
                     StepName(c.step) + ", then " + (c.errorAfter != 0 ? "fails" : "works"));
        for (const std::string& name : Names(dst))
            ::unlink(Dst(name).c_str());
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            ASSERT_TRUE(test::WriteFileBytes(Src(name), std::string(100000, name[0])));

        // The calls outlive the command: the worker left behind still uses them.
        auto calls = std::make_shared<StuckCalls>(c.step, "b.mp3");
        calls->crossDevice = c.crossDevice;
        calls->errorAfter = c.errorAfter;
        qint64 cancelToReturnMs = -1;
        QString shownFile;
        const bool result = RunAndCancelWhenStuck(c.kind, *calls, cancelToReturnMs, shownFile);

        EXPECT_FALSE(result);
        EXPECT_GE(cancelToReturnMs, 0) << "never stuck";
        EXPECT_LT(cancelToReturnMs, 2500) << "the window waited on the stuck call";
        EXPECT_EQ(shownFile, QStringLiteral("b.mp3"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        ReleaseAndSettle(*calls);
        EXPECT_FALSE(failureAsked) << "a call that failed after the cancel asked the user";

        // The file before the stuck one was done, the one after it never touched.
        const auto target = test::FolderListing(dst);
        const std::string a(100000, 'a');
        const std::string b(100000, 'b');
        const std::string cc(100000, 'c');
        if (c.kind == FileOperationKind::Delete) {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(Src("a.mp3"))));
        } else {
            EXPECT_EQ(target.count("a.mp3"), 1u);
            EXPECT_EQ(test::ReadFileBytes(Dst("a.mp3")), a);
        }
        EXPECT_EQ(test::ReadFileBytes(Src("c.mp3")), cc);
        EXPECT_EQ(target.count("c.mp3"), 0u);

        bool atSource = false;
        const std::string source = test::ReadFileBytes(Src("b.mp3"), &atSource);
        bool atTarget = false;
        const std::string copy = test::ReadFileBytes(Dst("b.mp3"), &atTarget);
        switch (c.fate) {
        case Fate::AtSource:
            EXPECT_TRUE(atSource && source == b);
            EXPECT_FALSE(atTarget) << "the abandoned work gave the copy a name";
            break;
        case Fate::Moved:
            EXPECT_FALSE(atSource);
            EXPECT_TRUE(atTarget && copy == b);
            break;
        case Fate::Deleted:
            EXPECT_FALSE(atSource);
            break;
        }
        for (const std::string& name : Names(dst))
            EXPECT_TRUE(name == "a.mp3" || name == "b.mp3") << "left in the target: " << name;
    }
}

TEST_F(StuckShareTest, CancelOnASlowShareIsSeenAtOnce)
{
    std::vector<std::string> sources;
    for (int i = 0; i < 40; ++i) {
        const std::string path = Src("slow" + std::to_string(i) + ".mp3");
        ASSERT_TRUE(test::WriteFileBytes(path, std::string(1000, 's')));
    }
    for (const FileOperationKind kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        SCOPED_TRACE(FileOperationCaption(kind).toStdString());
        auto calls = std::make_shared<StuckCalls>(Step::OpenSource, std::string());
        calls->delayMs = 200; // every call, as on a share far away
        calls->crossDevice = kind == FileOperationKind::Move;
        qint64 cancelToReturnMs = -1;
        QString shownFile;
        sources.clear();
        for (int i = 0; i < 40; ++i)
            sources.push_back(Src("slow" + std::to_string(i) + ".mp3"));

        QElapsedTimer sinceCancel;
        auto* poll = new QTimer(&owner);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal->objectName() != QStringLiteral("FileOperationProgress"))
                return;
            poll->stop();
            if (auto* label = modal->findChild<QLabel*>(QStringLiteral("lFile")))
                shownFile = label->text();
            sinceCancel.start();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        poll->start(20);
        const bool result = RunFileOperationWithDialogs(&owner, kind, sources, dst, *calls);
        cancelToReturnMs = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        delete poll;

        EXPECT_FALSE(result);
        EXPECT_TRUE(shownFile.startsWith(QStringLiteral("slow"))) << shownFile.toStdString();
        EXPECT_GE(cancelToReturnMs, 0);
        EXPECT_LT(cancelToReturnMs, 2500);
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls->Quiet(400); }, 10000));
        // Every file is whole in one place or the other, and most were never reached.
        size_t reached = 0;
        for (const std::string& path : sources) {
            bool here = false;
            bool there = false;
            const std::string name = path.substr(path.rfind('/') + 1);
            const std::string at = test::ReadFileBytes(path, &here);
            const std::string copy = test::ReadFileBytes(Dst(name), &there);
            EXPECT_TRUE((here && at == std::string(1000, 's')) ||
                        (there && copy == std::string(1000, 's')))
                << path;
            reached += there ? 1 : 0;
            if (kind == FileOperationKind::Move && there && !here) {
                ASSERT_TRUE(test::WriteFileBytes(path, std::string(1000, 's')));
            }
        }
        EXPECT_LT(reached, sources.size() / 2);
        for (const std::string& name : Names(dst)) {
            EXPECT_EQ(name.find(".oribel-"), std::string::npos) << name;
            ::unlink(Dst(name).c_str());
        }
    }
}

// ---- Saving -------------------------------------------------------------------------------------

// A writer whose write or flush waits at a gate; meanwhile the test cancels.
class StuckWriter : public FileWriter {
public:
    enum class At { Write, Sync };
    StuckWriter(At at, bool unnamed) : m_at(at), m_unnamed(unnamed) {}
    Gate gate;

protected:
    int OpenUnnamed(const std::string& folder, mode_t mode) const override
    {
        if (!m_unnamed) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileWriter::OpenUnnamed(folder, mode);
    }
    ssize_t Write(int fd, const char* data, size_t size) const override
    {
        if (m_at == At::Write)
            const_cast<Gate&>(gate).Wait();
        return FileWriter::Write(fd, data, size);
    }
    int Sync(int fd) const override
    {
        if (m_at == At::Sync)
            const_cast<Gate&>(gate).Wait();
        return FileWriter::Sync(fd);
    }

private:
    const At m_at;
    const bool m_unnamed;
};

TEST_F(StuckShareTest, ASaveCancelledWhileItsWriteOrFlushHangsNeverReplacesThePlaylist)
{
    const std::string old = "#EXTM3U\r\nold.mp3\r\n";
    const std::string name = Dst("list.m3u");
    for (const bool unnamed : {true, false}) {
        for (const StuckWriter::At at : {StuckWriter::At::Write, StuckWriter::At::Sync}) {
            SCOPED_TRACE(std::string(at == StuckWriter::At::Write ? "write" : "flush") +
                         (unnamed ? "" : ", hidden temporary name"));
            ASSERT_TRUE(test::WriteFileBytes(name, old));
            StuckWriter writer(at, unnamed);
            std::atomic<bool> cancelled{false};
            FileWriter::Outcome outcome;
            std::thread saving([&] {
                const std::vector<PlaylistEntry> entries(3);
                outcome = writer.WriteFile(
                    name,
                    [&](const ByteSink& sink) { return WritePlaylist(entries, sink); },
                    [&] { return cancelled.load(); });
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return writer.gate.Waiting(); }, 10000));
            cancelled.store(true);
            writer.gate.Open();
            saving.join();
            EXPECT_EQ(outcome.kind, FileWriter::Outcome::Kind::WriteFailed);
            EXPECT_EQ(outcome.error, ECANCELED);
            EXPECT_EQ(test::ReadFileBytes(name), old);
            EXPECT_EQ(Names(dst), std::vector<std::string>{"list.m3u"});
        }
    }
}

} // namespace
} // namespace oribel
