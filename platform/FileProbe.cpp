#include "platform/FileProbe.h"

#include <cerrno>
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

Existence FileProbe::FileExists(const std::string& path) const
{
    if (NamesNoFile(path))
        return Existence::Missing;
    struct stat st {};
    if (Stat(path, &st) == 0)
        return S_ISDIR(st.st_mode) ? Existence::Missing : Existence::Exists;
    // Only these say that no such file is there; anything else may be a share that does not
    // answer or was cut off, and the file may well be there.
    return errno == ENOENT || errno == ENOTDIR ? Existence::Missing : Existence::Unknown;
}

int FileProbe::Stat(const std::string& path, struct stat* st) const
{
    return ::stat(path.c_str(), st);
}

const FileProbe& SystemFileProbe()
{
    // Never destroyed: a probe of a hung share may still be running in an abandoned thread when
    // the program ends.
    static const FileProbe* const probe = new FileProbe;
    return *probe;
}

} // namespace oribel
