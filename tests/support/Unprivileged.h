#pragma once

#include <cerrno>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace oribel::test {

// The user permission tests run as when the suite runs as root: nobody.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// Runs `work` in a child process that, when this process is root, first becomes the unprivileged
// user (with `groups` as its supplementary groups), so that permission checks apply as they do
// to any user; otherwise it runs as this user. Returns the text `work` returned, or nothing when
// the child could not drop its privileges or did not end normally.
inline std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work,
                                                  const std::vector<gid_t>& groups = {})
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0) {
            if (::setgroups(groups.size(), groups.data()) != 0 ||
                ::setresgid(kUnprivilegedGid, kUnprivilegedGid, kUnprivilegedGid) != 0 ||
                ::setresuid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) != 0 ||
                ::geteuid() == 0)
                ::_exit(3);
        }
        const std::string result = work();
        size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0)
                ::_exit(4);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

} // namespace oribel::test
