#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaly::test {

// The unprivileged user that root's tests act as ("nobody").
inline constexpr uid_t OTHER_USER = 65534;

// Runs `body` in a child that has dropped to `uid` (its group the same number, no extra groups)
// and returns the child's exit code: body's result, 126 when the drop failed, -1 on a crash.
template <class Body> int run_as(uid_t uid, Body&& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(126);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace tessaly::test
