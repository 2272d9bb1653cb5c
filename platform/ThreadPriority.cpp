#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace oribel {

void LowerThreadPriority()
{
#ifdef __linux__
    // On Linux the niceness belongs to each thread, named by its thread id.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, self, nice + 5 > 19 ? 19 : nice + 5);
#endif
}

} // namespace oribel
