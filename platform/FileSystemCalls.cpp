#include "platform/FileSystemCalls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/UnnamedFile.h"

namespace oribel {

int FileSystemCalls::Open(const std::string& path, int flags, mode_t mode) const
{
    return ::open(path.c_str(), flags, mode);
}

ssize_t FileSystemCalls::CopyFileRange(int in, int out, size_t length) const
{
#if defined(__linux__)
    // Null offsets make the copy start at each descriptor's own file offset and move both offsets
    // on by the bytes copied; the flags must be 0.
    return ::copy_file_range(in, nullptr, out, nullptr, length, 0);
#else
    (void)in;
    (void)out;
    (void)length;
    // ENOSYS is the error a kernel without the call gives, so callers see the same failure either
    // way.
    errno = ENOSYS;
    return -1;
#endif
}

ssize_t FileSystemCalls::Read(int fd, void* buffer, size_t length) const
{
    return ::read(fd, buffer, length);
}

ssize_t FileSystemCalls::Write(int fd, const void* buffer, size_t length) const
{
    return ::write(fd, buffer, length);
}

int FileSystemCalls::Fsync(int fd) const
{
    return ::fsync(fd);
}

int FileSystemCalls::SyncFileRange(int fd, off_t offset, off_t length, unsigned flags) const
{
#if defined(__linux__)
    return ::sync_file_range(fd, offset, length, flags);
#else
    (void)fd;
    (void)offset;
    (void)length;
    (void)flags;
    return 0;
#endif
}

bool FileSystemCalls::MayMakeUpInodeNumbers(int fd) const
{
    // The check is false also when fstatfs fails, so a file system that cannot be asked counts as
    // one that keeps inode numbers.
    constexpr decltype(statfs::f_type) kFuse = 0x65735546;
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == kFuse;
}

int FileSystemCalls::Syncfs(int fd) const
{
#if defined(__linux__)
    return ::syncfs(fd);
#else
    (void)fd;
    ::sync();
    return 0;
#endif
}

int FileSystemCalls::Close(int fd) const
{
    return ::close(fd);
}

int FileSystemCalls::RenameNoReplace(const std::string& from, const std::string& to) const
{
#if defined(RENAME_NOREPLACE)
    // AT_FDCWD resolves relative names against the current folder, just as rename does.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int FileSystemCalls::Link(const std::string& from, const std::string& to) const
{
    return ::link(from.c_str(), to.c_str());
}

int FileSystemCalls::Unlink(const std::string& path) const
{
    return ::unlink(path.c_str());
}

int FileSystemCalls::Rename(const std::string& from, const std::string& to) const
{
    return ::rename(from.c_str(), to.c_str());
}

int FileSystemCalls::OpenUnnamed(const std::string& folder, mode_t mode) const
{
    return OpenUnnamedFile(folder, mode);
}

int FileSystemCalls::LinkUnnamed(int fd, const std::string& path) const
{
    return NameUnnamedFile(fd, path);
}

int FileSystemCalls::Symlink(const std::string& text, const std::string& path) const
{
    return ::symlink(text.c_str(), path.c_str());
}

int FileSystemCalls::Fstat(int fd, struct stat* st) const
{
    return ::fstat(fd, st);
}

int FileSystemCalls::Lstat(const std::string& path, struct stat* st) const
{
    return ::lstat(path.c_str(), st);
}

int FileSystemCalls::Stat(const std::string& path, struct stat* st) const
{
    return ::stat(path.c_str(), st);
}

int FileSystemCalls::SetXattr(int fd, const char* name, const void* value, size_t size) const
{
    // Flags of 0 let the call both create a new attribute and replace an existing one.
    return ::fsetxattr(fd, name, value, size, 0);
}

const FileSystemCalls& SystemFileSystemCalls()
{
    // A function-local static is built once, safely across threads, on the first call, and is
    // destroyed at program exit.
    static const FileSystemCalls calls;
    return calls;
}

} // namespace oribel
