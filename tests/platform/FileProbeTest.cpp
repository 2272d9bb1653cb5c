#include "platform/FileProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Errors.h"
#include "platform/FileSource.h"
#include "tests/support/HangingProbe.h"
#include "tests/support/TestSupport.h"

using namespace oribel;

namespace {

std::string Bytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The probe answers alike whatever it met just before on its thread: after a run of files that
// are there, and after a run of names that are not, where it looks at a name before it opens it.
enum class Before { Found, Missed };

const Before kBefore[] = {Before::Found, Before::Missed};

const char* Name(Before before)
{
    return before == Before::Found ? "after files that are there" : "after names that are not";
}

class FileProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("prime.mp3")), "x"));
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Probes a file that is there, or a name that is not, as many times as the probe remembers.
    void Prime(Before before)
    {
        const std::string name = Bytes(Path(before == Before::Found ? QStringLiteral("prime.mp3")
                                                                    : QStringLiteral("never.mp3")));
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(probe.FileSize(name), before == Before::Found ? 1 : -1);
    }

    QTemporaryDir dir;
    const FileProbe& probe = SystemFileProbe();
};

TEST_F(FileProbeTest, SizesRegularFilesAndRefusesEverythingElse)
{
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("a.mp3")), "12345"));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("empty.mp3")), ""));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::symlink("a.mp3", Bytes(Path(QStringLiteral("link.mp3"))).c_str()), 0);
    ASSERT_EQ(::symlink("gone.mp3", Bytes(Path(QStringLiteral("dangling.mp3"))).c_str()), 0);

    const struct {
        const char* name;
        int64_t size;
        Existence exists;
    } cases[] = {
        {"a.mp3", 5, Existence::Exists},         {"empty.mp3", 0, Existence::Exists},
        {"missing.mp3", -1, Existence::Missing}, {"folder", -1, Existence::Missing},
        {"link.mp3", 5, Existence::Exists},      {"dangling.mp3", -1, Existence::Missing},
        {"a.mp3/below", -1, Existence::Missing}, // ENOTDIR
    };
    for (const Before before : kBefore) {
        SCOPED_TRACE(Name(before));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Prime(before);
            const std::string path = Bytes(Path(QLatin1String(c.name)));
            EXPECT_EQ(probe.FileSize(path), c.size);
            EXPECT_EQ(probe.FileExists(path), c.exists);
        }
    }
    EXPECT_EQ(probe.FileSize(""), -1);
    EXPECT_EQ(probe.FileExists(""), Existence::Missing);
}

TEST_F(FileProbeTest, OnlyAnAnswerThatNoSuchFileIsThereMeansMissing)
{
    // The file is there: only the system's answer about it differs.
    const std::string path = Bytes(Path(QStringLiteral("on-share.mp3")));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("on-share.mp3")), "abc"));
    const struct {
        int error;
        Existence expected;
    } cases[] = {
        {0, Existence::Exists},
        {ENOENT, Existence::Missing},
        {ENOTDIR, Existence::Missing},
        {EIO, Existence::Unknown},
        {ENOTCONN, Existence::Unknown}, // "Transport endpoint is not connected"
        {EACCES, Existence::Unknown},
        {ETIMEDOUT, Existence::Unknown},
        {EHOSTDOWN, Existence::Unknown},
        {ESTALE, Existence::Unknown},
        {ENAMETOOLONG, Existence::Unknown},
        {ELOOP, Existence::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        test::HangingProbe failing;
        if (c.error != 0)
            failing.Fail("on-share", c.error);
        EXPECT_EQ(failing.FileExists(path), c.expected);
    }
}

TEST_F(FileProbeTest, PathsThatNameNoFileAreMissingWithoutAsking)
{
    // Every look at the file system fails here: these answers cannot come from it.
    test::HangingProbe failing;
    failing.Fail("", EIO);
    for (const std::string& path :
         {std::string(), std::string("/a\0b", 5), std::string("http://host/a.mp3"),
          std::string("file:///a.mp3")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failing.FileExists(path), Existence::Missing);
    }
    // A folder is no file, whatever else is there.
    EXPECT_EQ(SystemFileProbe().FileExists(Bytes(dir.path())), Existence::Missing);
}

TEST_F(FileProbeTest, SparseFileOfFiveGigabytesGivesItsTrueSize)
{
    const QString path = Path(QStringLiteral("big.mp3"));
    const int64_t size = 5LL * 1024 * 1024 * 1024 + 17;
    ASSERT_TRUE(test::WriteBytes(path, ""));
    ASSERT_EQ(::truncate(Bytes(path).c_str(), size), 0);
    EXPECT_EQ(probe.FileSize(Bytes(path)), size);
}

TEST_F(FileProbeTest, LongPathsAreProbedLikeShortOnes)
{
    QString folder = dir.path();
    for (int i = 0; i < 6; ++i) {
        folder += QStringLiteral("/a_rather_long_folder_name_for_testing_%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    const QString path = folder + QStringLiteral("/song.mp3");
    ASSERT_GT(path.size(), 200);
    ASSERT_TRUE(test::WriteBytes(path, "abc"));
    EXPECT_EQ(probe.FileSize(Bytes(path)), 3);
    EXPECT_EQ(probe.FileExists(Bytes(path)), Existence::Exists);
}

TEST_F(FileProbeTest, NamesBelowAMissingFolderAreMissingUntilItComes)
{
    // After a run of missing names, a folder found missing answers for the names below it for a
    // moment; a folder whose name merely begins the same is looked at as ever, and once the
    // folder is there its files are seen.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("gone-not/a"))));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("gone-not/a/song.mp3")), "abc"));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("gonesong.mp3")), "abcd"));
    const std::string below = Bytes(Path(QStringLiteral("gone/a/song.mp3")));
    Prime(Before::Missed);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(probe.FileSize(Bytes(Path(QStringLiteral("gone/a/%1.mp3").arg(i)))), -1);
    EXPECT_EQ(probe.FileSize(below), -1);
    EXPECT_EQ(probe.FileSize(Bytes(Path(QStringLiteral("gone-not/a/song.mp3")))), 3);
    Prime(Before::Missed);
    EXPECT_EQ(probe.FileSize(below), -1);
    EXPECT_EQ(probe.FileSize(Bytes(Path(QStringLiteral("gonesong.mp3")))), 4);
    // The folder comes (a stick plugged in); a moment later its files are seen, also while
    // every other name keeps missing.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("gone/a"))));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("gone/a/song.mp3")), "12345"));
    QTest::qWait(300);
    Prime(Before::Missed);
    EXPECT_EQ(probe.FileSize(below), 5);
    EXPECT_EQ(probe.FileExists(below), Existence::Exists);
}

// Descriptors the process has open now.
int OpenDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

TEST_F(FileProbeTest, ASessionAnswersAsEachLookAloneAndLetsItsFoldersGo)
{
    // In a session the probe looks names up from folders it keeps open: the answers are those of
    // a look from the root, whatever the order, links and ".." included.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("a/b/sub"))));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("a/c"))));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("a/b/one.mp3")), "123"));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("a/b/two.mp3")), "12345"));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("a/c/three.mp3")), "1234567"));
    ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("a/b/sub/four.mp3")), "12"));
    ASSERT_EQ(::symlink("b", Bytes(Path(QStringLiteral("a/l"))).c_str()), 0);
    ASSERT_EQ(::mkfifo(Bytes(Path(QStringLiteral("a/b/pipe"))).c_str(), 0600), 0);
    const struct {
        const char* name;
        int64_t size;
    } cases[] = {
        {"a/b/one.mp3", 3},     {"a/b/two.mp3", 5},     {"a/b/one.mp3", 3},
        {"a/c/three.mp3", 7},   {"a/b/../c/three.mp3", 7}, {"a/l/one.mp3", 3},
        {"a/l/../c/three.mp3", 7}, {"a/b/sub/four.mp3", 2}, {"a/b/missing.mp3", -1},
        {"a/b/pipe", -1},       {"a/b", -1},            {"a/b/one.mp3/x", -1},
        {"a/b/two.mp3", 5},     {"a/gone/one.mp3", -1}, {"a/b/one.mp3", 3},
    };
    const int before = OpenDescriptors();
    {
        const FileProbe::Session session;
        for (int round = 0; round < 3; ++round) {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                EXPECT_EQ(probe.FileSize(Bytes(Path(QLatin1String(c.name)))), c.size);
            }
        }
        // A folder replaced meanwhile (a disk swapped, a collection moved) is seen a moment later.
        ASSERT_EQ(::rename(Bytes(Path(QStringLiteral("a/b"))).c_str(),
                           Bytes(Path(QStringLiteral("a/old"))).c_str()),
                  0);
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("a/b"))));
        ASSERT_TRUE(test::WriteBytes(Path(QStringLiteral("a/b/one.mp3")), "123456789"));
        QTest::qWait(300);
        EXPECT_EQ(probe.FileSize(Bytes(Path(QStringLiteral("a/b/two.mp3")))), -1);
        EXPECT_EQ(probe.FileSize(Bytes(Path(QStringLiteral("a/b/one.mp3")))), 9);
        EXPECT_EQ(probe.FileSize(Bytes(Path(QStringLiteral("a/old/two.mp3")))), 5);
    }
    // Once the session ends, no folder is held open: a disk can be unmounted.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileProbeTest, NamedPipeNeitherBlocksNorGetsASize)
{
    const std::string fifo = Bytes(Path(QStringLiteral("pipe.mp3")));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open of a pipe with no writer would never return.
    for (const Before before : kBefore) {
        SCOPED_TRACE(Name(before));
        Prime(before);
        EXPECT_EQ(probe.FileSize(fifo), -1);
    }
    EXPECT_EQ(probe.FileExists(fifo), Existence::Exists);
}

// Runs `probe` as an unprivileged user when the tests run as root (root reads every file), in a
// child process; returns what it returned, or -2 when that could not be arranged.
int AsUnprivileged(const std::function<int()>& probe)
{
    if (::geteuid() != 0)
        return probe();
    const pid_t child = ::fork();
    if (child < 0)
        return -2;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(254);
        ::_exit(probe() & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 254)
        return -2;
    return WEXITSTATUS(status);
}

TEST_F(FileProbeTest, UnreadableFileHasNoSizeButExists)
{
    const QString path = Path(QStringLiteral("secret.mp3"));
    ASSERT_TRUE(test::WriteBytes(path, "abc"));
    ASSERT_EQ(::chmod(Bytes(dir.path()).c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Bytes(path).c_str(), 0), 0);
    const std::string bytes = Bytes(path);
    for (const Before before : kBefore) {
        SCOPED_TRACE(Name(before));
        const int result = AsUnprivileged([&] {
            Prime(before);
            return (probe.FileSize(bytes) == -1 ? 1 : 0) |
                   (probe.FileExists(bytes) == Existence::Exists ? 2 : 0);
        });
        ASSERT_NE(result, -2) << "could not probe as an unprivileged user";
        EXPECT_EQ(result, 3) << "size -1: " << (result & 1) << ", exists: " << (result & 2);
    }
}

// Whether a file may be read is told by its owner's bits for a file of the prober's own, even
// where the group's or others' bits say otherwise; a file of another owner is asked about.
TEST_F(FileProbeTest, ReadableAsOwnerOrAsAnother)
{
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
    struct Case {
        const char* name;
        bool own;     // owned by the user who probes
        mode_t mode;
        bool sized;   // a size is shown
    };
    const Case cases[] = {
        {"own, owner may read", true, 0600, true},
        {"own, owner may not, others may", true, 0244, false},
        {"own, nobody may", true, 0000, false},
        {"another's, others may read", false, 0644, true},
        {"another's, only its owner may", false, 0600, false},
    };
    ASSERT_EQ(::chmod(Bytes(dir.path()).c_str(), 0755), 0);
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.own && ::geteuid() != 0) {
            skipped = true; // no file of another owner can be made
            continue;
        }
        const QString path = Path(QString::fromUtf8(c.name) + QStringLiteral(".mp3"));
        ASSERT_TRUE(test::WriteBytes(path, "abcd"));
        const std::string bytes = Bytes(path);
        if (c.own && ::geteuid() == 0) {
            ASSERT_EQ(::chown(bytes.c_str(), user, group), 0);
        }
        ASSERT_EQ(::chmod(bytes.c_str(), c.mode), 0);
        const int result = AsUnprivileged([&] { return probe.FileSize(bytes) == 4 ? 1 : 0; });
        ASSERT_NE(result, -2) << "could not probe as an unprivileged user";
        EXPECT_EQ(result == 1, c.sized);
    }
    if (skipped)
        GTEST_SKIP() << "the files of another owner need the suite to run as root";
}

TEST_F(FileProbeTest, FileSourceReadsBytesAndReportsOpenFailures)
{
    const QString path = Path(QStringLiteral("list.m3u"));
    ASSERT_TRUE(test::WriteBytes(path, std::string_view("#EXTM3U\r\n\0x", 11)));
    {
        FileSource source(Bytes(path));
        char buffer[64];
        std::string all;
        while (const size_t n = source.Read(buffer, 4))
            all.append(buffer, n);
        EXPECT_EQ(all, std::string("#EXTM3U\r\n\0x", 11));
    }

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.m3u")));
    const struct {
        QString path;
        const char* message;
    } failures[] = {
        {Path(QStringLiteral("missing.m3u")), "File not found"},
        {Path(QStringLiteral("no/such/folder.m3u")), "File not found"},
        {Path(QStringLiteral("list.m3u/x")), "Invalid filename"},
        {Path(QStringLiteral("folder.m3u")), "File access denied"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path.toStdString());
        try {
            FileSource source(Bytes(f.path));
            char buffer[16];
            source.Read(buffer, sizeof buffer);
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}

} // namespace
