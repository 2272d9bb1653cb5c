#include "platform/FileWriter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/HiddenTemporary.h"
#include "platform/KeptText.h"
#include "platform/UnnamedFile.h"

namespace oribel {

namespace {

using Kind = FileWriter::Outcome::Kind;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

std::string TemporaryName(const std::string& final, std::mt19937_64& random)
{
    return HiddenTemporaryName(FolderOf(final), random);
}

// The new file cannot be made beside the old one, though the old one may be writable.
bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The old file cannot be replaced by renaming (a bind-mounted file, a file system without
// renames over files, a sticky folder with another user's file), though it may be writable.
bool RenameRefused(int error)
{
    return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES ||
           error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Gives the new file `fd` the old file's owner, group, permissions, extended attributes and
// ACLs. False when any of it cannot be given: the old file is then written in place instead.
bool CarryOver(int fd, const std::string& oldPath, const struct stat& old)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // open() applied the umask, and a change of owner clears set-id bits: the exact bits now.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return false;
    ssize_t size = ::listxattr(oldPath.c_str(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP || errno == ENOSYS;
    std::string names(static_cast<size_t>(size), '\0');
    size = ::listxattr(oldPath.c_str(), names.data(), names.size());
    if (size < 0)
        return false;
    names.resize(static_cast<size_t>(size));
    std::string value;
    std::string present;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t length = ::getxattr(oldPath.c_str(), name, nullptr, 0);
        if (length < 0)
            return false;
        value.resize(static_cast<size_t>(length));
        const ssize_t got = ::getxattr(oldPath.c_str(), name, value.data(), value.size());
        if (got < 0)
            return false;
        value.resize(static_cast<size_t>(got));
        // Attributes the system gave the new file already (a security label) need no setting.
        present.resize(value.size() + 1);
        const ssize_t has = ::fgetxattr(fd, name, present.data(), present.size());
        if (has == got && present.compare(0, value.size(), value) == 0)
            continue;
        if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Reads all of `in` from its start and hands it to `put` in pieces. False with errno set when
// reading or `put` fails.
bool ReadWhole(int in, const std::function<bool(const char*, size_t)>& put)
{
    std::vector<char> buffer(size_t{1} << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(in, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!put(buffer.data(), static_cast<size_t>(got)))
            return false;
        at += got;
    }
}

} // namespace

// Follows `name` through symbolic links to the name of the file they lead to, which need not
// exist yet. False, with errno set, for a loop or an unreadable link.
bool FollowLinks(std::string name, std::string& resolved)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = std::move(name);
            return true;
        }
        // One byte more than the link's length tells a complete read from a cut one.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) >= target.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<size_t>(length));
        name = target.starts_with('/') ? target : FolderOf(name) + target;
    }
    errno = ELOOP;
    return false;
}

FileWriter::Outcome FileWriter::WriteFile(const std::string& name,
                                          const std::function<bool(const ByteSink&)>& produce,
                                          const std::function<bool()>& cancelled) const
{
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    // A name with a NUL byte would reach the system cut short, naming another file.
    if (name.empty() || name.find('\0') != std::string::npos)
        return {Kind::NotCreated, ENOENT};
    std::string final;
    if (!FollowLinks(name, final))
        return {Kind::NotCreated, errno};

    // The file being replaced decides the new one's permissions. A read-only file is never
    // replaced, not even by a user whom the system would let write it.
    mode_t mode = 0666;
    struct stat old {};
    const bool replacing = ::stat(final.c_str(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode))
            return {Kind::NotCreated, EISDIR};
        if (!S_ISREG(old.st_mode))
            return {Kind::NotCreated, EINVAL};
        if ((old.st_mode & 0222) == 0 || ::access(final.c_str(), W_OK) != 0)
            return {Kind::NotCreated, EACCES};
        mode = old.st_mode & 07777;
    }
    RemoveAbandonedTemporaries(FolderOf(final));

    // A file with other names (hard links) keeps them all only when written in place.
    if (replacing && old.st_nlink > 1)
        return WriteInPlace(final, old, produce, cancelled);

    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
    std::string temporary; // the hidden name; empty while the file is unnamed
    int fd = OpenUnnamed(FolderOf(final), replacing ? mode : 0666);
    if (fd < 0 && !UnnamedFileUnsupported(errno)) {
        if (replacing && FolderRefuses(errno))
            return WriteInPlace(final, old, produce, cancelled);
        return {Kind::NotCreated, errno};
    }
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(final, random);
        fd = OpenNew(temporary, replacing ? mode : 0666);
        if (fd < 0 && errno != EEXIST) {
            if (replacing && FolderRefuses(errno))
                return WriteInPlace(final, old, produce, cancelled);
            return {Kind::NotCreated, errno};
        }
    }
    if (fd < 0)
        return {Kind::NotCreated, EEXIST};
    HoldHiddenTemporary(fd);

    int error = 0;
    auto discard = [&] {
        ::close(fd);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
    };
    auto fail = [&](int e) {
        discard();
        return Outcome{Kind::WriteFailed, e};
    };

    // The new file takes over everything the old one had; what it cannot take (an owner or group
    // this user may not give, an attribute it may not set) the old file keeps by being written
    // in place.
    if (replacing && !CarryOver(fd, final, old)) {
        discard();
        return WriteInPlace(final, old, produce, cancelled);
    }

    const ByteSink sink = [&](std::string_view piece) { return WriteAll(fd, piece, error); };
    const bool produced = produce(sink);
    if (error != 0)
        return fail(error);
    if (!produced || isCancelled())
        return fail(ECANCELED);
    if (Sync(fd) != 0)
        return fail(errno);
    // A flush that returns after the user cancelled replaces nothing.
    if (isCancelled())
        return fail(ECANCELED);
    // The finished file gets its hidden name only now, just before it replaces the old one.
    for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
        const std::string hidden = TemporaryName(final, random);
        if (NameUnnamed(fd, hidden) == 0)
            temporary = hidden;
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (temporary.empty())
        return fail(EEXIST);
    if (isCancelled())
        return fail(ECANCELED);
    if (Replace(temporary, final) != 0) {
        error = errno;
        discard();
        if (replacing && RenameRefused(error))
            return WriteInPlace(final, old, produce, cancelled);
        return {Kind::WriteFailed, error};
    }
    struct stat written {};
    const bool known = ::fstat(fd, &written) == 0;
    // The lock goes with the descriptor, once the file has its final name.
    const int closed = ::close(fd);
    fd = -1;
    SyncFolderOf(final);
    if (closed != 0 && errno != EINTR)
        return {Kind::WriteFailed, errno};
    Outcome outcome{Kind::Written, 0};
    if (known)
        outcome.written = FileIdentity::Of(written);
    return outcome;
}

// Writes the new text over the old file itself, as careful editors do where a new file cannot
// take the old one's place: first a complete copy of the old text is made and flushed (beside
// the file, or in the user's cache folder where its folder takes no new files), then the new text
// goes over the old and is flushed, then the copy goes. On any failure or a cancel the old text
// is put back from the copy; only when even that fails is the copy kept, and named.
FileWriter::Outcome FileWriter::WriteInPlace(const std::string& final, const struct stat& old,
                                             const std::function<bool(const ByteSink&)>& produce,
                                             const std::function<bool()>& cancelled) const
{
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    const int fd = ::open(final.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {Kind::NotCreated, errno};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != old.st_dev || opened.st_ino != old.st_ino) {
        ::close(fd);
        return {Kind::NotCreated, EAGAIN};
    }

    // The copy of the old text.
    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
    std::string backup;
    int copy = -1;
    for (const bool beside : {true, false}) {
        std::string cache;
        if (!beside) {
            cache = KeptTextCacheFolder();
            if (cache.empty())
                break;
            RemoveAbandonedTemporaries(cache);
            cache += '/';
        }
        for (int attempt = 0; attempt < 100 && copy < 0; ++attempt) {
            backup = NewKeptTextName(final, old.st_ino, beside, cache, random);
            copy = OpenNew(backup, 0600);
            if (copy < 0 && errno != EEXIST)
                break;
        }
        if (copy >= 0 || !FolderRefuses(errno))
            break;
    }
    if (copy < 0) {
        const int error = errno;
        ::close(fd);
        return {Kind::NotCreated, error};
    }
    HoldHiddenTemporary(copy);

    int error = 0;
    auto writeAll = [&](int to, const char* data, size_t size) {
        return WriteAll(to, std::string_view(data, size), error);
    };
    // Once the save is complete, or the old text is back, the copy goes, and its folder is
    // flushed so that it does not come back after a power cut to be offered as a lost text.
    auto dropCopy = [&] {
        ::close(copy);
        RemoveKeptText(backup);
    };
    // The copy and its name are on disk before the playlist is touched.
    if (!ReadWhole(fd, [&](const char* data, size_t size) { return writeAll(copy, data, size); }) ||
        error != 0 || Sync(copy) != 0 || SyncFolderOf(backup) != 0) {
        const int e = error != 0 ? error : errno;
        dropCopy();
        ::close(fd);
        return {Kind::NotCreated, e};
    }
    if (isCancelled()) {
        dropCopy();
        ::close(fd);
        return {Kind::WriteFailed, ECANCELED};
    }

    // The new text over the old.
    off_t length = 0;
    const ByteSink sink = [&](std::string_view piece) {
        if (!writeAll(fd, piece.data(), piece.size()))
            return false;
        length += static_cast<off_t>(piece.size());
        return true;
    };
    const bool produced = produce(sink);
    if (error == 0 && (!produced || isCancelled()))
        error = ECANCELED;
    if (error == 0 && ::ftruncate(fd, length) != 0)
        error = errno;
    if (error == 0 && Sync(fd) != 0)
        error = errno;
    if (error == 0) {
        dropCopy();
        struct stat written {};
        const bool known = ::fstat(fd, &written) == 0;
        ::close(fd);
        Outcome outcome{Kind::Written, 0};
        if (known)
            outcome.written = FileIdentity::Of(written);
        return outcome;
    }

    // Failed or cancelled midway: the old text goes back.
    const int failure = error;
    error = 0;
    const bool restored = ::lseek(fd, 0, SEEK_SET) == 0 &&
                          ReadWhole(copy, [&](const char* data, size_t size) {
                              return writeAll(fd, data, size);
                          }) &&
                          error == 0 && ::ftruncate(fd, old.st_size) == 0 && Sync(fd) == 0;
    ::close(fd);
    if (restored) {
        dropCopy();
        return {Kind::WriteFailed, failure};
    }
    ::close(copy);
    return {Kind::WriteFailed, failure, backup};
}

bool FileWriter::WriteAll(int fd, std::string_view piece, int& error) const
{
    while (error == 0 && !piece.empty()) {
        const ssize_t written = Write(fd, piece.data(), piece.size());
        if (written < 0) {
            if (errno != EINTR)
                error = errno;
        } else if (written == 0) {
            error = EIO;
        } else {
            piece.remove_prefix(static_cast<size_t>(written));
        }
    }
    return error == 0;
}

int FileWriter::OpenNew(const std::string& path, mode_t mode) const
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
}

int FileWriter::OpenUnnamed(const std::string& folder, mode_t mode) const
{
    return OpenUnnamedFile(folder, mode);
}

int FileWriter::NameUnnamed(int fd, const std::string& path) const
{
    return NameUnnamedFile(fd, path);
}

ssize_t FileWriter::Write(int fd, const char* data, size_t size) const
{
    return ::write(fd, data, size);
}

int FileWriter::Sync(int fd) const
{
    return ::fsync(fd);
}

int FileWriter::Replace(const std::string& from, const std::string& to) const
{
    return ::rename(from.c_str(), to.c_str());
}

const FileWriter& SystemFileWriter()
{
    static const FileWriter writer;
    return writer;
}

} // namespace oribel
