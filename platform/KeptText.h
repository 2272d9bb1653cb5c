#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/FileWriter.h"

namespace oribel {

// The old text of a playlist that a save in place keeps, flushed with its name, until the new
// text is on disk: beside the playlist as ".<name>.<inode>.<random>.oribel-kept", or, where that
// folder takes no new files, in the user's cache folder under a name made from the playlist's
// full path. The ending is not the hidden temporaries' ".tmp": no clean-up ever takes a kept text
// for a leftover. A save that completes removes its kept text; one that a power cut or a kill
// broke off leaves it, and the next open or save of that playlist finds it.

inline constexpr std::string_view kKeptTextSuffix = ".oribel-kept";

// A new name for a kept text of the playlist `final` (symbolic links followed) whose inode is
// `inode`: in its own folder when `beside`, else in `cacheFolder` (which ends with '/').
std::string NewKeptTextName(const std::string& final, ino_t inode, bool beside,
                            const std::string& cacheFolder, std::mt19937_64& random);

// The user's folder for kept texts that cannot stay beside their playlist, made if need be
// ($XDG_CACHE_HOME/oribel or ~/.cache/oribel). Empty when there is no such place.
std::string KeptTextCacheFolder();

// Flushes the folder holding `path`, so that a name made or removed in it stays after a power cut.
// 0, or -1 with errno set; a file system that cannot flush a folder counts as flushed.
int SyncFolderOf(const std::string& path);

struct KeptText {
    std::string path;     // the kept copy of the old text
    int64_t modified = 0; // when it was written, in seconds since the epoch
    int64_t size = 0;
};

// The old text that a save in place of the playlist `name` kept and that no save completed after:
// beside the playlist or in the cache folder, held by no save that is running. Where a broken-off
// save was followed by one broken off while putting the old text back, the oldest is the text
// from before them. Kept texts of a playlist since replaced by a completed save (another file
// under its name now) are removed on the way. Nothing when there is none.
std::optional<KeptText> FindKeptText(const std::string& name);

// Removes a kept text and flushes its folder, so that it does not come back after a power cut.
// False, with errno set, when it stays.
bool RemoveKeptText(const std::string& path);

// Puts the kept text `kept` back as the text of the playlist `name`, through `writer` (so the put
// back is as safe as any save), and removes the kept text once that is done.
FileWriter::Outcome PutKeptTextBack(const FileWriter& writer, const std::string& name,
                                    const std::string& kept);

} // namespace oribel
