#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace oribel {

// The system calls that change files, behind one seam so tests can make them fail (EACCES,
// ENOSPC, EXDEV, EIO) even when running as root. Each returns what the POSIX call returns and
// sets errno the same way. Called from the engine's thread.
class FileSystemCalls {
public:
    virtual ~FileSystemCalls() = default;
    virtual int Open(const std::string& path, int flags, mode_t mode) const;
    virtual ssize_t CopyFileRange(int in, int out, size_t length) const; // copy_file_range
    virtual ssize_t Read(int fd, void* buffer, size_t length) const;
    virtual ssize_t Write(int fd, const void* buffer, size_t length) const;
    virtual int Fsync(int fd) const;
    // sync_file_range: starts or waits for the write-back of part of a file. Where the system
    // has no such call it does nothing and returns 0 (the fsync before a copy is named then
    // does all the work).
    virtual int SyncFileRange(int fd, off_t offset, off_t length, unsigned flags) const;
    // Flushes the whole file system that `fd` is on (syncfs). A copy's final flush runs this on a
    // helper thread that is left behind when the user cancels the wait, so an override must stay
    // valid until the call returns, even after the operation has.
    virtual int Syncfs(int fd) const;
    // Whether the file system of the open file `fd` may make up inode numbers at each lookup
    // (FUSE file systems may), so that a name can give another number than its open file.
    virtual bool MayMakeUpInodeNumbers(int fd) const;
    virtual int Close(int fd) const;
    // rename that fails with EEXIST rather than replace; EINVAL or ENOSYS where the file system
    // cannot promise that.
    virtual int RenameNoReplace(const std::string& from, const std::string& to) const;
    virtual int Link(const std::string& from, const std::string& to) const;
    virtual int Unlink(const std::string& path) const;
    // rename that may replace: used only where neither a rename that refuses to replace nor a
    // link is available, once the name was seen free.
    virtual int Rename(const std::string& from, const std::string& to) const;
    // Opens a new unnamed file in `folder` for writing (O_TMPFILE).
    virtual int OpenUnnamed(const std::string& folder, mode_t mode) const;
    // Gives the unnamed file open as `fd` the name `path`; EEXIST when the name is taken.
    virtual int LinkUnnamed(int fd, const std::string& path) const;
    virtual int Symlink(const std::string& text, const std::string& path) const;
    virtual int Fstat(int fd, struct stat* st) const;
    virtual int Lstat(const std::string& path, struct stat* st) const;
    virtual int Stat(const std::string& path, struct stat* st) const;
    virtual int SetXattr(int fd, const char* name, const void* value, size_t size) const;
};

const FileSystemCalls& SystemFileSystemCalls();

} // namespace oribel
