#include "platform/FileProbe.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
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

// How long a folder found missing is believed missing without looking again. Probes on other
// threads answer in some order within a read anyway; an answer this much older changes nothing
// a user could tell, and a share mounted meanwhile is seen at the next look.
constexpr int64_t kFolderAnswerFreshMs = 100;

// Milliseconds of a clock that never goes back, read cheaply: the answers above need no finer.
int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What this thread last learned of the folders of names that were not there: the outermost
// missing folder of such a name, and the folder of such a name that was there. A playlist whose
// files are gone nearly always names a few folders that are gone (a disk not plugged in, a share
// not mounted, a collection moved) or a few that hold none of its files.
struct FolderAnswers {
    std::string missing; // no name below it can be there
    int64_t missingSince = 0;
    std::string present; // looked into: there
    int64_t presentSince = 0;
    // Where names are missing from folders that are there, looking at the folders finds
    // nothing: the looks are then made ever more seldom, down to one in kMaxLearnSkip.
    unsigned skip = 0;
    unsigned skipped = 0;
};

constexpr unsigned kMaxLearnSkip = 64;

thread_local FolderAnswers folders;

// Whether `path` lies below `folder`.
bool Below(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.size() > folder.size() && path[folder.size()] == '/' &&
           path.compare(0, folder.size(), folder) == 0;
}

// After `path` was found not there: learns which of its folders is missing, outermost first, so
// that the next names below it are answered without a look; true when one is. The system
// resolves a name one folder at a time and fails at the first that is not there, so every name
// below a missing folder is not there either.
bool LearnMissingFolders(const std::string& path, int64_t now)
{
    std::string outermost;
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        std::string folder = path.substr(0, slash);
        if (folder == folders.present && now - folders.presentSince < kFolderAnswerFreshMs)
            break;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            folders.present = std::move(folder);
            folders.presentSince = now;
            break;
        }
        if (errno != ENOENT)
            break; // anything else says nothing of the names below it
        outermost = std::move(folder);
    }
    if (outermost.empty())
        return false;
    folders.missing = std::move(outermost);
    folders.missingSince = now;
    return true;
}

// After `path` was found not there: learns of its folders, unless such looks have found nothing
// of late.
void AfterMissing(const std::string& path, int64_t now)
{
    if (folders.skipped < folders.skip) {
        ++folders.skipped;
        return;
    }
    folders.skipped = 0;
    if (LearnMissingFolders(path, now))
        folders.skip = 0;
    else
        folders.skip = std::min(std::max(1U, 2 * folders.skip), kMaxLearnSkip);
}

} // namespace

int64_t FileProbe::FileSize(const std::string& path) const
{
    if (NamesNoFile(path))
        return -1;
    // Whether each of this thread's last 16 probes found no file (a set bit). Where nearly all
    // files are gone, as on a playlist of a disk no longer there, a look at the name alone
    // answers for the missing ones, far cheaper than a failed open, which also takes the
    // process's table of open files in turn with the other threads. An open still gives the
    // size, so that a file that cannot be read has none, either way.
    thread_local uint16_t missed = 0;
    const bool lookFirst = __builtin_popcount(missed) >= 14;
    missed = static_cast<uint16_t>(missed << 1);
    if (lookFirst) {
        // A name below a folder just found missing needs no look of its own.
        const int64_t now = NowMs();
        if (Below(path, folders.missing) && now - folders.missingSince < kFolderAnswerFreshMs) {
            missed |= 1;
            return -1;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                missed |= 1;
                if (errno == ENOENT)
                    AfterMissing(path, now);
                return -1;
            }
            // Any other failure is left to the open to answer.
        } else if (!S_ISREG(st.st_mode)) {
            return -1;
        }
    }
    // Non-blocking so that a named pipe cannot stall the probe; no controlling terminal taken.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            missed |= 1;
        return -1;
    }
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
