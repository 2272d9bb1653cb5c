#include "platform/FileProbe.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <optional>
#include <string_view>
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


// Folders this thread keeps open while a probe session lasts, so that a name in them is looked
// up from there, one or two steps, instead of from the root, every folder on the way again. A
// folder is kept no longer than kFolderAnswerFreshMs, as the answers above, so that a folder
// renamed, replaced or mounted over meanwhile is seen at the next look, and a disk is never kept
// busy for longer than that past the last probe of a read.
struct OpenFolder {
    std::string path; // also of a folder that could not be opened, lately
    int fd = -1;
    int64_t since = 0;

    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        path.clear();
    }
    bool Fresh(int64_t now) const { return now - since < kFolderAnswerFreshMs; }
    bool Holds(const std::string& name, int64_t now) const
    {
        return fd >= 0 && Fresh(now) && Below(name, path);
    }
    // Opens `folder`, from `from` when that holds it; a folder that could not be opened is not
    // tried again while that is fresh.
    void Open(std::string_view folder, const OpenFolder* from, int64_t now)
    {
        if (fd < 0 && Fresh(now) && path == folder)
            return;
        Close();
        path.assign(folder);
        since = now;
        const bool near = from != nullptr && from->fd >= 0 && Below(path, from->path);
        const char* name = near ? path.c_str() + from->path.size() + 1 : path.c_str();
        fd = ::openat(near ? from->fd : AT_FDCWD, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
};

struct OpenFolders {
    int sessions = 0;
    OpenFolder common; // a folder above the names of late, so far as they share one
    OpenFolder parent; // the folder of a run of names in one folder
    std::string lastFolder;

    void Close()
    {
        common.Close();
        parent.Close();
        lastFolder.clear();
    }
    ~OpenFolders() { Close(); }
};

thread_local OpenFolders openFolders;

// Where to look `path` up from: a folder held open and the rest of the name, or the whole name.
struct LookFrom {
    int dir = AT_FDCWD;
    const char* name = nullptr;
};

// The longest folder that both `a` and `b` are or lie below; empty when that is the root.
std::string_view SharedFolder(std::string_view a, std::string_view b)
{
    size_t m = 0;
    while (m < a.size() && m < b.size() && a[m] == b[m])
        ++m;
    if ((m == a.size() || a[m] == '/') && (m == b.size() || b[m] == '/'))
        return a.substr(0, m);
    const size_t slash = m == 0 ? std::string_view::npos : a.rfind('/', m - 1);
    return slash == std::string_view::npos ? std::string_view() : a.substr(0, slash);
}

LookFrom Anchor(const std::string& path, int64_t now)
{
    const LookFrom whole{AT_FDCWD, path.c_str()};
    OpenFolders& open = openFolders;
    const size_t slash = path.rfind('/');
    if (open.sessions == 0 || path.empty() || path.front() != '/' || slash == std::string::npos ||
        slash == 0 || slash + 1 == path.size())
        return whole;
    const std::string_view folder(path.data(), slash);
    const auto from = [&](const OpenFolder& f) {
        return LookFrom{f.fd, path.c_str() + f.path.size() + 1};
    };
    if (open.parent.Holds(path, now) && open.parent.path.size() == slash)
        return from(open.parent);
    const bool second = folder == open.lastFolder;
    open.lastFolder.assign(folder);
    const bool inCommon = open.common.Holds(path, now);
    if (second) {
        // A second name in one folder: the folder is kept open for the names after it.
        open.parent.Open(folder, inCommon ? &open.common : nullptr, now);
        if (open.parent.Holds(path, now))
            return from(open.parent);
    }
    if (inCommon)
        return from(open.common);
    // The folder shared with the names before, unless that is the root; else this name's own.
    std::string_view shared;
    if (open.common.fd >= 0)
        shared = SharedFolder(open.common.path, folder);
    if (shared.empty())
        shared = folder;
    open.common.Open(std::string(shared), nullptr, now);
    return open.common.Holds(path, now) ? from(open.common) : whole;
}
// Whether this process may read the file whose look is `st`, when the look alone tells: for a file
// it owns. Reading is checked against the owner's bits first, and an owner they let read is let
// read (an ACL's entries for other users and groups never apply to the owner); one they do not is
// refused, unless the process is the superuser, whom the bits may not bind (that is asked). Nothing
// for a file of another owner: an ACL or a share's server may decide otherwise than the bits.
std::optional<bool> OwnFileReadable(const struct stat& st)
{
    // The process's user, asked once: the program never changes it. A child forked to act as
    // another user (as tests do) asks again.
    static std::atomic<long> known{-1};
    static const bool reset = [] {
        ::pthread_atfork(nullptr, nullptr, [] { known.store(-1, std::memory_order_relaxed); });
        return true;
    }();
    (void)reset;
    long user = known.load(std::memory_order_relaxed);
    if (user < 0) {
        user = static_cast<long>(::geteuid());
        known.store(user, std::memory_order_relaxed);
    }
    const auto self = static_cast<uid_t>(user);
    if (st.st_uid != self)
        return std::nullopt;
    if ((st.st_mode & S_IRUSR) != 0)
        return true;
    return self == 0 ? std::nullopt : std::optional<bool>(false);
}

} // namespace

FileProbe::Session::Session()
{
    ++openFolders.sessions;
}

FileProbe::Session::~Session()
{
    if (--openFolders.sessions == 0)
        openFolders.Close();
}

int64_t FileProbe::FileSize(const std::string& path) const
{
    if (NamesNoFile(path))
        return -1;
    // Whether each of this thread's last 16 probes found no file (a set bit). Where nearly all
    // files are gone, as on a playlist of a disk no longer there, the missing folders answer for
    // the names below them.
    thread_local uint16_t missed = 0;
    const bool mostlyMissing = __builtin_popcount(missed) >= 14;
    missed = static_cast<uint16_t>(missed << 1);
    const int64_t now = NowMs();
    if (mostlyMissing && Below(path, folders.missing) &&
        now - folders.missingSince < kFolderAnswerFreshMs) {
        missed |= 1;
        return -1;
    }
    const LookFrom at = Anchor(path, now);
    struct stat st {};
    if (::fstatat(at.dir, at.name, &st, 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            missed |= 1;
            if (errno == ENOENT && mostlyMissing)
                AfterMissing(path, now);
        }
        return -1;
    }
    // Only a regular file has a size to show: a folder, a device or a named pipe has none, and
    // is never opened (a pipe nobody writes to would hold the probe).
    if (!S_ISREG(st.st_mode))
        return -1;
    // A file this process may not read has no size either. For a file of its own the look
    // already told: the owner's bits of the mode decide for the owner, whatever else an ACL
    // grants or denies, and nothing more need be asked of a disk or a server. For any other file
    // the question is the very permission check an open for reading makes (mode, ACL, the
    // process's rights, a share's server) without opening the file: no descriptor is taken from
    // the process's table, which the probe threads would otherwise take in turn, and nothing
    // watching the file sees it opened.
    if (const std::optional<bool> own = OwnFileReadable(st))
        return *own ? static_cast<int64_t>(st.st_size) : -1;
    if (::faccessat(at.dir, at.name, R_OK, AT_EACCESS) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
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
