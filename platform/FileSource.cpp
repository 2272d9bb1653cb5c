/*
 * Opens a file read-only as a ByteSource, taking its size and identity from a single fstat, and
 * reads with a retry on interrupted calls.
 */
#include "platform/FileSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Errors.h"

namespace oribel {

FileSource::FileSource(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0)
        throw IoError(errno);
    struct stat st {};
    // If fstat fails, st stays zeroed, so the file is not taken for a folder and the size stays
    // -1.
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        Close();
        throw IoError(EISDIR);
    }
    if (S_ISREG(st.st_mode))
        m_size = st.st_size;
    m_identity = FileIdentity::Of(st);
}

FileSource::~FileSource()
{
    Close();
}

void FileSource::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Setting -1 makes a later call, such as the destructor's after an explicit Close, do nothing.
    m_fd = -1;
}

size_t FileSource::Read(char* buffer, size_t capacity)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, capacity);
        // A return of 0 is passed on as the end of the file.
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            throw IoError(errno);
    }
}

} // namespace oribel
