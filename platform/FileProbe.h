#pragma once

#include <cstdint>
#include <string>

namespace oribel {

// What the program asks the file system about the media files a playlist names. The path is the
// stored bytes, handed over unchanged.
class FileProbe {
public:
    virtual ~FileProbe() = default;

    // Size in bytes of the regular file at `path`, learned by opening it for reading; -1 when it
    // cannot be opened or is not a regular file (a folder, a device, a pipe), and for a path
    // holding a NUL byte or beginning with a URL scheme, which names no file.
    virtual int64_t FileSize(const std::string& path) const;

    // True only when `path` names an existing entry that is not a folder (never for a path
    // holding a NUL byte or beginning with a URL scheme).
    virtual bool FileExists(const std::string& path) const;
};

// The probe backed by the real file system.
const FileProbe& SystemFileProbe();

} // namespace oribel
