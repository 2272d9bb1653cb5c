#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>

#include "core/M3uWriter.h"
#include "platform/FileIdentity.h"

namespace oribel {

// Writes whole files so that a failure never damages the file being replaced: the new bytes go to
// a new file in the same folder, which takes the place of the old file only once all of it is
// written and on disk. That file is unnamed while it is written (O_TMPFILE), so a program killed
// meanwhile leaves nothing behind; it gets a hidden temporary name only to be renamed over the
// old file at once. Where the file system cannot make unnamed files it is written under the
// hidden name from the start, held under a lock, so that the next save into that folder removes
// it should a kill leave it behind. The replaced file's owner, group, permissions, ACLs and
// extended attributes carry over. Where the new file cannot take all of that, or the old file
// has other names (hard links), or the folder takes no new files, or the old file cannot be
// renamed over (a bind-mounted file), the old file is written in place instead, with a flushed
// copy of its old text kept until the new text is on disk (see KeptText.h), so that a power cut
// at any moment leaves the old text or the new one. A name that is a symbolic link has
// the file it points to replaced, not the link.
class FileWriter {
public:
    struct Outcome {
        enum class Kind {
            Written,    // the file holds the new bytes
            NotCreated, // the file could not be created; nothing was written or changed
            WriteFailed // writing failed after creation; the old file, if any, is unchanged
        };
        Outcome() = default;
        Outcome(Kind kind, int error, std::string backup = {})
            : kind(kind), error(error), backup(std::move(backup))
        {
        }

        Kind kind = Kind::Written;
        int error = 0; // errno of the failure
        // Where a failed save in place could not put the old text back: the complete copy of the
        // old text that was kept (a byte name). Empty otherwise.
        std::string backup;
        // Written: the file as it is now, for telling later whether another program changed it.
        std::optional<FileIdentity> written;
    };

    virtual ~FileWriter() = default;

    // Creates or replaces the file `name` (bytes, handed to the system unchanged) with what
    // `produce` writes to the sink it is given. A sink call fails once a write has failed; if
    // `produce` returns false the file is left as it was. `cancelled`, when given, is asked after
    // every step that may wait on the disk (the writing, the flush, the naming): once it says yes
    // the old file stays as it was, whatever step the save was in (WriteFailed, ECANCELED).
    Outcome WriteFile(const std::string& name,
                      const std::function<bool(const ByteSink&)>& produce,
                      const std::function<bool()>& cancelled = {}) const;

private:
    // Writes all of `piece` at the descriptor's offset through Write; false, with `error` set,
    // once a write failed (nothing is written after that).
    bool WriteAll(int fd, std::string_view piece, int& error) const;
    Outcome WriteInPlace(const std::string& final, const struct stat& old,
                         const std::function<bool(const ByteSink&)>& produce,
                         const std::function<bool()>& cancelled) const;

protected:
    // The calls through which the bytes reach the disk; tests override them to inject faults.
    // Each returns what its system call does and sets errno the same way.
    // A new file, for reading and writing, that must not exist yet.
    virtual int OpenNew(const std::string& path, mode_t mode) const;
    // An unnamed new file in `folder` (O_TMPFILE), and the name given to it once written.
    virtual int OpenUnnamed(const std::string& folder, mode_t mode) const;
    virtual int NameUnnamed(int fd, const std::string& path) const;
    virtual ssize_t Write(int fd, const char* data, size_t size) const;
    virtual int Sync(int fd) const;
    virtual int Replace(const std::string& from, const std::string& to) const;
};

// Follows `name` through symbolic links to the name of the file they lead to, which need not
// exist yet. False, with errno set, for a loop or an unreadable link.
bool FollowLinks(std::string name, std::string& resolved);

// The writer backed by the real file system.
const FileWriter& SystemFileWriter();

} // namespace oribel
