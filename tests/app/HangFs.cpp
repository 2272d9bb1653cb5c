// A tiny file system for tests that can hang on demand: while the file named by HANGFS_GATE
// exists, every call into it waits, as a network share that stopped answering does. It holds
// /music, /music/Rock and /music/song.mp3. Run as any libfuse file system:
//     HANGFS_GATE=/some/gate hangfs -f -o fsname=//server/music MOUNTPOINT
#define FUSE_USE_VERSION 31
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fuse.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* gate = nullptr;
const char kSong[] = "song";

// Waits while the gate is there.
void Pass()
{
    while (gate != nullptr && ::access(gate, F_OK) == 0)
        ::usleep(20000);
}

enum class Kind { None, Folder, File };

Kind KindOf(const std::string& path)
{
    if (path == "/" || path == "/music" || path == "/music/Rock")
        return Kind::Folder;
    if (path == "/music/song.mp3")
        return Kind::File;
    return Kind::None;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    Pass();
    std::memset(st, 0, sizeof *st);
    switch (KindOf(path)) {
    case Kind::Folder:
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    case Kind::File:
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = sizeof kSong - 1;
        return 0;
    case Kind::None:
        break;
    }
    return -ENOENT;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags)
{
    Pass();
    const std::string p = path;
    if (KindOf(p) != Kind::Folder)
        return -ENOTDIR;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    if (p == "/") {
        fill(buffer, "music", nullptr, 0, fuse_fill_dir_flags{});
    } else if (p == "/music") {
        fill(buffer, "Rock", nullptr, 0, fuse_fill_dir_flags{});
        fill(buffer, "song.mp3", nullptr, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

int Open(const char* path, fuse_file_info*)
{
    Pass();
    return KindOf(path) == Kind::File ? 0 : -ENOENT;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    Pass();
    if (KindOf(path) != Kind::File)
        return -ENOENT;
    const auto length = static_cast<off_t>(sizeof kSong - 1);
    if (offset >= length)
        return 0;
    const size_t n = std::min(size, static_cast<size_t>(length - offset));
    std::memcpy(buffer, kSong + offset, n);
    return static_cast<int>(n);
}

int StatFs(const char*, struct statvfs* st)
{
    Pass();
    std::memset(st, 0, sizeof *st);
    st->f_bsize = 4096;
    st->f_namemax = 255;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    gate = std::getenv("HANGFS_GATE");
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.statfs = StatFs;
    return fuse_main(argc, argv, &operations, nullptr);
}
