#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace oribel {

// The file system calls that the folder chooser and the file dialogs make to learn about
// folders: any of them can wait as long as a network share or a sleeping disk does, so they run
// off the UI thread, and tests replace them with calls that block until released or take a
// while. Each returns what its POSIX call returns and sets errno the same way.
class FolderCalls {
public:
    virtual ~FolderCalls() = default;

    // stat: follows symbolic links.
    virtual int Stat(const std::string& path, struct stat* st) const;
    // Lists `folder`, calling `entry` with each name and its type from the listing (a DT_
    // value; DT_UNKNOWN where the file system does not say) until `entry` returns false. False,
    // with errno set, when the folder cannot be opened.
    virtual bool
    ReadFolder(const std::string& folder,
               const std::function<bool(const char* name, unsigned char type)>& entry) const;
    // The text of this process's mount table (/proc/self/mountinfo): reading it asks nothing of
    // the mounted file systems themselves. Empty when it cannot be read.
    virtual std::string ReadMountTable() const;
};

// The system's own calls. Never destroyed: a call stuck in a share may return after the program
// has begun to end.
std::shared_ptr<const FolderCalls> SystemFolderCalls();

} // namespace oribel
