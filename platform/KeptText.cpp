/*
 * Names, finds, puts back and removes the old text that a save in place keeps. A kept name is made
 * of three parts: a prefix, the playlist's inode in hex, and ten random characters. The prefix is
 * the base name, or a path digest when the name would run too long or the text sits in the cache.
 * Scan parses that shape back, keeping texts of the current inode and deleting those of another.
 * FindKeptText scans the playlist's folder, then the cache, and offers the oldest. A kept text
 * counts as free only when a non-blocking exclusive flock on it succeeds.
 */
#include "platform/KeptText.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oribel {

namespace {

constexpr size_t kRandomLength = 10;
constexpr size_t kNameMax = 255;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives lowercase hex without leading zeros, built from the lowest digit up, so 255 gives "ff".
// The do-while gives "0" for zero, so a name always has an inode part.
std::string Hex(uint64_t value)
{
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

// A short fixed digest of a path (64-bit FNV-1a), for names that stand for a whole path.
std::string Digest(const std::string& text)
{
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return Hex(hash);
}

// What every kept text of the playlist `final` begins with, in its own folder or in the cache.
std::string KeptPrefix(const std::string& final, bool beside)
{
    // The cache holds texts from many folders, so a digest of the full path stands for the
    // playlist there.
    if (!beside)
        return "kept-" + Digest(final) + ".";
    const std::string base = BaseName(final);
    // Room for the inode, the random part and the ending after it.
    if (1 + base.size() + 1 + 16 + 1 + kRandomLength + kKeptTextSuffix.size() <= kNameMax)
        return "." + base + ".";
    return ".oribel-" + Digest(final) + ".";
}

// The cache folder, only when it is there already: looking makes nothing.
std::string ExistingCacheFolder()
{
    std::string base;
    // Only absolute values count; with neither variable usable, there is no cache folder.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return {};
    return base + "/oribel";
}


// Looks through `folder` (ending with '/') for the kept texts named with `prefix`: those of the
// playlist's inode `inode` go to `found`; those of another inode, which a completed save replaced,
// are removed. Texts that a running save holds are left alone.
void Scan(const std::string& folder, const std::string& prefix, ino_t inode,
          std::vector<std::pair<struct stat, std::string>>& found)
{
    const int dirFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The length check leaves room for at least one inode digit, a dot and the random part, so
        // the slicing below cannot underflow.
        if (!name.starts_with(prefix) || !name.ends_with(kKeptTextSuffix) ||
            name.size() < prefix.size() + kKeptTextSuffix.size() + kRandomLength + 2)
            continue;
        const std::string_view middle =
            name.substr(prefix.size(), name.size() - prefix.size() - kKeptTextSuffix.size());
        // The dot must sit just before the random characters and be the only one in the middle, so
        // "<inode>.<random>" splits one way only.
        const size_t dot = middle.size() - kRandomLength - 1;
        if (middle[dot] != '.' || middle.find('.') != dot)
            continue;
        const std::string number(middle.substr(0, dot));
        char* end = nullptr;
        // strtoull stops at the first non-hex character, so `end` must reach the string's end.
        const unsigned long long keptInode = std::strtoull(number.c_str(), &end, 16);
        if (number.empty() || *end != '\0')
            continue;
        // O_NOFOLLOW and O_NONBLOCK keep the scan from following a link or blocking on a fifo that
        // bears such a name. The S_ISREG check then skips anything that is not a regular file.
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        // If the lock fails, a running save holds the file, so it is neither removed nor offered.
        // The lock ends at close.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (keptInode != inode)
                ::unlinkat(dirFd, entry->d_name, 0);
            else
                found.emplace_back(st, folder + std::string(name));
        }
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

int SyncFolderOf(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // errno is saved before close, which may change it.
    int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; what they keep is then theirs to say.
    if (synced != 0 && error == EINVAL)
        synced = 0;
    errno = error;
    return synced;
}

std::string NewKeptTextName(const std::string& final, ino_t inode, bool beside,
                            const std::string& cacheFolder, std::mt19937_64& random)
{
    std::string name = (beside ? FolderOf(final) : cacheFolder) + KeptPrefix(final, beside) +
                       Hex(static_cast<uint64_t>(inode)) + ".";
    for (size_t i = 0; i < kRandomLength; ++i)
        name.push_back(kDigits[random() % 36]);
    name += kKeptTextSuffix;
    return name;
}

std::string KeptTextCacheFolder()
{
    const std::string folder = ExistingCacheFolder();
    if (folder.empty())
        return {};
    ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::optional<KeptText> FindKeptText(const std::string& name)
{
    std::string final;
    // An embedded NUL would cut the path short and name another file.
    if (name.empty() || name.find('\0') != std::string::npos || !FollowLinks(name, final))
        return std::nullopt;
    struct stat playlist {};
    if (::stat(final.c_str(), &playlist) != 0 || !S_ISREG(playlist.st_mode))
        return std::nullopt;
    std::vector<std::pair<struct stat, std::string>> found;
    Scan(FolderOf(final), KeptPrefix(final, true), playlist.st_ino, found);
    if (const std::string cache = ExistingCacheFolder(); !cache.empty())
        Scan(cache + "/", KeptPrefix(final, false), playlist.st_ino, found);
    if (found.empty())
        return std::nullopt;
    const auto older = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
    };
    // The comparison is strict, so on a tie the first found wins: a text beside the playlist
    // before one in the cache.
    const auto* oldest = &found.front();
    for (const auto& kept : found)
        if (older(kept.first.st_mtim, oldest->first.st_mtim))
            oldest = &kept;
    return KeptText{oldest->second, static_cast<int64_t>(oldest->first.st_mtim.tv_sec),
                    static_cast<int64_t>(oldest->first.st_size)};
}

bool RemoveKeptText(const std::string& path)
{
    // A name already gone counts as removed. The folder is still flushed so that the removal
    // survives a power cut.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    return SyncFolderOf(path) == 0;
}

FileWriter::Outcome PutKeptTextBack(const FileWriter& writer, const std::string& name,
                                    const std::string& kept)
{
    const int in = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (in < 0)
        return {FileWriter::Outcome::Kind::NotCreated, errno};
    int readError = 0;
    // Copies in 1 MiB blocks and retries reads that EINTR interrupts. A read error or a refused
    // block returns false and ends the copy.
    FileWriter::Outcome outcome = writer.WriteFile(name, [in, &readError](const ByteSink& sink) {
        std::vector<char> buffer(size_t{1} << 20);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                readError = errno;
                return false;
            }
            if (got == 0)
                return true;
            if (!sink(std::string_view(buffer.data(), static_cast<size_t>(got))))
                return false;
        }
    });
    ::close(in);
    // The read error replaces the writer's error only when the write did not complete.
    if (readError != 0 && outcome.kind != FileWriter::Outcome::Kind::Written)
        outcome.error = readError;
    // A kept text that cannot be removed is offered again next time: it is the text now in place.
    if (outcome.kind == FileWriter::Outcome::Kind::Written)
        RemoveKeptText(kept);
    return outcome;
}

} // namespace oribel
