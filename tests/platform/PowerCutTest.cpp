// Power cuts on real file systems: after a cut at chosen moments of a copy or of a save in place,
// every song's name holds the whole song, and the playlist is the old one or the new one (or its
// old text is kept and goes back). Each cut runs in a child of its own, in a private mount
// namespace, on an ext4 or XFS file system in an image on a loop device, cut by the shutdown
// request without flushing the log. Needs root and loop devices; skipped elsewhere.

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the child for one cut; its exit status and what it printed.
int RunCut(const std::string& type, const std::string& mode, const std::string& cut,
           const std::string& work, std::string& said)
{
    const std::string command = std::string(ORIBEL_POWER_CUT_CHILD) + " " + type + " " + mode +
                                " " + cut + " '" + work + "' 2>&1";
    said.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        said += buffer;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Found(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(PowerCutTest, ACutAtAnyMomentLeavesWholeSongsAndAWholePlaylist)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make loop devices and mount file systems";
    if (::access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "no loop devices here (/dev/loop-control is missing)";
    if (!Found("losetup"))
        GTEST_SKIP() << "losetup is missing (Debian package util-linux)";
    const struct {
        const char* mode;
        const char* cut;
    } cuts[] = {
        {"copy", "write:3"},         // while the second song is written
        {"copy", "syncfs:1"},        // as the copies are flushed, before they are named
        {"copy", "name:2"},          // right after the second song is named
        {"copy", "flush:1"},         // as the target folder is flushed at the end
        {"copy", "syncfs:2"},        // as the command's last flush begins
        {"save", "write:3"},         // while a longer text is written over the old
        {"save", "flush:2"},         // as the longer text is flushed
        {"save-shorter", "write:2"}, // while a shorter text is written over the old
        {"save-shorter", "done"},    // once the save ended
    };
    int ran = 0;
    std::string why;
    for (const char* type : {"ext4", "xfs"}) {
        const std::string mkfs = std::string("mkfs.") + type;
        if (!Found(mkfs.c_str())) {
            why += mkfs + " is missing; ";
            continue;
        }
        for (const auto& c : cuts) {
            SCOPED_TRACE(std::string(type) + " " + c.mode + " " + c.cut);
            QTemporaryDir work;
            ASSERT_TRUE(work.isValid());
            std::string said;
            const int status =
                RunCut(type, c.mode, c.cut, QFile::encodeName(work.path()).toStdString(), said);
            if (status == 77) {
                why += said;
                break;
            }
            ++ran;
            EXPECT_EQ(status, 0) << said;
        }
    }
    if (ran == 0)
        GTEST_SKIP() << "no power cut could run here: " << why;
}

} // namespace
