// One power cut on a real file system, for the power-cut test:
//
//   oribel_power_cut_child FSTYPE copy|save|save-shorter CUT WORK_FOLDER
//
// In a mount namespace of its own it makes a small FSTYPE file system (ext4 or xfs) in an image
// in WORK_FOLDER, mounts it through a loop device, and runs a copy of a few songs onto it or a
// save in place of a playlist on it (by a longer text, or a shorter one). At the moment CUT names,
// the file system is shut down without flushing its log (the shutdown ioctl), which leaves on the
// disk what a power cut would. Then it mounts the file system again and looks:
// - after a copy, every song's name in the target holds the whole song;
// - after a save, the playlist holds the old text or the new one, whole, or the old text is kept
//   whole beside it and goes back over it.
// CUT is "write:N" (before the Nth write of data), "flush:N" (before the Nth flush of a file),
// "name:N" (after the Nth copy is named), "syncfs:N" (before the Nth flush of the whole file
// system: a batch of copies before they are named, then the end of the command) or "done" (once
// the command ended). Exit 0: whole; 1: not (what is wrong goes to standard
// output); 77: it cannot run here (the reason goes to standard output).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileOperationEngine.h"
#include "platform/FileWriter.h"
#include "platform/KeptText.h"
#include "tests/support/Folders.h"

namespace {

using namespace oribel;

// The shutdown request that XFS and ext4 share, and its flag that skips flushing the log.
constexpr unsigned long kGoingDown = _IOR('X', 125, uint32_t);
constexpr uint32_t kNoLogFlush = 2;

std::string g_mount; // the mount point of the file system under test
bool g_cut = false;

void Cut()
{
    if (g_cut)
        return;
    g_cut = true;
    const int fd = ::open(g_mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint32_t flags = kNoLogFlush;
    if (fd < 0 || ::ioctl(fd, kGoingDown, &flags) != 0)
        std::printf("shutdown failed: %s\n", std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
}

// Counts the calls CUT names and cuts at the one it names.
struct CutPoint {
    std::string kind;
    int at = 0;
    mutable int seen = 0;
    void Reached(const char* what) const
    {
        if (kind == what && ++seen == at)
            Cut();
    }
};

CutPoint g_point;

class CuttingCalls : public FileSystemCalls {
public:
    ssize_t CopyFileRange(int in, int out, size_t length) const override
    {
        g_point.Reached("write");
        return FileSystemCalls::CopyFileRange(in, out, length);
    }
    ssize_t Write(int fd, const void* buffer, size_t length) const override
    {
        g_point.Reached("write");
        return FileSystemCalls::Write(fd, buffer, length);
    }
    int Fsync(int fd) const override
    {
        g_point.Reached("flush");
        return FileSystemCalls::Fsync(fd);
    }
    int LinkUnnamed(int fd, const std::string& path) const override
    {
        const int r = FileSystemCalls::LinkUnnamed(fd, path);
        g_point.Reached("name");
        return r;
    }
    int Syncfs(int fd) const override
    {
        g_point.Reached("syncfs");
        return FileSystemCalls::Syncfs(fd);
    }
};

class CuttingWriter : public FileWriter {
protected:
    ssize_t Write(int fd, const char* data, size_t size) const override
    {
        g_point.Reached("write");
        return FileWriter::Write(fd, data, size);
    }
    int Sync(int fd) const override
    {
        g_point.Reached("flush");
        return FileWriter::Sync(fd);
    }
};

class CancellingUi : public FileOperationUi {
public:
    bool ConfirmDelete(size_t) override { return true; }
    FailureAnswer OnFailure(const FileFailure&) override { return FailureAnswer::Cancel; }
    void Progress(size_t, size_t, const std::string&, int64_t, int64_t) override {}
    bool IsCancelled() const override { return false; }
};

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Bytes that differ from song to song and from place to place, none of them zero.
std::string SongBytes(int song, size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 2166136261u ^ static_cast<uint32_t>(song);
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(1 + (state >> 24) % 255);
    }
    return bytes;
}

std::string PlaylistText(int rows, const std::string& tag)
{
    std::string text = "#EXTM3U\r\n";
    for (int i = 0; i < rows; ++i)
        text += "#EXTINF:" + std::to_string(i) + "," + tag + " " + std::to_string(i) +
                "\r\n/music/" + tag + "/" + std::to_string(i) + ".mp3\r\n";
    return text;
}

// Unmounts the file system under test; a helper thread of the copy may still hold it a moment.
bool Unmount()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::umount(g_mount.c_str()) == 0)
            return true;
        if (errno != EBUSY)
            return false;
        ::usleep(20000);
    }
    return false;
}

int Check(bool ok, const std::string& what)
{
    if (!ok)
        std::printf("%s\n", what.c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: oribel_power_cut_child FSTYPE copy|save CUT WORK_FOLDER\n");
        return 2;
    }
    const std::string type = argv[1];
    const std::string mode = argv[2];
    const std::string cut = argv[3];
    const std::string work = argv[4];
    const size_t colon = cut.find(':');
    g_point.kind = cut.substr(0, colon);
    g_point.at = colon == std::string::npos ? 1 : std::atoi(cut.c_str() + colon + 1);

    // Every mount made here stays in this process's own namespace and goes with it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::printf("no mount namespace of its own: %s\n", std::strerror(errno));
        return 77;
    }
    const std::string image = work + "/fs.img";
    g_mount = work + "/mnt";
    ::mkdir(g_mount.c_str(), 0755);
    // XFS takes no file system under 300 MB; the image is sparse.
    if (!Run("truncate -s 320M '" + image + "'") ||
        !Run(type == "xfs" ? "mkfs.xfs -q -f '" + image + "'"
                           : "mkfs.ext4 -q -F '" + image + "'")) {
        std::printf("cannot make an %s file system\n", type.c_str());
        return 77;
    }
    const std::string loop = Output("losetup -f --show '" + image + "' 2>/dev/null");
    if (loop.rfind("/dev/loop", 0) != 0) {
        std::printf("no loop device to be had\n");
        return 77;
    }
    const auto detach = [&] { Run("losetup -d " + loop); };
    if (::mount(loop.c_str(), g_mount.c_str(), type.c_str(), 0, nullptr) != 0) {
        std::printf("cannot mount %s: %s\n", type.c_str(), std::strerror(errno));
        detach();
        return 77;
    }

    // The command, cut where asked.
    std::map<std::string, std::string> songs;
    const std::string old = PlaylistText(6000, "old");
    const std::string fresh = PlaylistText(mode == "save-shorter" ? 3000 : 9000, "new");
    const std::string list = g_mount + "/list.m3u";
    if (mode == "copy") {
        const std::string src = work + "/src";
        ::mkdir(src.c_str(), 0755);
        std::vector<std::string> sources;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "song" + std::to_string(i) + ".mp3";
            songs[name] = SongBytes(i, size_t{300000} + size_t{150000} * static_cast<size_t>(i));
            test::WriteFileBytes(src + "/" + name, songs[name]);
            sources.push_back(src + "/" + name);
        }
        ::mkdir((g_mount + "/dst").c_str(), 0755);
        ::sync();
        CancellingUi ui;
        const CuttingCalls calls;
        RunFileOperation(FileOperationKind::Copy, sources, g_mount + "/dst", ui, calls);
    } else if (mode == "save" || mode == "save-shorter") {
        test::WriteFileBytes(list, old);
        ::link(list.c_str(), (g_mount + "/second.m3u").c_str());
        ::sync();
        const CuttingWriter writer;
        writer.WriteFile(list, [&](const ByteSink& sink) {
            // In pieces, as the window writes a list.
            for (size_t at = 0; at < fresh.size(); at += 65536)
                if (!sink(std::string_view(fresh).substr(at, 65536)))
                    return false;
            return true;
        });
    } else {
        std::fprintf(stderr, "unknown command %s\n", mode.c_str());
        return 2;
    }
    if (g_point.kind == "done")
        Cut();
    if (!g_cut)
        std::printf("the cut point was never reached\n");

    // What a power cut leaves: the file system mounted again, its log replayed.
    if (!Unmount()) {
        std::printf("cannot unmount: %s\n", std::strerror(errno));
        detach();
        return 1;
    }
    if (::mount(loop.c_str(), g_mount.c_str(), type.c_str(), 0, nullptr) != 0) {
        std::printf("cannot mount again: %s\n", std::strerror(errno));
        detach();
        return 1;
    }
    int wrong = g_cut ? 0 : 1;
    if (mode == "copy") {
        int named = 0;
        for (const auto& [name, bytes] : test::FolderListing(g_mount + "/dst")) {
            if (name.starts_with("."))
                continue; // a hidden partial copy, which the next command removes
            ++named;
            const auto song = songs.find(name);
            wrong += Check(song != songs.end(), "a name that is no song's: " + name);
            if (song != songs.end())
                wrong += Check(bytes == song->second,
                               name + ": " + std::to_string(bytes.size()) + " bytes, not the song");
        }
        std::printf("after the cut: %d of %zu songs under their names\n", named, songs.size());
    } else {
        const std::string now = test::ReadFileBytes(list);
        std::printf("after the cut: the playlist holds %s\n", now == old     ? "the old text"
                                                              : now == fresh ? "the new text"
                                                                             : "neither");
        if (now != old && now != fresh) {
            // Torn: the old text must be kept whole, found, and go back.
            const std::optional<KeptText> kept = FindKeptText(list);
            wrong += Check(kept.has_value(), "a torn playlist and no old text kept");
            if (kept) {
                wrong +=
                    Check(test::ReadFileBytes(kept->path) == old, "the kept text is not whole");
                PutKeptTextBack(SystemFileWriter(), list, kept->path);
                wrong += Check(test::ReadFileBytes(list) == old, "the old text did not go back");
            }
        }
        wrong += Check(test::ReadFileBytes(g_mount + "/second.m3u") == test::ReadFileBytes(list),
                       "the playlist's two names differ");
    }
    if (!Unmount())
        ::umount2(g_mount.c_str(), MNT_DETACH);
    detach();
    ::unlink(image.c_str());
    return wrong == 0 ? 0 : 1;
}
