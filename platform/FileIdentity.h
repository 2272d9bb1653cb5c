#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace oribel {

// What tells one version of a file from another: which file it is, its size and its times. A
// program that saves by renaming a new file over the name changes the first, one that writes in
// place changes the others.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FileIdentity Of(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size), st.st_mtim, st.st_ctim};
    }
    // The same file, whatever its contents.
    bool SameFile(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
    // The same file, unchanged.
    bool operator==(const FileIdentity& other) const
    {
        return SameFile(other) && size == other.size && Same(modified, other.modified) &&
               Same(changed, other.changed);
    }

private:
    static bool Same(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

} // namespace oribel
