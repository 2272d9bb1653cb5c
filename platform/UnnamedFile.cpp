#include "platform/UnnamedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace oribel {

namespace {

// Whether the descriptors of this process can be named through /proc: a fact of the system,
// looked at once rather than for every file.
bool HaveProcFd()
{
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}

} // namespace

int OpenUnnamedFile(const std::string& folder, mode_t mode)
{
#if defined(O_TMPFILE)
    // Without /proc only a privileged process can name the file later: make a named one then.
    if (!HaveProcFd() && ::geteuid() != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool UnnamedFileUnsupported(int error)
{
    // A kernel without O_TMPFILE takes the flag for O_DIRECTORY and answers EISDIR.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

int NameUnnamedFile(int fd, const std::string& path)
{
    // The descriptor's entry under /proc links the file itself; linking the descriptor with
    // AT_EMPTY_PATH instead needs a privilege most users lack, so it is only the second try,
    // for a system without /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT || HaveProcFd())
        return -1;
#if defined(AT_EMPTY_PATH)
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
#else
    errno = ENOENT;
    return -1;
#endif
}

} // namespace oribel
