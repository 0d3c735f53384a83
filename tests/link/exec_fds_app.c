/* An application that runs another program while it has sessions open: it logs in twice over
 * the transport named, runs a statement on each session, and with both sessions open runs a
 * program twice, first as a child (fork, then exec) and then in its own place (a plain exec).
 * The program run is this one again, which lists the descriptors above 2 that it holds: none of
 * them may be one the library opened.  The application is started with descriptors 0 to 2
 * alone, so whatever else the program holds came from the library.
 *
 *   exec_fds_app SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH SSL_PWD
 *   exec_fds_app - HOW          (the program run: lists what it holds)
 *
 * The argument layout is that of app_login.h.  Each program run prints one line,
 *   "held <how> <count> [<fd>=<what> ...]"   (how: "fork-exec" or "exec")
 * and a failed step "login <return> <native> <text>" or "fail <step> <native> <text>".  The
 * status is that of the plain exec's program, 0; 3 after a failed login, 1 after another failed
 * call (2: wrong arguments). */
#define _XOPEN_SOURCE 700
#include "app_login.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* The descriptors above 2 this process holds, with what each names. */
static int list_held(const char* how) {
    DIR* d = opendir("/proc/self/fd");
    struct dirent* e;
    char line[4096];
    size_t used = 0;
    int count = 0;
    if (d == NULL) {
        printf("fail list 0 /proc/self/fd\n");
        return 1;
    }
    line[0] = '\0';
    while ((e = readdir(d)) != NULL) {
        char path[64], what[256];
        ssize_t n;
        int fd = atoi(e->d_name);
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd <= 2 || fd == dirfd(d))
            continue;
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        n = readlink(path, what, sizeof what - 1);
        what[n > 0 ? n : 0] = '\0';
        if (used < sizeof line - 1)
            used += (size_t)snprintf(line + used, sizeof line - used, " %d=%s", fd, what);
        count++;
    }
    closedir(d);
    printf("held %s %d%s\n", how, count, line);
    return 0;
}

static char g_dash[] = "-";
static char g_fork_exec[] = "fork-exec";
static char g_exec[] = "exec";

/* Runs this program in the process's place to list what it holds, said as `how`; returns only
 * when the exec failed. */
static void exec_self(char* self, char* how) {
    char* args[4];
    args[0] = self;
    args[1] = g_dash;
    args[2] = how;
    args[3] = NULL;
    execv(self, args);
}

/* A session logged in with a statement run on it; left open. */
static int open_session(rhenv env, char** argv) {
    rhcon con = NULL;
    rhstmt stmt = NULL;
    int r = app_login(env, &con, argv);
    if (r != 0)
        return r;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)))
        return fail("statement", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_exec_direct(stmt, "SELECT 1")) || !ok(rvi_fetch(stmt, NULL)))
        return fail("query", RVSQL_HANDLE_STMT, stmt);
    return 0;
}

int main(int argc, char** argv) {
    rhenv env = NULL;
    pid_t pid;
    int status = 0, r;
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (argc == 3 && strcmp(argv[1], "-") == 0)
        return list_held(argv[2]);
    if (argc != 8) {
        fprintf(stderr, "usage: %s SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH|- SSL_PWD|-\n", argv[0]);
        return 2;
    }
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env)))
        return fail("environment", RVSQL_HANDLE_ENV, NULL);
    if ((r = open_session(env, argv)) != 0 || (r = open_session(env, argv)) != 0)
        return r;
    pid = fork();
    if (pid < 0) {
        printf("fail fork 0 -\n");
        return 1;
    }
    if (pid == 0) {
        exec_self(argv[0], g_fork_exec);
        _exit(127);
    }
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printf("fail child %d -\n", status);
        return 1;
    }
    exec_self(argv[0], g_exec);
    printf("fail exec 0 -\n");
    return 1;
}
