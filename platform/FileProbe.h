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

    // Size in bytes of the regular file at `path` that this process may read; -1 when there is
    // none, the file may not be read or is not a regular file (a folder, a device, a pipe), and
    // for a path holding a NUL byte or beginning with a URL scheme, which names no file. A size
    // says nothing about whether the file exists: -1 is only "no size to show".
    virtual int64_t FileSize(const std::string& path) const;

    // Exists when `path` names an existing entry that is not a folder. Missing for an empty path,
    // one holding a NUL byte or beginning with a URL scheme, a folder, and when the system answers
    // ENOENT or ENOTDIR; Unknown for any other failure (EIO, ENOTCONN, EACCES, ETIMEDOUT...).
    virtual Existence FileExists(const std::string& path) const;

    // While one exists on a thread, the system probe of that thread may keep a folder or two it
    // looked into open for a moment, so that the next names in or below them are looked up from
    // there. Made by a thread that probes many files in a row; they are closed when it goes.
    class Session {
    public:
        Session();
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
    };

protected:
    // stat(2), behind a seam so that tests can make it fail with any errno.
    virtual int Stat(const std::string& path, struct stat* st) const;
};

// The probe backed by the real file system.
const FileProbe& SystemFileProbe();

} // namespace oribel
