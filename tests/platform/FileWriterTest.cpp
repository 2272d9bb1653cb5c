/*
 * Exercises FileWriter::WriteFile through SystemFileWriter and through FaultyWriter, which injects
 * one error at a chosen step. WriteFile hands a producer a ByteSink, and the producer returns
 * whether it finished. The returned Outcome gives a kind (Written, NotCreated or WriteFailed) and
 * an errno value. Each test works in a fresh QTemporaryDir and checks the saved bytes and the
 * permissions. Links must be followed to their target. After every save, success or failure, the
 * folder listing must show no name beyond the expected ones.
 */
#include "platform/FileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/FaultyWriter.h"
#include "tests/support/TestSupport.h"

namespace oribel {
namespace {

using Kind = FileWriter::Outcome::Kind;
using test::FaultyWriter;

// The existing playlist, with CRLF line ends; every failure case must leave exactly these bytes in
// place.
const std::string kOld = "#EXTM3U\r\nold contents\r\n";

// Writes `text` through `writer`, as one piece.
FileWriter::Outcome WriteText(const FileWriter& writer, const std::string& name,
                              const std::string& text)
{
    // The producer returns what the sink returns, so a sink that refuses the text makes the
    // producer report failure too.
    return writer.WriteFile(name, [&](const ByteSink& sink) { return sink(text); });
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits; a failed stat records a non-fatal failure and yields 0 from the zeroed struct.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string Path(const char* name) const
    {
        // encodeName turns the Qt path into the local 8-bit bytes that chmod, symlink and mount
        // take.
        return QFile::encodeName(dir.filePath(QString::fromUtf8(name))).toStdString();
    }
    static std::string Read(const std::string& path)
    {
        return test::ReadBytes(QFile::decodeName(QByteArray::fromStdString(path)));
    }
    static bool Write(const std::string& path, const std::string& bytes)
    {
        return test::WriteBytes(QFile::decodeName(QByteArray::fromStdString(path)), bytes);
    }
    // The names in the folder: a failed or finished save leaves no temporary file behind.
    QStringList Names() const
    {
        // Hidden is included so that a dot-named leftover is not missed; sorting by name makes the
        // comparison with a literal list order-independent.
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(FileWriterTest, CreatesANewFileWithTheUsualPermissions)
{
    // With umask 022 the expected 0644 is read-write for the owner and read-only for the rest; the
    // old mask is restored at once so that later tests are unaffected.
    const mode_t mask = ::umask(022);
    const FileWriter::Outcome outcome = WriteText(SystemFileWriter(), Path("new.m3u"), "abc");
    ::umask(mask);
    EXPECT_EQ(outcome.kind, Kind::Written);
    EXPECT_EQ(Read(Path("new.m3u")), "abc");
    EXPECT_EQ(ModeOf(Path("new.m3u")), 0644u);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("new.m3u")});
}

TEST_F(FileWriterTest, ReplacesAFileKeepingItsPermissions)
{
    ASSERT_TRUE(Write(Path("list.m3u"), kOld));
    // 0640 differs from what a fresh file gets, so a replacement that recreated the file would
    // show up as 0644.
    ASSERT_EQ(::chmod(Path("list.m3u").c_str(), 0640), 0);
    EXPECT_EQ(WriteText(SystemFileWriter(), Path("list.m3u"), "new").kind, Kind::Written);
    EXPECT_EQ(Read(Path("list.m3u")), "new");
    EXPECT_EQ(ModeOf(Path("list.m3u")), 0640u);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("list.m3u")});
}

TEST_F(FileWriterTest, ASymbolicLinkHasItsTargetReplaced)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")));
    ASSERT_TRUE(Write(Path("real/list.m3u"), kOld));
    // The relative target resolves against the link's own folder, and chain.m3u points at that
    // link, so writing chain.m3u goes through two links.
    ASSERT_EQ(::symlink("real/list.m3u", Path("relative.m3u").c_str()), 0);
    ASSERT_EQ(::symlink(Path("relative.m3u").c_str(), Path("chain.m3u").c_str()), 0);
    ASSERT_EQ(::symlink("real/later.m3u", Path("dangling.m3u").c_str()), 0);

    EXPECT_EQ(WriteText(SystemFileWriter(), Path("chain.m3u"), "through").kind, Kind::Written);
    EXPECT_EQ(Read(Path("real/list.m3u")), "through");
    // Both links must still be links and not have been overwritten by regular files.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("chain.m3u"))).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("relative.m3u"))).isSymLink());

    // A link to a file that does not exist yet creates that file.
    EXPECT_EQ(WriteText(SystemFileWriter(), Path("dangling.m3u"), "made").kind, Kind::Written);
    EXPECT_EQ(Read(Path("real/later.m3u")), "made");
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("dangling.m3u"))).isSymLink());

    // A link to itself cannot resolve, so the writer reports NotCreated with ELOOP before creating
    // anything.
    ASSERT_EQ(::symlink("loop.m3u", Path("loop.m3u").c_str()), 0);
    const FileWriter::Outcome loop = WriteText(SystemFileWriter(), Path("loop.m3u"), "x");
    EXPECT_EQ(loop.kind, Kind::NotCreated);
    EXPECT_EQ(loop.error, ELOOP);
}

TEST_F(FileWriterTest, NamesThatCannotBeCreatedChangeNothing)
{
    // A folder named like a playlist gives the EISDIR case.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder.m3u")));
    ASSERT_TRUE(Write(Path("locked.m3u"), kOld));
    ASSERT_EQ(::chmod(Path("locked.m3u").c_str(), 0444), 0);
    const struct {
        const char* name;
        std::string path;
        int error;
    } cases[] = {
        {"missing folder", Path("missing/list.m3u"), ENOENT},
        {"name of a folder", Path("folder.m3u"), EISDIR},
        // Refused even where the system would let the user write it (as root).
        {"read-only file", Path("locked.m3u"), EACCES},
        {"empty name", std::string(), ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileWriter::Outcome outcome = WriteText(SystemFileWriter(), c.path, "x");
        EXPECT_EQ(outcome.kind, Kind::NotCreated);
        EXPECT_EQ(outcome.error, c.error);
    }
    // No failed case may have touched the read-only file or left a temporary file beside it.
    EXPECT_EQ(Read(Path("locked.m3u")), kOld);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("folder.m3u"), QStringLiteral("locked.m3u")}));
}

TEST_F(FileWriterTest, AFailureAnywhereLeavesTheOldFileByteForByte)
{
    // 3 MiB, so the failure after 1000000 bytes lands inside the text and not after it.
    const std::string big(3 * 1024 * 1024, 'y');
    struct Case {
        const char* name;
        void (*arm)(FaultyWriter&);
        Kind kind;
        int error;
    };
    const Case cases[] = {
        {"cannot create", [](FaultyWriter& w) { w.openError = EACCES; }, Kind::NotCreated, EACCES},
        {"disk full at once", [](FaultyWriter& w) { w.writeFailsAfter = 0; }, Kind::WriteFailed,
         ENOSPC},
        {"disk full midway", [](FaultyWriter& w) { w.writeFailsAfter = 1000000; },
         Kind::WriteFailed, ENOSPC},
        {"flush to disk fails", [](FaultyWriter& w) { w.syncError = EIO; }, Kind::WriteFailed, EIO},
        {"replacing fails", [](FaultyWriter& w) { w.replaceError = EIO; }, Kind::WriteFailed,
         EIO},
    };
    ASSERT_TRUE(Write(Path("list.m3u"), kOld));
    // The file is written once, so each case also proves that the previous case left kOld intact.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyWriter writer;
        c.arm(writer);
        const FileWriter::Outcome outcome = WriteText(writer, Path("list.m3u"), big);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(Read(Path("list.m3u")), kOld);
        EXPECT_EQ(Names(), QStringList{QStringLiteral("list.m3u")});
    }
    // The producer giving up leaves it unchanged as well.
    const FileWriter::Outcome stopped =
        SystemFileWriter().WriteFile(Path("list.m3u"), [](const ByteSink& sink) {
            // The producer ignores the sink's result and gives up after a partial write; that must
            // count as WriteFailed.
            sink("partial");
            return false;
        });
    EXPECT_EQ(stopped.kind, Kind::WriteFailed);
    EXPECT_EQ(Read(Path("list.m3u")), kOld);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("list.m3u")});
}

TEST_F(FileWriterTest, AFullFileSystemLeavesTheOldFileByteForByte)
{
    // A real small file system: a 64 KiB tmpfs, where the system lets us mount one.
    const std::string mountPoint = Path("small");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("small")));
    // Mounting needs privileges, so the test is skipped where mount is refused.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the fault-injection test covers a full disk";
    // The destructor unmounts even when an ASSERT ends the test early; MNT_DETACH detaches even if
    // the mount is still busy.
    struct Unmount {
        std::string point;
        ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string name = mountPoint + "/list.m3u";
    // The 20000 old bytes fit in 64 KiB, but 20000 + 200000 cannot, so the new copy runs out of
    // space while the old copy still exists.
    const std::string old(20000, 'o');
    ASSERT_TRUE(Write(name, old));
    const FileWriter::Outcome outcome =
        WriteText(SystemFileWriter(), name, std::string(200000, 'n'));
    EXPECT_EQ(outcome.kind, Kind::WriteFailed);
    EXPECT_EQ(outcome.error, ENOSPC);
    EXPECT_EQ(Read(name), old);
    EXPECT_EQ(QDir(QFile::decodeName(QByteArray::fromStdString(mountPoint)))
                  .entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("list.m3u")});
    // A list that fits still saves there.
    EXPECT_EQ(WriteText(SystemFileWriter(), name, "fits").kind, Kind::Written);
    EXPECT_EQ(Read(name), "fits");
}

} // namespace
} // namespace oribel
