#include "platform/HiddenTemporary.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oribel {

namespace {

constexpr std::string_view kPrefix = ".oribel-";
constexpr std::string_view kSuffix = kHiddenTemporarySuffix;
constexpr int kRandomLength = 10;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

} // namespace

std::string HiddenTemporaryName(const std::string& folder, std::mt19937_64& random,
                                std::string_view suffix)
{
    std::string name = folder;
    name += kPrefix;
    for (int i = 0; i < kRandomLength; ++i)
        name.push_back(kDigits[random() % 36]);
    name += suffix;
    return name;
}

bool IsHiddenTemporaryName(std::string_view name)
{
    if (name.size() != kPrefix.size() + kRandomLength + kSuffix.size() ||
        !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return false;
    for (const char c : name.substr(kPrefix.size(), kRandomLength)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

void HoldHiddenTemporary(int fd)
{
    // Held until the descriptor closes, whatever becomes of the name.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
}

int RemoveAbandonedTemporaries(const std::string& folder)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsHiddenTemporaryName(entry->d_name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat open {};
        struct stat named {};
        // Ours to remove only when nobody holds it, it was not just made (it is locked a moment
        // after it is made, and its change time then is the moment it was made), and the name
        // still refers to the file looked at.
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) &&
            now - open.st_ctim.tv_sec >= kAbandonedAfterSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == open.st_dev && named.st_ino == open.st_ino &&
            ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

} // namespace oribel
