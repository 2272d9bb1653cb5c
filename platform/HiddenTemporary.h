#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace oribel {

// The hidden files a copy or a save writes under a temporary name where the file system cannot
// make unnamed files: ".oribel-XXXXXXXXXX.tmp". (The copies of a playlist's old text kept while
// it is rewritten in place end otherwise, so that no clean-up takes them: see KeptText.h.) Every
// such file is held under an exclusive lock (flock) for as long as it is written or needed; a file
// of that name that nobody holds was left by a program killed meanwhile, and the next command or
// save in its folder removes it.

// The ending of the hidden temporaries that the clean-up below looks for.
inline constexpr std::string_view kHiddenTemporarySuffix = ".tmp";

// A new hidden name in `folder` (which ends with '/', or is empty for the working folder).
// Another `suffix` makes a name of ours that the clean-up never takes for a leftover.
std::string HiddenTemporaryName(const std::string& folder, std::mt19937_64& random,
                                std::string_view suffix = kHiddenTemporarySuffix);

// True for a name (without folder) that HiddenTemporaryName makes.
bool IsHiddenTemporaryName(std::string_view name);

// Takes the lock that marks the open hidden file `fd` as in use. Where the file system has no
// locks, nothing marks it, and nothing will remove it while it is young either.
void HoldHiddenTemporary(int fd);

// Removes from `folder` (a folder path, "" for the working folder) the hidden files of ours that
// no process holds and that are not brand new (a file is locked just after it is made). Never
// touches any other file. Returns how many were removed.
int RemoveAbandonedTemporaries(const std::string& folder);

// How old, in seconds, a hidden file must be before it counts as abandoned when nobody holds it.
inline constexpr int64_t kAbandonedAfterSeconds = 2;

} // namespace oribel
