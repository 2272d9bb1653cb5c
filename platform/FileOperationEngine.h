#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "platform/FileOperation.h"
#include "platform/FileSystemCalls.h"

namespace oribel {

// The copy, move and delete logic behind FileOperations, free of dialogs: it talks to the user
// through FileOperationUi and to the file system through FileSystemCalls, and runs synchronously
// on the calling thread.
//
// What it promises:
// - copy and move never overwrite: a name taken in the target folder (also one made earlier in
//   the same operation) becomes "name (2).ext", "name (3).ext", ...; names are given by links and
//   renames that refuse to replace;
// - a copy gets its name only when it is complete: it is written as an unnamed file (O_TMPFILE)
//   or, where the file system cannot make one, under a hidden temporary name; a copy whose
//   source changed size or modification time while it was read is dropped, never named;
// - a move within one file system is a rename; across file systems the file is copied (with
//   its extended attributes and ACLs, where the target takes them), the copy is synced with its
//   folder, and the source is removed only if, right before, the copy is still linked under its
//   name and is the file written, and the source's name still refers to the file copied,
//   unchanged in size, modification and change time. Otherwise both stay and the failure says
//   what changed. A file moved into the folder it is in stays as it is;
// - a copy gets the song's name only once its data is on the target's device: each chunk is
//   sent to the device as the next one is copied (so progress follows the device), and the
//   copy is flushed before it is named. The copies wait unnamed in small batches, each batch
//   flushed at once (one syncfs; where that fails, or on FUSE, an fsync of each copy) and then
//   named one after the other. An error
//   the device reports on the way (a write, the write-behind, the flush) fails that song, whose
//   copy is dropped unnamed; stopped at one song, the operation names none after it, but keeps
//   (flushed, then named) the songs before it;
// - a copy command ends only once what it wrote is on the device: after the last file the
//   target folder and its file system are flushed. A song counts as copied only then. A failed
//   flush is a failure of the target folder that names the songs it may have cost; "retry" copies
//   those songs again from their sources (a flush tried again may report success for data that
//   never reached the device, as the error is reported once), "skip" leaves them unconfirmed.
//   Cancelling stops the wait, and the copies made stay complete;
// - a target folder that now lies on another device than when the operation began (a stick
//   pulled and its mount point left behind) takes no more copies: each one fails, saying so;
// - a cancelled or failed copy leaves no partial file behind; a partial file that cannot be
//   removed is named in the failure;
// - copies keep the source's modification time and permission bits;
// - symbolic links: a copy copies the file the link leads to; a move moves the link itself
//   (across file systems a new link with the same text is made); delete removes the link only;
// - delete asks first and then unlinks (nothing goes to a trash folder);
// - folders are never copied, moved or deleted: a folder given as a source is a failure;
// - a path holding a NUL byte names no file: it fails as a missing file does, and never reaches
//   a system call (which would take the shorter name before the NUL); so does an address with a
//   URL scheme ("http://...", or a "file:" URL that names no local file).

// The user's answer when one file fails.
enum class FailureAnswer { Retry, Skip, SkipAll, Cancel };

// One file that could not be copied, moved or deleted.
struct FileFailure {
    std::string source; // the source path, as given
    int error = 0;      // the errno value behind it
    std::string reason; // what to tell the user, in Russian (UTF-8)
    // The failure is the target folder's as a whole (its flush), not one file's: `source` is
    // then the target folder.
    bool wholeFolder = false;
    // For a failure of the whole folder: the sources of the songs whose copies it may have cost,
    // in the order copied. "Retry" copies them again; after "skip" they may be missing from the
    // target or damaged there.
    std::vector<std::string> songs;
};

// Progress, questions and cancellation of one operation. The engine calls these on the thread it
// runs on.
class FileOperationUi {
public:
    virtual ~FileOperationUi() = default;

    // Asked once, before a delete touches anything. False: nothing is deleted.
    virtual bool ConfirmDelete(size_t count) = 0;

    // Asked for each failure unless "skip all" was answered before.
    virtual FailureAnswer OnFailure(const FileFailure& failure) = 0;

    // Called when the file `index` of `count` starts and after every chunk copied. Bytes count
    // over the whole operation; a file that is renamed, deleted or skipped counts as done at once.
    virtual void Progress(size_t index, size_t count, const std::string& path, int64_t bytesDone,
                          int64_t bytesTotal) = 0;

    // Called when a copy's files are all written and the flush of the target begins, which may
    // take long on a slow device; IsCancelled is polled meanwhile.
    virtual void Flushing() {}

    // Polled between files and between chunks, and while the flush is waited for; true stops
    // the operation there.
    virtual bool IsCancelled() const = 0;
};

// How many bytes one step of a copy moves before progress is told and cancelling is checked.
inline constexpr size_t kCopyChunkBytes = size_t{4} << 20;

// Runs one operation over `sources`, in the order given, into the folder `target` (ignored for
// Delete). True only when every file succeeded, a copy's flush too, and nothing was cancelled or
// refused; an empty list gives true and asks nothing.
bool RunFileOperation(FileOperationKind kind, const std::vector<std::string>& sources,
                      const std::string& target, FileOperationUi& ui,
                      const FileSystemCalls& calls = SystemFileSystemCalls());

// The name a file gets when `name` is taken: "a.mp3", 2 -> "a (2).mp3"; "a" -> "a (2)"; a name
// whose only dot leads it (".hidden") has no extension.
std::string NumberedName(std::string_view name, int number);

// The text of an errno value as the failure question shows it, in Russian (UTF-8).
std::string FileErrorText(int error);

} // namespace oribel
