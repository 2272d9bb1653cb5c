#pragma once

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileWriter.h"

namespace oribel::test {

// Runs a save of `text` over the playlist `path` in a child process that dies once `cutAt` bytes
// of the new text went into the playlist itself: what a kill, or a power cut after the page cache
// reached the disk, leaves of a save in place. The playlist must be written in place (a second
// hard link, for instance). True when the child died there.
inline bool BreakOffSaveInPlace(const std::string& path, const std::string& text, size_t cutAt)
{
    struct stat playlist {};
    if (::stat(path.c_str(), &playlist) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        class DyingWriter : public FileWriter {
        public:
            DyingWriter(ino_t inode, size_t cutAt) : m_inode(inode), m_left(cutAt) {}

        protected:
            ssize_t Write(int fd, const char* data, size_t size) const override
            {
                struct stat st {};
                if (::fstat(fd, &st) == 0 && st.st_ino == m_inode) {
                    if (size >= m_left) {
                        (void)FileWriter::Write(fd, data, m_left);
                        ::_exit(3);
                    }
                    m_left -= size;
                }
                return FileWriter::Write(fd, data, size);
            }

        private:
            const ino_t m_inode;
            mutable size_t m_left;
        };
        const DyingWriter writer(playlist.st_ino, cutAt);
        writer.WriteFile(path, [&](const ByteSink& sink) { return sink(text); });
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

} // namespace oribel::test
