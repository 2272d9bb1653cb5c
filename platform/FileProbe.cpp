#include "platform/FileProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Url.h"

namespace oribel {

namespace {

// No file has a name with a NUL byte; the system would take the name before it, which may be
// another file. A text with a URL scheme is an address kept as the playlist wrote it, not a path
// relative to wherever the program runs.
bool NamesNoFile(const std::string& path)
{
    return path.empty() || path.find('\0') != std::string::npos || HasUrlScheme(path);
}

} // namespace

int64_t FileProbe::FileSize(const std::string& path) const
{
    if (NamesNoFile(path))
        return -1;
    // Non-blocking so that a named pipe cannot stall the probe; no controlling terminal taken.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    int64_t size = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<int64_t>(st.st_size);
    ::close(fd);
    return size;
}

bool FileProbe::FileExists(const std::string& path) const
{
    if (NamesNoFile(path))
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

const FileProbe& SystemFileProbe()
{
    static const FileProbe probe;
    return probe;
}

} // namespace oribel
