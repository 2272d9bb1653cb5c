// A program that copies one file with the file operation engine and stops in the middle, so that
// a test can kill it there:
//
//   oribel_copy_child SOURCE TARGET_FOLDER [--named]
//
// Once the first part of the file is copied it writes "c" to its standard output and waits to be
// killed. --named makes the target refuse unnamed files, so the copy is written under a hidden
// temporary name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/FileOperationEngine.h"

namespace {

class StoppingUi : public oribel::FileOperationUi {
public:
    bool ConfirmDelete(size_t) override { return true; }
    oribel::FailureAnswer OnFailure(const oribel::FileFailure& failure) override
    {
        std::fprintf(stderr, "failure: %s\n", failure.reason.c_str());
        return oribel::FailureAnswer::Cancel;
    }
    void Progress(size_t, size_t, const std::string&, int64_t done, int64_t total) override
    {
        if (done > 0 && done < total) {
            (void)::write(STDOUT_FILENO, "c", 1);
            for (;;)
                ::pause();
        }
    }
    bool IsCancelled() const override { return false; }
};

class NamedOnly : public oribel::FileSystemCalls {
public:
    int OpenUnnamed(const std::string&, mode_t) const override
    {
        errno = EOPNOTSUPP;
        return -1;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--named") != 0)) {
        std::fprintf(stderr, "usage: oribel_copy_child SOURCE TARGET_FOLDER [--named]\n");
        return 2;
    }
    StoppingUi ui;
    const NamedOnly named;
    const oribel::FileSystemCalls& calls = argc == 4
                                               ? static_cast<const oribel::FileSystemCalls&>(named)
                                               : oribel::SystemFileSystemCalls();
    const bool done =
        oribel::RunFileOperation(oribel::FileOperationKind::Copy, {argv[1]}, argv[2], ui, calls);
    return done ? 0 : 1;
}
