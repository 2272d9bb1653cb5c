/*
 * Forwards the folder chooser's questions to stat, to opendir and readdir, and to a plain read of
 * the mount table.
 */
#include "platform/FolderCalls.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace oribel {

int FolderCalls::Stat(const std::string& path, struct stat* st) const
{
    return ::stat(path.c_str(), st);
}

bool FolderCalls::ReadFolder(const std::string& folder,
                             const std::function<bool(const char*, unsigned char)>& entry) const
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        // The name is valid only until the next readdir call, so `entry` must copy it to keep it.
        if (!entry(e->d_name, e->d_type))
            break;
    }
    ::closedir(dir);
    // readdir returns null both at the end and on an error, so a listing cut short by an error
    // still returns true, as does one stopped by `entry`.
    return true;
}

std::string FolderCalls::ReadMountTable() const
{
    std::string text;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error other than EINTR ends the reading, and the text gathered so far is
        // returned.
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

std::shared_ptr<const FolderCalls> SystemFolderCalls()
{
    // Held by a pointer that is never freed, so no call in flight outlives it.
    static const auto* const calls = new std::shared_ptr<const FolderCalls>(new FolderCalls);
    return *calls;
}

} // namespace oribel
