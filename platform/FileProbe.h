#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace oribel {

// What a look at a path found. Only a file that is surely not there is Missing: a path that names
// no file, a folder, or a name the system says does not exist. A failure that says nothing about
// the file (a share that does not answer or was cut off, a denied look, an input/output error)
// leaves it Unknown, and nothing is done to a row on that account.
enum class Existence : unsigned char { Exists, Missing, Unknown };

// What the program asks the file system about the media files a playlist names. The path is the
// stored bytes, handed over unchanged.
class FileProbe {
public:
    virtual ~FileProbe() = default;

    // Size in bytes of the regular file at `path`, learned by opening it for reading; -1 when it
    // cannot be opened or is not a regular file (a folder, a device, a pipe), and for a path
    // holding a NUL byte or beginning with a URL scheme, which names no file. A size says nothing
    // about whether the file exists: -1 is only "no size to show".
    virtual int64_t FileSize(const std::string& path) const;

    // Exists when `path` names an existing entry that is not a folder. Missing for an empty path,
    // one holding a NUL byte or beginning with a URL scheme, a folder, and when the system answers
    // ENOENT or ENOTDIR; Unknown for any other failure (EIO, ENOTCONN, EACCES, ETIMEDOUT...).
    virtual Existence FileExists(const std::string& path) const;

protected:
    // stat(2), behind a seam so that tests can make it fail with any errno.
    virtual int Stat(const std::string& path, struct stat* st) const;
};

// The probe backed by the real file system.
const FileProbe& SystemFileProbe();

} // namespace oribel
