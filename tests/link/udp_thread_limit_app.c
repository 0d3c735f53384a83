/* An application of the public header alone that runs with no thread to spare and logs in over
 * reliable UDP: as an ordinary user (it drops to "nobody", 65534, when started by the superuser,
 * whom the limit does not bind) whose limit of processes (RLIMIT_NPROC) is 0, every thread the
 * library would start is refused by the system: the TCP detection's at the first environment,
 * the reliable-UDP detect thread's at the first UDP login.  The library must go on without them.
 *
 *   udp_thread_limit_app PORT
 *
 * logs in to 127.0.0.1:PORT over reliable UDP, runs "SELECT 7", reads the value, logs out and
 * frees every handle.  One line is printed:
 *   "ok <value>"                        the session worked
 *   "nolimit <errno>"                   a thread could still be started: the limit does not hold
 *   "setup <step> <errno>"              the user or the limit could not be set
 *   "fail <step> <native> <text>"       a call failed
 * The status is 0 after "ok", 4 after "nolimit" or "setup", 1 otherwise (2: wrong arguments). */
#define _GNU_SOURCE 1

#include "app_report.h"

#include <errno.h>
#include <grp.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static void* idle(void* arg) {
    return arg;
}

/* An ordinary user at its limit of processes: no new thread. */
static int no_threads(void) {
    if (geteuid() == 0) {
        if (setgroups(0, NULL) != 0) {
            printf("setup setgroups %d\n", errno);
            return 0;
        }
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            printf("setup setuid %d\n", errno);
            return 0;
        }
    }
    struct rlimit rl;
    rl.rlim_cur = 0;
    rl.rlim_max = 0;
    if (setrlimit(RLIMIT_NPROC, &rl) != 0) {
        printf("setup setrlimit %d\n", errno);
        return 0;
    }
    pthread_t th;
    int rc = pthread_create(&th, NULL, idle, NULL);
    if (rc == 0) {
        pthread_join(th, NULL);
        printf("nolimit 0\n");
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    static rvi_login2_opt opt; /* 34 KiB: not on the stack */
    rhenv env = NULL;
    rhcon con = NULL;
    rhstmt stmt = NULL;
    srint4 value = 0;
    slength ind = 0;
    char server[64];
    if (argc != 2 || strlen(argv[1]) > 8) {
        fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    if (!no_threads())
        return 4;
    snprintf(server, sizeof server, "127.0.0.1:%s", argv[1]);
    opt.inet_type = 1; /* reliable UDP */
    opt.auth_kind = 0;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env)))
        return fail("environment", RVSQL_HANDLE_ENV, NULL);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con)))
        return fail("connection", RVSQL_HANDLE_ENV, env);
    if (!ok(rvi_login2(con, server, "SYSDBA", "pass word 9", &opt)))
        return fail("login", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)))
        return fail("statement", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_exec_direct(stmt, "SELECT 7")) || !ok(rvi_fetch(stmt, NULL)) ||
        !ok(rvi_get_data(stmt, 1, RVSQL_C_SLONG, &value, (slength)sizeof value, &ind)))
        return fail("select", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_free_handle(RVSQL_HANDLE_STMT, stmt)))
        return fail("release", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_logout(con)))
        return fail("logout", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_free_handle(RVSQL_HANDLE_DBC, con)) || !ok(rvi_free_handle(RVSQL_HANDLE_ENV, env)))
        return fail("free", RVSQL_HANDLE_DBC, con);
    printf("ok %d\n", (int)value);
    return 0;
}
