// A save keeps everything the old playlist had: its other names (hard links), owner, group,
// permissions, ACLs and extended attributes. Where a new file cannot take all of that (another
// user's file, a folder that takes no new files, a bind-mounted file), the old file is written in
// place behind a flushed copy of its old text, and nothing is left beside it afterwards. The
// cases a user who is not root meets run as such a user (nobody) when the suite runs as root.

#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/FileWriter.h"
#include "platform/HiddenTemporary.h"
#include "tests/support/Folders.h"
#include "tests/support/Unprivileged.h"

namespace oribel {
namespace {

using Kind = FileWriter::Outcome::Kind;

const std::string kOld = "#EXTM3U\r\n#EXTINF:10,old\r\nold.mp3\r\n";
const std::string kNew = "#EXTM3U\r\n#EXTINF:20,new\r\nnew.mp3\r\n#EXTINF:30,more\r\nmore.mp3\r\n";

FileWriter::Outcome Save(const std::string& path, const std::string& text)
{
    return SystemFileWriter().WriteFile(path,
                                        [&](const ByteSink& sink) { return sink(text); });
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// An access ACL in the system's extended attribute form: version 2, then (tag, permissions, id)
// entries sorted by tag and id.
std::string AclBlob(const std::vector<std::array<uint32_t, 3>>& entries)
{
    std::string blob;
    auto put = [&blob](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            blob.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return blob;
}

constexpr uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                   kOther = 0x20, kNoId = 0xffffffff;

std::string Xattr(const std::string& path, const char* name)
{
    char value[4096];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(n));
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : test::FolderListing(folder))
        names.push_back(name);
    return names;
}

class SaveKeepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        root = QFile::encodeName(temp.path()).toStdString();
        // The unprivileged user must reach the folders the cases make.
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    }

    // A fresh folder `name` with `mode`, owned by `uid`:`gid` when running as root.
    std::string Folder(const std::string& name, mode_t mode, uid_t uid = 0, gid_t gid = 0)
    {
        const std::string folder = root + "/" + name;
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(folder.c_str(), uid, gid), 0);
        }
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        return folder;
    }

    // The file `path` with the old text, `mode`, owned by `uid`:`gid` when running as root.
    static void File(const std::string& path, mode_t mode, uid_t uid = 0, gid_t gid = 0)
    {
        ASSERT_TRUE(test::WriteFileBytes(path, kOld));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
        }
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    QTemporaryDir temp;
    std::string root;
};

TEST_F(SaveKeepsTest, HardLinksAclsAndAttributesStay)
{
    // Other names: every one shows the new text, and the file keeps its count of names.
    {
        SCOPED_TRACE("a second hard link");
        const std::string folder = Folder("links", 0755);
        const std::string list = folder + "/list.m3u";
        File(list, 0644);
        ASSERT_EQ(::link(list.c_str(), (folder + "/other name.m3u").c_str()), 0);
        const struct stat before = StatOf(list);
        EXPECT_EQ(Save(list, kNew).kind, Kind::Written);
        const struct stat after = StatOf(list);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(test::ReadFileBytes(list), kNew);
        EXPECT_EQ(test::ReadFileBytes(folder + "/other name.m3u"), kNew);
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"list.m3u", "other name.m3u"}));
    }
    // Extended attributes of the user's own.
    {
        SCOPED_TRACE("user attributes");
        const std::string folder = Folder("attributes", 0755);
        const std::string list = folder + "/list.m3u";
        File(list, 0640);
        const std::string binary("\x00\x01\xff", 3);
        if (::setxattr(list.c_str(), "user.oribel.test", "kept", 4, 0) != 0) {
            std::fprintf(stderr, "no user attributes here (%s)\n", std::strerror(errno));
        } else {
            ASSERT_EQ(::setxattr(list.c_str(), "user.binary", binary.data(), binary.size(), 0), 0);
            EXPECT_EQ(Save(list, kNew).kind, Kind::Written);
            EXPECT_EQ(test::ReadFileBytes(list), kNew);
            EXPECT_EQ(Xattr(list, "user.oribel.test"), "kept");
            EXPECT_EQ(Xattr(list, "user.binary"), binary);
            EXPECT_EQ(StatOf(list).st_mode & 07777, 0640u);
            EXPECT_EQ(Names(folder), std::vector<std::string>{"list.m3u"});
        }
    }
    // An ACL: another user may write, another group read; the owning group reads only, though
    // the mask (shown as the group's bits) allows writing.
    {
        SCOPED_TRACE("an access ACL");
        const std::string folder = Folder("acl", 0755);
        const std::string list = folder + "/list.m3u";
        File(list, 0644);
        const std::string acl = AclBlob({{kUserObj, 6, kNoId},
                                         {kUser, 6, 1234},
                                         {kGroupObj, 4, kNoId},
                                         {kGroup, 4, 2345},
                                         {kMask, 6, kNoId},
                                         {kOther, 4, kNoId}});
        if (::setxattr(list.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            std::fprintf(stderr, "no ACLs here (%s)\n", std::strerror(errno));
        } else {
            const mode_t mode = StatOf(list).st_mode & 07777;
            EXPECT_EQ(Save(list, kNew).kind, Kind::Written);
            EXPECT_EQ(test::ReadFileBytes(list), kNew);
            EXPECT_EQ(Xattr(list, "system.posix_acl_access"), acl);
            EXPECT_EQ(StatOf(list).st_mode & 07777, mode);
            EXPECT_EQ(Names(folder), std::vector<std::string>{"list.m3u"});
        }
    }
    // Another user's file, saved by root: owner and group stay.
    if (::geteuid() == 0) {
        SCOPED_TRACE("another user's file");
        const std::string folder = Folder("owner", 0755);
        const std::string list = folder + "/list.m3u";
        File(list, 0664, 1234, 2345);
        EXPECT_EQ(Save(list, kNew).kind, Kind::Written);
        const struct stat st = StatOf(list);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_EQ(test::ReadFileBytes(list), kNew);
    }
}

TEST_F(SaveKeepsTest, ABindMountedFileIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can bind-mount a file here";
    const std::string folder = Folder("bind", 0755);
    const std::string list = folder + "/list.m3u";
    const std::string elsewhere = root + "/elsewhere.m3u";
    File(list, 0644);
    File(elsewhere, 0644);
    if (::mount(elsewhere.c_str(), list.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    const FileWriter::Outcome outcome = Save(list, kNew);
    ::umount2(list.c_str(), MNT_DETACH);
    EXPECT_EQ(outcome.kind, Kind::Written) << std::strerror(outcome.error);
    EXPECT_EQ(test::ReadFileBytes(elsewhere), kNew) << "the mounted file holds the new text";
    EXPECT_EQ(Names(folder), std::vector<std::string>{"list.m3u"});
}

// What a save run as the unprivileged user returned: "<kind> <errno> <backup>".
std::string Described(const FileWriter::Outcome& outcome)
{
    return std::to_string(static_cast<int>(outcome.kind)) + " " + std::to_string(outcome.error) +
           " " + outcome.backup;
}

TEST_F(SaveKeepsTest, WhatAUserWhoIsNotRootMeets)
{
    const bool root = ::geteuid() == 0;
    const uid_t self = root ? test::kUnprivilegedUid : ::geteuid();
    const gid_t selfGroup = root ? test::kUnprivilegedGid : ::getegid();
    constexpr uid_t kCoworker = 1234;
    constexpr gid_t kShared = 4242; // the saver is a member
    constexpr gid_t kOtherGroup = 4343; // the saver is not
    const std::string cache = Folder("cache", 0755, self, selfGroup);

    struct Case {
        const char* name;
        bool needsRoot; // its files belong to others, which only root can arrange
        std::function<std::string()> make; // the playlist's path
        Kind kind;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    const Case cases[] = {
        {"a co-worker's playlist in a shared setgid folder", true,
         [&] {
             const std::string folder = Folder("shared", 02775, 0, kShared);
             File(folder + "/list.m3u", 0664, kCoworker, kShared);
             return folder + "/list.m3u";
         },
         Kind::Written, kCoworker, kShared, 0664},
        {"a playlist whose group the user is not in", true,
         [&] {
             const std::string folder = Folder("group", 0755, self, selfGroup);
             File(folder + "/list.m3u", 0666, self, kOtherGroup);
             return folder + "/list.m3u";
         },
         Kind::Written, self, kOtherGroup, 0666},
        {"a folder that takes no new files, the file writable", false,
         [&] {
             const std::string folder = Folder("readonly", 0755, self, selfGroup);
             File(folder + "/list.m3u", 0644, self, selfGroup);
             ::chmod(folder.c_str(), 0555);
             return folder + "/list.m3u";
         },
         Kind::Written, self, selfGroup, 0644},
        {"another user's writable file in a sticky folder", true,
         [&] {
             const std::string folder = Folder("sticky", 01777);
             File(folder + "/list.m3u", 0666, kCoworker, kOtherGroup);
             return folder + "/list.m3u";
         },
         Kind::Written, kCoworker, kOtherGroup, 0666},
        {"a new file in a folder that takes no new files", false,
         [&] {
             const std::string folder = Folder("readonly-new", 0555, self, selfGroup);
             return folder + "/list.m3u";
         },
         Kind::NotCreated, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::fprintf(stderr, "skipped without root: %s\n", c.name);
            continue;
        }
        const std::string list = c.make();
        const std::string folder = list.substr(0, list.rfind('/'));
        const std::optional<std::string> result = test::RunUnprivileged(
            [&] {
                ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                return Described(Save(list, kNew));
            },
            {kShared});
        ASSERT_TRUE(result.has_value()) << "the unprivileged save did not run";
        ::chmod(folder.c_str(), 0755);
        if (c.kind == Kind::NotCreated) {
            EXPECT_EQ(*result, std::to_string(static_cast<int>(Kind::NotCreated)) + " " +
                                   std::to_string(EACCES) + " ");
            EXPECT_TRUE(Names(folder).empty());
            continue;
        }
        EXPECT_EQ(*result, "0 0 ");
        EXPECT_EQ(test::ReadFileBytes(list), kNew);
        const struct stat st = StatOf(list);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(Names(folder), std::vector<std::string>{"list.m3u"});
        EXPECT_TRUE(Names(cache + "/oribel").empty()) << "a copy of the old text stayed";
    }
}

TEST_F(SaveKeepsTest, AFailedWriteInPlacePutsTheOldTextBackOrKeepsAndNamesItsCopy)
{
    // A file with a second name is written in place; the disk fills midway. The old text goes
    // back from its copy; where even that cannot be written, the copy stays and is named.
    class FillingWriter : public FileWriter {
    public:
        mutable size_t room = 0;
        bool roomAgain = true; // after the first failure the old text fits again
        mutable int target = -1;
        mutable bool failed = false;

    protected:
        ssize_t Write(int fd, const char* data, size_t size) const override
        {
            struct stat st {};
            // Only writes into the playlist itself run out of room, once `room` bytes went in.
            if (fd == target || (target < 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 2)) {
                target = fd;
                if (!(failed && roomAgain)) {
                    if (room == 0) {
                        failed = true;
                        errno = ENOSPC;
                        return -1;
                    }
                    size = std::min(size, room);
                    room -= size;
                }
            }
            return FileWriter::Write(fd, data, size);
        }
    };
    const std::string folder = Folder("full", 0755);
    const std::string list = folder + "/list.m3u";
    for (const bool roomAgain : {true, false}) {
        for (const size_t room : {size_t{0}, size_t{5}, kNew.size() - 1}) {
            SCOPED_TRACE(::testing::Message() << room << " bytes fit"
                                              << (roomAgain ? "" : ", then nothing"));
            for (const std::string& name : Names(folder))
                ::unlink((folder + "/" + name).c_str());
            File(list, 0644);
            ASSERT_EQ(::link(list.c_str(), (folder + "/second.m3u").c_str()), 0);
            FillingWriter writer;
            writer.room = room;
            writer.roomAgain = roomAgain;
            const FileWriter::Outcome outcome =
                writer.WriteFile(list, [&](const ByteSink& sink) { return sink(kNew); });
            EXPECT_EQ(outcome.kind, Kind::WriteFailed);
            EXPECT_EQ(outcome.error, ENOSPC);
            if (roomAgain) {
                EXPECT_TRUE(outcome.backup.empty());
                EXPECT_EQ(test::ReadFileBytes(list), kOld);
                EXPECT_EQ(test::ReadFileBytes(folder + "/second.m3u"), kOld);
                EXPECT_EQ(Names(folder), (std::vector<std::string>{"list.m3u", "second.m3u"}));
            } else {
                ASSERT_FALSE(outcome.backup.empty());
                EXPECT_EQ(outcome.backup.substr(0, folder.size() + 1), folder + "/");
                EXPECT_EQ(test::ReadFileBytes(outcome.backup), kOld);
                EXPECT_EQ(Names(folder).size(), 3u);
            }
        }
    }
}

TEST_F(SaveKeepsTest, LeftoversOfAKillAreRemovedOnlyWhenNobodyHoldsThem)
{
    const std::string folder = Folder("leftovers", 0755);
    const std::string list = folder + "/list.m3u";
    File(list, 0644);
    // Left by a kill: an old hidden file of ours that nobody holds.
    const std::string abandoned = folder + "/.oribel-abandoned1.tmp";
    ASSERT_TRUE(test::WriteFileBytes(abandoned, "half a playlist"));
    // Another program's file that only looks like ours, and one of ours being written right now.
    const std::string notOurs = folder + "/.oribel-x.tmp";
    ASSERT_TRUE(test::WriteFileBytes(notOurs, "someone else's"));
    const std::string held = folder + "/.oribel-heldbyother.tmp";
    ASSERT_TRUE(test::WriteFileBytes(held, "being written"));
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    HoldHiddenTemporary(holder);
    ::sleep(kAbandonedAfterSeconds + 1);
    // Just made, not yet locked: too young to be anybody's leftover.
    const std::string fresh = folder + "/.oribel-justmade00.tmp";
    ASSERT_TRUE(test::WriteFileBytes(fresh, ""));

    EXPECT_EQ(Save(list, kNew).kind, Kind::Written);

    ::close(holder);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{".oribel-heldbyother.tmp",
                                                       ".oribel-justmade00.tmp",
                                                       ".oribel-x.tmp", "list.m3u"}));
    EXPECT_EQ(test::ReadFileBytes(list), kNew);
}

} // namespace
} // namespace oribel
