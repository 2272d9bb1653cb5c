#pragma once

#include <string>
#include <sys/types.h>

#include "core/M3uWriter.h"

namespace oribel {

// Writes whole files so that a failure never damages the file being replaced: the new bytes go to
// a temporary file in the same folder, which takes the place of the old file only once all of it
// is written and on disk. The replaced file's permissions (and, where allowed, owner) carry over;
// a name that is a symbolic link has the file it points to replaced, not the link.
class FileWriter {
public:
    struct Outcome {
        enum class Kind {
            Written,    // the file holds the new bytes
            NotCreated, // the file could not be created; nothing was written or changed
            WriteFailed // writing failed after creation; the old file, if any, is unchanged
        };
        Kind kind = Kind::Written;
        int error = 0; // errno of the failure
    };

    virtual ~FileWriter() = default;

    // Creates or replaces the file `name` (bytes, handed to the system unchanged) with what
    // `produce` writes to the sink it is given. A sink call fails once a write has failed; if
    // `produce` returns false the file is left as it was.
    Outcome WriteFile(const std::string& name,
                      const std::function<bool(const ByteSink&)>& produce) const;

protected:
    // The calls through which the bytes reach the disk; tests override them to inject faults.
    // Each returns what its system call does and sets errno the same way.
    virtual int OpenNew(const std::string& path, mode_t mode) const;
    virtual ssize_t Write(int fd, const char* data, size_t size) const;
    virtual int Sync(int fd) const;
    virtual int Replace(const std::string& from, const std::string& to) const;
};

// The writer backed by the real file system.
const FileWriter& SystemFileWriter();

} // namespace oribel
