#pragma once

#include <string>
#include <sys/types.h>

namespace oribel {

// Files written without a name, so that nothing half-written can ever be seen under one: the
// file lives in `folder` but is in no listing until it is given a name, and vanishes with its
// last descriptor when the program ends first (killed or not).

// Opens a new unnamed file for writing in `folder` (O_TMPFILE); -1 with errno as open sets it.
int OpenUnnamedFile(const std::string& folder, mode_t mode);

// True when `error` from OpenUnnamedFile means the system or the file system cannot make
// unnamed files (rather than that the folder refuses new files): a named file is made instead.
bool UnnamedFileUnsupported(int error);

// Gives the unnamed file open as `fd` the name `path`, never replacing: EEXIST when it is taken.
// Returns what linkat returns.
int NameUnnamedFile(int fd, const std::string& path);

} // namespace oribel
