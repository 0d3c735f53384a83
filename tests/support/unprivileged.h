// Running a piece of a test as an ordinary user: permissions (a read-only directory, an
// owner-only file) do not bind the superuser, and CI runs the tests as root, so such a test
// forks a child that drops to the unprivileged user "nobody" first when the test runs as
// root (as an ordinary user it keeps its own ids).  The child hands a few numbers back
// through a pipe; the wait for it has a deadline (child_wait.h).
#ifndef RVI_TESTS_SUPPORT_UNPRIVILEGED_H
#define RVI_TESTS_SUPPORT_UNPRIVILEGED_H

#include <grp.h>
#include <pwd.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/child_wait.h"

namespace rvi_test {

// The ids the child runs under: nobody's when the test runs as root (65534 when the system
// has no such user), else the test's own.
struct ChildIds {
    uid_t uid;
    gid_t gid;
};
inline ChildIds child_ids()
{
    if (geteuid() != 0)
        return {geteuid(), getegid()};
    if (const struct passwd* pw = getpwnam("nobody"))
        return {pw->pw_uid, pw->pw_gid};
    return {65534, 65534};
}

// Makes a path the test made the child's own (a no-op when the test is no superuser, who owns
// it already): what the child may or may not do there then depends on the mode bits alone.
inline bool give_to_child(const std::string& path)
{
    if (geteuid() != 0)
        return true;
    const ChildIds ids = child_ids();
    return chown(path.c_str(), ids.uid, ids.gid) == 0;
}

// Lets the child pass through a directory of the test (a temporary directory is owner-only).
inline bool let_child_through(const std::string& dir)
{
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && chmod(dir.c_str(), (st.st_mode & 07777) | 0111) == 0;
}

// Numbers the child hands back.
struct ChildResults {
    int64_t v[4] = {};
};

// Runs fn(results) in a forked child under child_ids().  True when the child dropped its
// privileges, ran fn and ended within `seconds` with its results delivered; otherwise false
// with the reason in *why.  A child still running at the deadline is killed.
template <typename F> bool run_unprivileged(F fn, ChildResults* out, std::string* why, int seconds = 60)
{
    const ChildIds ids = child_ids(); // looked up before the fork: the child only calls fn
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe";
        return false;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *why = "no fork";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(ids.gid) != 0 || setuid(ids.uid) != 0 || geteuid() == 0))
            _exit(3);
        ChildResults r;
        fn(r);
        _exit(write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 4);
    }
    close(fds[1]);
    const int status = wait_child(pid, seconds);
    ChildResults r;
    const ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    if (status == -1) {
        *why = "the child did not end within " + std::to_string(seconds) + " s";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = WIFEXITED(status) && WEXITSTATUS(status) == 3 ? std::string("the child could not drop to nobody")
                                                             : "the child ended with status " + std::to_string(status);
        return false;
    }
    if (got != static_cast<ssize_t>(sizeof r)) {
        *why = "no results from the child";
        return false;
    }
    *out = r;
    return true;
}

} // namespace rvi_test

#endif
