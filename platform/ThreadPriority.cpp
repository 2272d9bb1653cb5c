#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sched.h>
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

void IdleThreadPriority()
{
#ifdef __linux__
    // The scheduling policy, like the niceness, belongs to each thread: 0 names the caller.
    sched_param param{};
    if (::sched_setscheduler(0, SCHED_IDLE, &param) == 0)
        return;
#endif
    LowerThreadPriority();
}

} // namespace oribel
