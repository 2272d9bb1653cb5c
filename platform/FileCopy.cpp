#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/FileOperationEngineImpl.h"
#include "platform/HiddenTemporary.h"
#include "platform/UnnamedFile.h"

#if !defined(SYNC_FILE_RANGE_WRITE)
#define SYNC_FILE_RANGE_WAIT_BEFORE 1
#define SYNC_FILE_RANGE_WRITE 2
#define SYNC_FILE_RANGE_WAIT_AFTER 4
#endif

namespace oribel::fileop {

namespace {

// The target refuses the name itself (a character a FAT or exFAT stick does not take): such file
// systems answer EINVAL, EILSEQ, or through FUSE even ENOENT.
bool NameRefused(int error)
{
    return error == EINVAL || error == EILSEQ || error == ENOENT;
}

constexpr size_t kBufferBytes = size_t{1} << 20;           // read/write fallback of a copy
constexpr auto kFlushPoll = std::chrono::milliseconds(50); // cancel checks while flushing

// The end of one flush, shared by the engine and the helper thread that runs it: whichever
// leaves last frees it.
struct FlushState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int result = 0;
    int error = 0;
};

// The file system takes no write-back hints (ESPIPE, EINVAL on some FUSE and network file
// systems; ENOSYS where the call is missing): not an error of the data.
bool SyncFileRangeUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ESPIPE || error == EOPNOTSUPP;
}

// copy_file_range cannot serve this pair of files: copy through a buffer instead.
bool RangeCopyUnsupported(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
           error == EBADF;
}

} // namespace

// Copies `source` into the target folder under a free name, given only once the copy is
// complete and flushed to the device. For a move the copy also takes the source's extended
// attributes, and its folder is synced before it counts as done; a copy command's copies wait
// for the flush at its end. On success `made` tells what was made.
Outcome Engine::CopyFile(const std::string& source, bool forMove, Copied* made)
{
    if (const std::optional<Outcome> moved = TargetMoved())
        return *moved;
    // The copy made again after a failed flush: the one made before goes first, so that the new
    // one takes its name.
    if (m_redo != nullptr) {
        struct stat now {};
        if (m_calls.Lstat(m_redo->path, &now) == 0 && SameFile(now, m_redo->copy) &&
            m_calls.Unlink(m_redo->path) != 0 && errno != ENOENT) {
            m_failure.reason = kRedoPrefix + FileErrorText(errno);
            m_failure.error = errno;
            return Outcome::Failed;
        }
        m_redo = nullptr;
    }
    Descriptor in(m_calls, m_calls.Open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
    if (in.Get() < 0)
        return FailWith(errno);
    struct stat st {};
    if (m_calls.Fstat(in.Get(), &st) != 0)
        return FailWith(errno);
    if (const std::optional<Outcome> refused = Refuse(st))
        return *refused;
    m_fileBytes = static_cast<int64_t>(st.st_size);
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const int watch = WatchSource(source);
    struct Unwatching {
        Engine& engine;
        int watch;
        bool keep = false;
        ~Unwatching()
        {
            if (!keep)
                engine.Unwatch(watch);
        }
    } unwatching{*this, watch};
    // Some FUSE file systems make up an inode number at each lookup: the name then gives another
    // number than the open file. For a move such a source is known by its size, times and bytes
    // instead. Only a file system that may do so is believed to: elsewhere another number means
    // another file (one renamed over the name this very moment).
    bool sourceNumbersMadeUp = false;
    if (forMove && m_calls.MayMakeUpInodeNumbers(in.Get())) {
        struct stat named {};
        sourceNumbersMadeUp = m_calls.Lstat(source, &named) == 0 && S_ISREG(named.st_mode) &&
                              named.st_dev == st.st_dev && named.st_ino != st.st_ino &&
                              named.st_size == st.st_size && SameTime(named.st_mtim, st.st_mtim);
    }

    const mode_t mode = st.st_mode & 0777;
    int fd = -1;
    std::string temporary; // the hidden name while the copy is written; empty: unnamed
    if (const Outcome created = CreateCopy(mode, fd, temporary); created != Outcome::Done)
        return created;
    Descriptor out(m_calls, fd);

    int64_t copied = 0;
    Outcome outcome = CopyBytes(in.Get(), out.Get(), static_cast<int64_t>(st.st_size), copied);
    if (outcome == Outcome::Done) {
        // Both are kept where the file system allows; neither is worth failing the copy.
        ::fchmod(out.Get(), mode);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.Get(), times);
        if (forMove)
            CopyAttributes(in.Get(), out.Get());
    }
    // A source written to while it was read gives a copy that matches neither version: its size,
    // modification or change time tell, or the watch where the change time tells nothing. A
    // source whose last name went meanwhile (deleted, or replaced by a new version renamed over
    // it) changed its change time by that alone; the copy of it may be all that is left.
    struct stat inNow {};
    if (outcome == Outcome::Done &&
        (m_calls.Fstat(in.Get(), &inNow) != 0 || inNow.st_size != st.st_size ||
         !SameTime(inNow.st_mtim, st.st_mtim) ||
         (inNow.st_nlink > 0 && !SameTime(inNow.st_ctim, st.st_ctim)) ||
         copied != st.st_size || SourceWritten(watch)))
        outcome = Fail(EAGAIN, kSourceChanged);
    // A copy command's copies are flushed and named in batches (FlushAndName): one flush of the
    // file system's journal then serves many songs, and each copy's last chunk reaches the device
    // while the next song is copied.
    if (outcome == Outcome::Done && !forMove && !m_ui.IsCancelled()) {
        m_pending.push_back(Pending{m_index, out.Release(), std::move(temporary),
                                    std::string(BaseName(source)), copied});
        m_pendingBytes += copied;
        return Outcome::Done;
    }
    // The data goes to the device before the copy is named: after a power cut or a device that
    // fails, a song's name holds the whole song or is not there.
    struct stat written {};
    if (outcome == Outcome::Done && m_calls.Fsync(out.Get()) != 0)
        outcome = FailWith(errno, kFlushPrefix);
    if (outcome == Outcome::Done && m_calls.Fstat(out.Get(), &written) != 0)
        outcome = FailWith(errno, kFlushPrefix);
    if (outcome == Outcome::Done && forMove && written.st_size != copied)
        outcome = Fail(EIO, kSizeMismatch);
    // A call that returned after the user cancelled gives the copy no name.
    if (outcome == Outcome::Done && m_ui.IsCancelled())
        outcome = Outcome::Cancelled;
    if (outcome != Outcome::Done) {
        out.Close();
        if (!temporary.empty())
            RemoveLeftover(temporary);
        return outcome;
    }

    std::string path;
    m_hiddenLeft = 0;
    outcome = NameCopy(out.Get(), temporary, BaseName(source), path);
    if (outcome != Outcome::Done) {
        out.Close();
        if (!temporary.empty())
            RemoveLeftover(temporary);
        return outcome;
    }
    // The naming itself returned after the user cancelled: the copy goes again.
    if (m_ui.IsCancelled()) {
        out.Close();
        RemoveCopy(path, written);
        if (!temporary.empty())
            RemoveLeftover(temporary);
        return Outcome::Cancelled;
    }
    if (m_hiddenLeft != 0) {
        // Complete under its name, and under the hidden one as well: both are told.
        out.Close();
        return Fail(m_hiddenLeft, kCopyMadeAs + Quoted(path) + kLeftBehind + Quoted(temporary) +
                                      ": " + FileErrorText(m_hiddenLeft));
    }
    if (forMove && !m_targetNumbersMadeUp && m_calls.MayMakeUpInodeNumbers(out.Get())) {
        struct stat named {};
        if (m_calls.Lstat(path, &named) == 0 && named.st_dev == written.st_dev &&
            named.st_ino != written.st_ino && named.st_size == written.st_size &&
            SameTime(named.st_mtim, written.st_mtim))
            m_targetNumbersMadeUp = true;
    }
    if (forMove && !SyncTargetFolder(out.Get()))
        outcome = FailWith(errno, kFlushPrefix);
    if (out.Close() != 0 && outcome == Outcome::Done)
        outcome = FailWith(errno, kFlushPrefix);
    if (outcome != Outcome::Done) {
        RemoveCopy(path, written);
        return outcome;
    }
    if (made != nullptr) {
        *made = Copied{std::move(path), st, written, sourceNumbersMadeUp,
                       m_targetNumbersMadeUp || sourceNumbersMadeUp ? Ends(in.Get(), st.st_size)
                                                                    : std::string(),
                       watch};
        unwatching.keep = true; // the move watches on until the source is removed
    }
    return Outcome::Done;
}

// A new file for a copy in the target folder: unnamed where the file system can make one,
// else under a hidden temporary name.
Outcome Engine::CreateCopy(mode_t mode, int& fd, std::string& temporary)
{
    if (m_unnamed) {
        fd = m_calls.OpenUnnamed(m_target, mode);
        if (fd >= 0)
            return Outcome::Done;
        if (!UnnamedFileUnsupported(errno))
            return FailWith(errno, kTargetPrefix);
        m_unnamed = false; // not on this target: named temporaries from here on
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = HiddenPath();
        fd = m_calls.Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            // Marked as in use, so that no other copy into this folder takes it for a leftover.
            HoldHiddenTemporary(fd);
            return Outcome::Done;
        }
        if (errno != EEXIST)
            return FailWith(errno, kTargetPrefix);
    }
    return Fail(EEXIST, kNoFreeName);
}

// A name in the target folder that no song has and listings hide: ".oribel-XXXXXXXXXX.tmp".
std::string Engine::HiddenPath()
{
    return HiddenTemporaryName(TargetPath("", 1), Random());
}

// The engine's source of hidden names, seeded once.
std::mt19937_64& Engine::Random()
{
    if (!m_random) {
        std::random_device seed;
        m_random.emplace((static_cast<uint64_t>(seed()) << 32) ^ seed());
    }
    return *m_random;
}

// The name a target that refuses some characters (FAT and exFAT sticks, SMB shares) accepts
// for `name`, as desktop file managers give it: each of ? : * " < > | \ and every control
// character becomes "_", and trailing dots and blanks go. Empty when nothing changes.
std::string AcceptedName(std::string_view name)
{
    std::string accepted(name);
    for (char& c : accepted) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("?:*\"<>|\\").find(c) != std::string_view::npos)
            c = '_';
    }
    while (!accepted.empty() && (accepted.back() == '.' || accepted.back() == ' '))
        accepted.pop_back();
    if (accepted.empty())
        accepted.push_back('_');
    return accepted == name ? std::string() : accepted;
}

// Gives the finished copy the first free name among "name", "name (2)", ... in the target.
// Where the target refuses the name itself, the copy arrives under the name it accepts.
Outcome Engine::NameCopy(int fd, const std::string& temporary, std::string_view name,
                         std::string& path)
{
    std::string accepted;
    for (int number = 1; number <= kMaxNumber; ++number) {
        path = TargetPath(accepted.empty() ? name : std::string_view(accepted), number);
        const int named =
            temporary.empty() ? m_calls.LinkUnnamed(fd, path) : PutInPlace(temporary, path);
        if (named == 0)
            return Outcome::Done;
        const int error = errno;
        if (error == EEXIST)
            continue;
        if (NameRefused(error)) {
            // Not the name, but the folder itself or the copy, when either is gone.
            struct stat st {};
            if (::stat(m_target.c_str(), &st) != 0)
                return FailWith(errno, kTargetPrefix);
            if (!temporary.empty() && m_calls.Lstat(temporary, &st) != 0)
                return FailWith(errno, kTargetPrefix);
            if (accepted.empty() && !(accepted = AcceptedName(name)).empty()) {
                number = 0;
                continue;
            }
            return Fail(error, kNameRefused);
        }
        errno = error;
        return FailWith(errno, kTargetPrefix);
    }
    return Fail(EEXIST, kNoFreeName);
}

// Renames the finished copy from its hidden name to `path`, never replacing a file there.
// Returns 0 or -1 with errno (EEXIST: the name is taken).
int Engine::PutInPlace(const std::string& temporary, const std::string& path)
{
    if (m_calls.RenameNoReplace(temporary, path) == 0)
        return 0;
    if (!NoReplaceUnsupported(errno))
        return -1;
    if (m_calls.Link(temporary, path) == 0) {
        if (m_calls.Unlink(temporary) != 0)
            m_hiddenLeft = errno;
        return 0;
    }
    if (!LinkUnsupported(errno))
        return -1;
    // Neither (FAT and exFAT sticks, many FUSE file systems): the copy keeps its hidden name
    // until the name is seen free, then takes it in one rename, so that nothing empty or partial
    // ever stands under the song's name. Such a file system answers a name that differs only in
    // case as taken.
    struct stat taken {};
    if (m_calls.Lstat(path, &taken) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return m_calls.Rename(temporary, path);
}

// Syncs the target folder, so that the copy's name is on disk too. A folder that cannot be
// opened for reading is synced with its whole file system through the copy's descriptor.
bool Engine::SyncTargetFolder(int copy)
{
    const int fd = m_calls.Open(m_target, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return m_calls.Syncfs(copy) == 0;
    int synced = m_calls.Fsync(fd);
    const int error = errno;
    m_calls.Close(fd);
    // Some file systems cannot sync a folder; what they keep is then theirs to say.
    if (synced != 0 && error == EINVAL)
        synced = 0;
    errno = error;
    return synced == 0;
}

int Engine::WatchSource(const std::string& source)
{
    if (m_inotify < 0 && !m_noInotify) {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_noInotify = m_inotify < 0;
    }
    if (m_inotify < 0)
        return -1;
    return ::inotify_add_watch(m_inotify, source.c_str(), IN_MODIFY);
}

bool Engine::SourceWritten(int watch)
{
    if (m_inotify < 0)
        return false;
    // Takes in what the watches saw so far.
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if ((event->mask & IN_MODIFY) != 0)
                m_written.push_back(event->wd);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    return watch >= 0 && std::find(m_written.begin(), m_written.end(), watch) != m_written.end();
}

void Engine::Unwatch(int watch)
{
    if (watch < 0 || m_inotify < 0)
        return;
    ::inotify_rm_watch(m_inotify, watch);
    SourceWritten(-1);
    std::erase(m_written, watch);
}

// Whether the copies waiting for their flush are enough to flush them now.
bool Engine::BatchFull() const
{
    return m_pending.size() >= kBatchFiles || m_pendingBytes >= kBatchBytes;
}

// Flushes the copies waiting, each to the device, and gives each its name once flushed. A copy
// whose flush fails is dropped unnamed and asked about like any failure of its song; "retry"
// copies the song again. `allDone` turns false when one is skipped.
Outcome Engine::FlushAndName(bool& allDone)
{
    while (!m_pending.empty()) {
        std::vector<Pending> batch = std::move(m_pending);
        m_pending.clear();
        m_pendingBytes = 0;
        std::vector<size_t> again;
        Outcome stop = Outcome::Done;
        // One flush of the target's file system serves the whole batch: one commit of its
        // journal and one flush of the device's cache, where a flush of each copy would pay
        // both for every song. Where it fails, each copy's own flush tells which songs the
        // error is theirs (the system keeps a write-back error with the file as well).
        const bool flushed = !m_ui.IsCancelled() && FlushFileSystem(batch.front().fd);
        for (Pending& copy : batch) {
            // Stopped at one song, the operation leaves the songs after it untouched, as if it
            // had never reached them: their copies go unnamed.
            if (m_ui.IsCancelled())
                stop = Outcome::Cancelled;
            if (stop == Outcome::Cancelled) {
                DropPending(copy);
                continue;
            }
            m_index = copy.index;
            m_failure = FileFailure{m_sources[copy.index], 0, {}, false, {}};
            Report(); // the window names the song being flushed, which may be where a share hangs
            const Outcome outcome = NamePending(copy, false, flushed);
            if (outcome == Outcome::Done)
                continue;
            if (outcome == Outcome::Cancelled || m_ui.IsCancelled()) {
                stop = Outcome::Cancelled;
                continue;
            }
            const FailureAnswer answer =
                m_skipAll ? FailureAnswer::Skip : m_ui.OnFailure(m_failure);
            if (answer == FailureAnswer::Retry) {
                again.push_back(copy.index);
            } else if (answer == FailureAnswer::Cancel) {
                stop = Outcome::Cancelled;
            } else {
                m_skipAll = m_skipAll || answer == FailureAnswer::SkipAll;
                allDone = false;
            }
        }
        if (stop == Outcome::Cancelled)
            return stop;
        for (const size_t index : again) {
            m_index = index;
            m_doneBefore = m_done;
            const Outcome outcome = Settle(m_sources[index]);
            if (outcome == Outcome::Cancelled)
                return outcome;
            allDone = allDone && outcome == Outcome::Done;
        }
    }
    return Outcome::Done;
}

// Flushes the file system that the copy open as `copy` is on, for a batch of copies; false when
// that cannot be had or failed. A FUSE file system may leave such a flush short of the program
// behind it (it reaches it only where both take it): there each copy is flushed on its own.
bool Engine::FlushFileSystem(int copy)
{
    constexpr decltype(statfs::f_type) kFuse = 0x65735546;
    struct statfs fs {};
    if (::fstatfs(copy, &fs) != 0 || fs.f_type == kFuse)
        return false;
    return m_calls.Syncfs(copy) == 0;
}

// One waiting copy: flushed (unless its batch was, `flushed`), then named. The descriptor is closed
// either way; a copy that fails leaves nothing behind, or names what stays in the failure.
Outcome Engine::NamePending(Pending& copy, bool evenIfCancelled, bool flushed)
{
    Descriptor out(m_calls, copy.fd);
    copy.fd = -1;
    struct stat written {};
    Outcome outcome = Outcome::Done;
    if ((!flushed && m_calls.Fsync(out.Get()) != 0) || m_calls.Fstat(out.Get(), &written) != 0)
        outcome = FailWith(errno, kFlushPrefix);
    else if (written.st_size != copy.bytes)
        outcome = Fail(EIO, kSizeMismatch);
    // A flush that returned after the user cancelled gives the copy no name, unless the copies
    // complete when the operation stopped are being kept.
    if (outcome == Outcome::Done && !evenIfCancelled && m_ui.IsCancelled())
        outcome = Outcome::Cancelled;
    std::string path;
    m_hiddenLeft = 0;
    if (outcome == Outcome::Done)
        outcome = NameCopy(out.Get(), copy.temporary, copy.name, path);
    if (outcome != Outcome::Done) {
        out.Close();
        if (!copy.temporary.empty())
            RemoveLeftover(copy.temporary);
        return outcome;
    }
    // The naming itself returned after the user cancelled: the copy goes again.
    if (!evenIfCancelled && m_ui.IsCancelled()) {
        out.Close();
        RemoveCopy(path, written);
        if (!copy.temporary.empty())
            RemoveLeftover(copy.temporary);
        return Outcome::Cancelled;
    }
    if (m_hiddenLeft != 0) {
        out.Close();
        return Fail(m_hiddenLeft, kCopyMadeAs + Quoted(path) + kLeftBehind +
                                      Quoted(copy.temporary) + ": " + FileErrorText(m_hiddenLeft));
    }
    if (out.Close() != 0) {
        outcome = FailWith(errno, kFlushPrefix);
        RemoveCopy(path, written);
        return outcome;
    }
    m_unconfirmed.push_back(Unconfirmed{copy.index, path, written});
    return Outcome::Done;
}

// The operation stopped (cancelled) while a later song was copied, with the copies before it
// complete and waiting: as when each copy was named at once, they stay, each flushed before it
// is named.
void Engine::KeepPending()
{
    std::vector<Pending> batch = std::move(m_pending);
    m_pending.clear();
    for (Pending& copy : batch)
        if (NamePending(copy, true, false) != Outcome::Done)
            DropPending(copy);
}

// A waiting copy that is not to be named: closed, and its hidden name removed.
void Engine::DropPending(Pending& copy)
{
    if (copy.fd >= 0)
        m_calls.Close(copy.fd);
    copy.fd = -1;
    if (!copy.temporary.empty())
        m_calls.Unlink(copy.temporary);
    copy.temporary.clear();
}

// The end of a copy command: the target folder and its file system are flushed before the
// copies count as done. A failure is asked about like a file's, naming the target folder and the
// songs it may have cost; "retry" copies those songs again.
Outcome Engine::FlushCopies()
{
    for (;;) {
        if (m_ui.IsCancelled())
            return Outcome::Cancelled;
        m_ui.Flushing();
        m_failure = FileFailure{m_target, 0, {}, true, {}};
        for (const Unconfirmed& copy : m_unconfirmed)
            m_failure.songs.push_back(m_sources[copy.index]);
        const Outcome outcome = SyncTarget();
        if (outcome == Outcome::Done)
            m_unconfirmed.clear();
        if (outcome != Outcome::Failed)
            return outcome;
        const FailureAnswer answer = m_ui.OnFailure(m_failure);
        if (answer == FailureAnswer::Cancel)
            return Outcome::Cancelled;
        if (answer != FailureAnswer::Retry)
            return Outcome::Failed;
        bool allDone = true;
        if (const Outcome again = CopyAgain(allDone); again != Outcome::Done)
            return again;
        if (m_unconfirmed.empty())
            return Outcome::Failed; // every song was skipped this time
        if (!allDone) {
            // Songs skipped now stay unconfirmed; the rest are flushed, and the command fails.
            const Outcome last = FlushCopies();
            return last == Outcome::Done ? Outcome::Failed : last;
        }
    }
}

// Copies again, each from its source, the songs whose copies a failed flush may have cost: a flush
// tried again after a failure may report success for data that never reached the device (the
// system reports a write-back error once), so only new writes, flushed anew, tell. Each song is
// asked about on its own failures, as in the first pass. `allDone` turns false when one is
// skipped.
Outcome Engine::CopyAgain(bool& allDone)
{
    const std::vector<Unconfirmed> again = std::move(m_unconfirmed);
    m_unconfirmed.clear();
    m_done = 0;
    for (const Unconfirmed& copy : again) {
        m_index = copy.index;
        m_doneBefore = m_done;
        m_redo = &copy;
        const Outcome outcome = Settle(m_sources[copy.index]);
        m_redo = nullptr;
        if (outcome == Outcome::Cancelled)
            return outcome;
        allDone = allDone && outcome == Outcome::Done;
        m_done = m_doneBefore + m_fileBytes;
        if (BatchFull() && FlushAndName(allDone) == Outcome::Cancelled)
            return Outcome::Cancelled;
    }
    return FlushAndName(allDone);
}

// The target folder now lies on another device than when the operation began, or is gone: the
// failure that says so. Nothing when it is where it was.
std::optional<Outcome> Engine::TargetMoved()
{
    if (!m_targetDevice)
        return std::nullopt;
    struct stat now {};
    if (m_calls.Stat(m_target, &now) != 0)
        return FailWith(errno, kTargetPrefix);
    if (now.st_dev != *m_targetDevice)
        return Fail(ENODEV, kDeviceGone);
    return std::nullopt;
}

// One flush of the target folder and its file system, on a helper thread so that the wait can be
// given up: on a device that hangs, cancelling returns at once and the helper is left to finish
// (it touches only the shared state and the system call seam). The folder's own flush carries
// the names on file systems whose syncfs leaves them out (FUSE); some cannot flush a folder
// (EINVAL), and then syncfs alone speaks.
Outcome Engine::SyncTarget()
{
    if (const std::optional<Outcome> moved = TargetMoved())
        return *moved;
    const int fd = m_calls.Open(m_target, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return FailWith(errno, kSyncTargetPrefix);
    auto state = std::make_shared<FlushState>();
    const FileSystemCalls& calls = m_calls;
    auto flush = [state, &calls, fd] {
        int result = calls.Fsync(fd);
        int error = errno;
        if (result != 0 && error == EINVAL)
            result = 0;
        if (result == 0) {
            result = calls.Syncfs(fd);
            error = errno;
        }
        ::close(fd);
        {
            const std::lock_guard lock(state->mutex);
            state->done = true;
            state->result = result;
            state->error = error;
        }
        state->ended.notify_all();
    };
    try {
        std::thread(flush).detach();
    } catch (const std::system_error&) {
        flush(); // no thread to be had: wait here, past cancelling
    }
    std::unique_lock lock(state->mutex);
    while (!state->ended.wait_for(lock, kFlushPoll, [&] { return state->done; })) {
        lock.unlock();
        if (m_ui.IsCancelled())
            return Outcome::Cancelled;
        lock.lock();
    }
    if (state->result != 0)
        return FailWith(state->error, kSyncTargetPrefix);
    return Outcome::Done;
}

// Removes a file the operation made and failed to finish; a file that stays is named in
// the failure.
void Engine::RemoveLeftover(const std::string& path)
{
    if (m_calls.Unlink(path) == 0 || errno == ENOENT)
        return;
    m_failure.reason += kLeftBehind + Quoted(path) + ": " + FileErrorText(errno);
}

// Removes the named copy at `path` that must not stay (the copy or move failed after it
// was named), unless the name now refers to another file. A copy that stays is named in
// the failure.
void Engine::RemoveCopy(const std::string& path, const struct stat& copy)
{
    struct stat now {};
    if (m_calls.Lstat(path, &now) != 0 || !SameFile(now, copy))
        return;
    RemoveLeftover(path);
}

// Copies the extended attributes (ACLs among them) as far as the target takes them.
void Engine::CopyAttributes(int in, int out)
{
    ssize_t size = ::flistxattr(in, nullptr, 0);
    if (size <= 0)
        return;
    std::string names(static_cast<size_t>(size), '\0');
    size = ::flistxattr(in, names.data(), names.size());
    if (size <= 0)
        return;
    names.resize(static_cast<size_t>(size));
    std::string value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t length = ::fgetxattr(in, name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<size_t>(length));
        const ssize_t got = ::fgetxattr(in, name, value.data(), value.size());
        if (got >= 0)
            m_calls.SetXattr(out, name, value.data(), static_cast<size_t>(got));
    }
}

// Copies from `in` to `out` in chunks, telling progress and checking for cancel between them.
Outcome Engine::CopyBytes(int in, int out, int64_t expected, int64_t& copied)
{
    const int64_t doneBefore = m_done;
    int64_t behind = 0; // the bytes before this are on the device
    bool useRange = true;
    for (;;) {
        if (m_ui.IsCancelled())
            return Outcome::Cancelled;
        ssize_t n = 0;
        if (useRange) {
            n = m_calls.CopyFileRange(in, out, kCopyChunkBytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && RangeCopyUnsupported(errno)) {
                useRange = false;
                continue;
            }
            // Some file systems report nothing to copy from files that have data.
            if (n == 0 && copied < expected) {
                useRange = false;
                continue;
            }
            if (n < 0)
                return FailWith(errno, kCopyPrefix);
        } else {
            n = CopyThroughBuffer(in, out);
            if (n < 0)
                return FailWith(errno, kCopyPrefix);
        }
        if (n == 0)
            return Outcome::Done;
        if (WriteBehind(out, copied, n, behind) != 0)
            return FailWith(errno, kFlushPrefix);
        copied += n;
        m_done = doneBefore + copied;
        Report();
    }
}

// Starts the chunk just written (`length` bytes at `offset`) on its way to the device and waits
// for the ones before it, so that the copy goes at the pace of the target's device: the bar
// shows what the device has taken, and the flush before the copy is named finds little left to
// write. An error the device reports here is the copy's: it is reported once, so a flush after
// it would not see it again. Where the file system does not take the hint, the flush does all
// the work. Returns 0, or -1 with errno set.
int Engine::WriteBehind(int out, int64_t offset, int64_t length, int64_t& behind)
{
    if (m_calls.SyncFileRange(out, offset, length, SYNC_FILE_RANGE_WRITE) != 0 &&
        !SyncFileRangeUnsupported(errno))
        return -1;
    if (offset > behind &&
        m_calls.SyncFileRange(out, behind, offset - behind,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
        !SyncFileRangeUnsupported(errno))
        return -1;
    behind = offset;
    return 0;
}

// One read and the writes that take it all; the bytes moved, 0 at the end, -1 on failure.
ssize_t Engine::CopyThroughBuffer(int in, int out)
{
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(kBufferBytes);
    ssize_t got = 0;
    do
        got = m_calls.Read(in, m_buffer.get(), kBufferBytes);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return got;
    ssize_t written = 0;
    while (written < got) {
        const ssize_t n =
            m_calls.Write(out, m_buffer.get() + written, static_cast<size_t>(got - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        written += n;
    }
    return got;
}

} // namespace oribel::fileop
