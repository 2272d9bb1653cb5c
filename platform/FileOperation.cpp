/*
 * Connects the replaceable FileOperations interface to the real file system: Run passes each call
 * to the dialog-driven runner along with the system calls.
 */
#include "platform/FileOperation.h"

#include "platform/FileOperationDialogs.h"
#include "platform/FileOperationEngine.h"

namespace oribel {

bool FileOperations::Run(QWidget* owner, FileOperationKind kind,
                         const std::vector<std::string>& sources, const std::string& target) const
{
    return RunFileOperationWithDialogs(owner, kind, sources, target, SystemFileSystemCalls());
}

const FileOperations& SystemFileOperations()
{
    // Built on the first call and shared by every caller afterwards.
    static const FileOperations operations;
    return operations;
}

} // namespace oribel
