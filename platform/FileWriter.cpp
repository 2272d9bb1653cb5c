#include "platform/FileWriter.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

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

// Follows `name` through symbolic links to the name of the file they lead to, which need not
// exist yet. False, with errno set, for a loop or an unreadable link.
bool ResolveLinks(std::string name, std::string& resolved)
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

// A name for the temporary file beside `final`, hidden and unlikely to exist. It is short, so
// that it fits wherever the final name does.
std::string TemporaryName(const std::string& final, std::mt19937_64& random)
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = FolderOf(final) + ".oribel-";
    for (int i = 0; i < 10; ++i)
        name.push_back(kDigits[random() % 36]);
    name += ".tmp";
    return name;
}

void SyncFolder(const std::string& file)
{
    const std::string folder = FolderOf(file);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileWriter::Outcome FileWriter::WriteFile(const std::string& name,
                                          const std::function<bool(const ByteSink&)>& produce,
                                          const std::function<bool()>& cancelled) const
{
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    // A name with a NUL byte would reach the system cut short, naming another file.
    if (name.empty() || name.find('\0') != std::string::npos)
        return {Kind::NotCreated, ENOENT};
    std::string final;
    if (!ResolveLinks(name, final))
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

    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
    std::string temporary; // the hidden name; empty while the file is unnamed
    int fd = OpenUnnamed(FolderOf(final), replacing ? mode : 0666);
    if (fd < 0 && !UnnamedFileUnsupported(errno))
        return {Kind::NotCreated, errno};
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(final, random);
        fd = OpenNew(temporary, replacing ? mode : 0666);
        if (fd < 0 && errno != EEXIST)
            return {Kind::NotCreated, errno};
    }
    if (fd < 0)
        return {Kind::NotCreated, EEXIST};

    int error = 0;
    auto fail = [&](int e) {
        ::close(fd);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        return Outcome{Kind::WriteFailed, e};
    };

    if (replacing) {
        // open() applied the umask; the replaced file's exact bits and owner carry over.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd, old.st_uid, old.st_gid);
        (void)::fchmod(fd, mode);
    }

    const ByteSink sink = [&](std::string_view piece) {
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
    };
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
        const std::string name = TemporaryName(final, random);
        if (NameUnnamed(fd, name) == 0)
            temporary = name;
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (temporary.empty())
        return fail(EEXIST);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) {
        error = errno;
        ::unlink(temporary.c_str());
        return {Kind::WriteFailed, error};
    }
    if (isCancelled()) {
        ::unlink(temporary.c_str());
        return {Kind::WriteFailed, ECANCELED};
    }
    if (Replace(temporary, final) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return {Kind::WriteFailed, error};
    }
    SyncFolder(final);
    return {Kind::Written, 0};
}

int FileWriter::OpenNew(const std::string& path, mode_t mode) const
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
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
