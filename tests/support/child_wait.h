// Waiting for a forked child with a deadline, for the tests that fork: a
// child still running when the time is up is killed and the wait fails, so
// a test never hangs on it.
#ifndef RVI_TESTS_SUPPORT_CHILD_WAIT_H
#define RVI_TESTS_SUPPORT_CHILD_WAIT_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

namespace rvi_test {

// The child's wait status; -1 when it did not end within `seconds` (it is
// then killed and reaped) or when it could not be waited for at all.
inline int wait_child(pid_t pid, int seconds = 60)
{
    const struct timespec nap = {0, 2000000};
    for (long i = 0; i < seconds * 500L; i++) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0)
            return -1;
        nanosleep(&nap, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace rvi_test

#endif
