#pragma once

#include <string>

namespace oribel {

// Opens the file `path` (bytes, as a playlist holds them) with the program the desktop associates
// with its type, as a double click in a file manager would. Returns at once; false when the
// desktop could not be asked (nothing is reported to the user).
bool OpenWithDefaultApplication(const std::string& path);

// Opens the address `url` (bytes, as a playlist holds them, such as "http://host/stream") with
// the program the desktop associates with its scheme. False when it is no valid URL or the
// desktop could not be asked.
bool OpenUrlWithDefaultApplication(const std::string& url);

} // namespace oribel
