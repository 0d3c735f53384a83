// Process ids and names, starting and stopping processes.
#include "os/process.h"

#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "errlog/elog.h"
#include "util/ascii.h"

namespace {

constexpr size_t kSourceMax = OS_PRCS_NAME_MAX; // bytes used of the link or command line

} // namespace

namespace rvi::os {

int32_t prcs_name_from(const char* exe_link, const char* cmdline_path, char* buf, uint32_t cap,
                       int32_t log_flag)
{
    if (!buf || cap == 0)
        return OS_PRCS_NO_NAME;
    buf[0] = '\0';
    char text[kSourceMax + 1];
    // readlink writes no terminator and returns at most kSourceMax bytes, so the one extra byte of
    // text is what makes room for the NUL at text[n].
    ssize_t n = exe_link ? readlink(exe_link, text, kSourceMax) : -1;
    if (n > 0) {
        text[n] = '\0';
    } else {
        text[0] = '\0';
        FILE* f = cmdline_path ? fopen(cmdline_path, "rb") : nullptr;
        if (!f) {
            if (log_flag == 1) {
                const int e = errno;
                elog_report_ex(ELOG_WARNING,
                               "os_prcs_get_name failed, execute fopen(%s) failed, code: %d, desc: %s\n",
                               cmdline_path ? cmdline_path : "", e, strerror(e));
            }
        } else {
            // The first argument ends at the first NUL.
            const size_t got = fread(text, 1, kSourceMax, f);
            text[got] = '\0';
            fclose(f);
        }
    }
    // Only text with a '/' yields a name: "/opt/bin/zvserver" gives "zvserver", while a bare
    // "zvserver" from the command line gives OS_PRCS_NO_NAME and leaves buf empty.
    const char* slash = strrchr(text, '/');
    if (!slash)
        return OS_PRCS_NO_NAME;
    const char* name = slash + 1;
    size_t len = strlen(name);
    // cap is at least 1 here, so cap - 1 cannot wrap. With cap 5, "zvserver" is stored as "zvse".
    if (len > cap - 1)
        len = cap - 1;
    memcpy(buf, name, len);
    buf[len] = '\0';
    return 0;
}

} // namespace rvi::os

extern "C" {

int32_t os_prcs_get_cur_id(void)
{
    return static_cast<int32_t>(getpid());
}

int32_t os_prcs_get_name_n(int32_t pid, char* buf, uint32_t cap, int32_t log_flag)
{
    char exe[64], cmdline[64];
    snprintf(exe, sizeof exe, "/proc/%d/exe", pid);
    snprintf(cmdline, sizeof cmdline, "/proc/%d/cmdline", pid);
    return rvi::os::prcs_name_from(exe, cmdline, buf, cap, log_flag);
}

int32_t os_prcs_get_name(int32_t pid, char* buf, int32_t log_flag)
{
    return os_prcs_get_name_n(pid, buf, OS_PRCS_NAME_MAX + 1, log_flag);
}

int32_t os_prcs_is_zvsvr_prcs(int32_t pid, int32_t log_flag)
{
    char name[OS_PRCS_NAME_MAX + 1];
    // The result can be ignored: on failure name is the empty string, which does not match below
    // and so ends in OS_PRCS_NO_NAME.
    os_prcs_get_name(pid, name, log_flag);
    for (char* p = name; *p; ++p)
        *p = static_cast<char>(utl_ascii_upper(static_cast<unsigned char>(*p)));
    if (strstr(name, "ZVSERVER"))
        return 0;
    if (log_flag == 1)
        elog_report_ex(ELOG_ERROR,
                       "os_prcs_is_zvsvr_prcs failed, progress(pid:%d) name(%s) is not ZVSERVER.\n", pid,
                       name);
    return OS_PRCS_NO_NAME;
}

int32_t os_prcs_get_real_path(char* buf)
{
    if (!buf)
        return 0;
    char exe[64];
    snprintf(exe, sizeof exe, "/proc/%d/exe", static_cast<int>(getpid()));
    char text[kSourceMax + 1];
    const ssize_t n = readlink(exe, text, kSourceMax);
    // text can hold far more than OS_PRCS_PATH_MAX bytes, so a longer path shows up as n > 256 and
    // is refused rather than cut. buf is not touched in that case.
    if (n < 1 || n > OS_PRCS_PATH_MAX)
        return 0;
    memcpy(buf, text, static_cast<size_t>(n));
    buf[n] = '\0';
    return 1;
}

int32_t os_prcs_create(const char* path, char* const argv[])
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    char* const own_argv[] = {const_cast<char*>(path), nullptr};
    char* const* args = argv ? argv : own_argv;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // execv returns only when it fails. _exit then ends the child without running exit
        // handlers or flushing the stdio buffers it copied from the parent.
        execv(path, args);
        _exit(127);
    }
    return static_cast<int32_t>(pid);
}

int32_t os_prcs_kill(int32_t pid)
{
    // 0 and negative ids name process groups or every process: refused.
    if (pid <= 0) {
        errno = EINVAL;
        return -1;
    }
    // This only sends the signal; a killed child remains a zombie until os_prcs_get_exit_code
    // collects it.
    return kill(pid, SIGKILL);
}

int32_t os_prcs_get_exit_code(int32_t pid)
{
    if (pid <= 0)
        return 0;
    int status = 0;
    // A successful wait reaps the child, so its status can be fetched once; a second call finds no
    // such child and returns 0. The result 0 therefore covers a running child, one already
    // collected, a process that is not a child, and an exit with status 0.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r <= 0)
        return 0;
    if (WIFSIGNALED(status))
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 0;
}

} // extern "C"
