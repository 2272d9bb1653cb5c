#pragma once

#include <string>
#include <vector>

class QWidget;

namespace oribel {

enum class FileOperationKind : int { Move = 1, Copy = 2, Delete = 3 };

// Runs file operations for the main window. Replaceable in tests.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // One operation over the whole `sources` list (paths as stored bytes, handed to the file
    // system unchanged, in the order given), into the folder `target` (bytes; ignored for
    // Delete). Shows the modal progress dialog and every question owned by `owner`, runs the
    // work off the UI thread, and returns when everything has ended. True only when every file
    // succeeded and nothing was cancelled (an empty list: true, nothing happens, nothing shown).
    virtual bool Run(QWidget* owner, FileOperationKind kind,
                     const std::vector<std::string>& sources, const std::string& target) const;
};

// The operations on the real file system, with the real dialogs.
const FileOperations& SystemFileOperations();

} // namespace oribel
