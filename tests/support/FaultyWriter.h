#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/FileWriter.h"

namespace oribel::test {

// A writer whose system calls fail as the test says.
class FaultyWriter : public FileWriter {
public:
    int openError = 0;                 // creating the new file fails, unnamed or named
    bool unnamed = true;               // false: the file system makes no unnamed files
    size_t writeFailsAfter = SIZE_MAX; // bytes written before writes fail with ENOSPC
    int syncError = 0;
    int replaceError = 0;
    mutable size_t written = 0;

protected:
    int OpenNew(const std::string& path, mode_t mode) const override
    {
        if (openError != 0) {
            errno = openError;
            return -1;
        }
        return FileWriter::OpenNew(path, mode);
    }
    int OpenUnnamed(const std::string& folder, mode_t mode) const override
    {
        if (openError != 0 || !unnamed) {
            errno = openError != 0 ? openError : EOPNOTSUPP;
            return -1;
        }
        return FileWriter::OpenUnnamed(folder, mode);
    }
    ssize_t Write(int fd, const char* data, size_t size) const override
    {
        if (written >= writeFailsAfter) {
            errno = ENOSPC;
            return -1;
        }
        // Short writes, as a file system about to fill up gives them.
        size = std::min(size, writeFailsAfter - written);
        const ssize_t n = FileWriter::Write(fd, data, size);
        if (n > 0)
            written += static_cast<size_t>(n);
        return n;
    }
    int Sync(int fd) const override
    {
        if (syncError != 0) {
            errno = syncError;
            return -1;
        }
        return FileWriter::Sync(fd);
    }
    int Replace(const std::string& from, const std::string& to) const override
    {
        if (replaceError != 0) {
            errno = replaceError;
            return -1;
        }
        return FileWriter::Replace(from, to);
    }
};

} // namespace oribel::test
