/* An application of the public header alone whose process takes a timer signal every
 * millisecond while it works: SIGALRM with a handler that counts, installed without or with
 * SA_RESTART.  It logs in over the transport named a number of times; each session runs a query
 * that keeps the server busy for a while (so that signals land while the library waits for the
 * answer), checks its value, inserts a row, logs out and frees its handles.  Last it counts the
 * rows from a session of its own.
 *
 *   signal_app SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH SSL_PWD RESTART LOGINS
 *
 * PROTOCOL goes to RVSQL_ATTR_PROTOCOL_TYPE (0 TCP, 1 reliable UDP, 4 the Unix socket file),
 * UDP_MODE to RVSQL_ATTR_UDP_MODE when PROTOCOL is 1; SSL_PATH and SSL_PWD to RVSQL_ATTR_SSL_PATH
 * and RVSQL_ATTR_SSL_PWD ("-" leaves the attribute unset); RESTART 1 installs the handler with
 * SA_RESTART.  One line is printed:
 *   "ok <rows> <signals>"             every call succeeded: the rows counted at the end, and the
 *                                     signals the handler took
 *   "login <return> <native> <text>"  a login failed, with its first diagnostic record
 *   "fail <step> <native> <text>"     another call failed
 * The status is 0 after "ok", 3 after a failed login, 1 otherwise (2: wrong arguments). */
#define _XOPEN_SOURCE 700
#include "app_login.h"

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

/* A query the server takes some milliseconds over: the sum of 1 .. 20000. */
#define BUSY_QUERY                                                                                           \
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) SELECT sum(x) FROM c"
#define BUSY_SUM 200010000

static volatile sig_atomic_t g_signals;
static char** g_argv;

static void on_alarm(int sig) {
    (void)sig;
    g_signals++;
}

static int timer_on(int restart) {
    struct sigaction sa;
    struct itimerval t;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    if (sigaction(SIGALRM, &sa, NULL) != 0)
        return -1;
    t.it_interval.tv_sec = 0;
    t.it_interval.tv_usec = 1000;
    t.it_value = t.it_interval;
    return setitimer(ITIMER_REAL, &t, NULL);
}

static void timer_off(void) {
    struct itimerval t;
    memset(&t, 0, sizeof t);
    setitimer(ITIMER_REAL, &t, NULL);
}


/* One session: the busy query and its value, a row inserted, released. */
static int session(rhenv env, int i) {
    rhcon con = NULL;
    rhstmt stmt = NULL;
    srint8 sum = 0;
    char sql[64];
    int r = app_login(env, &con, g_argv);
    if (r != 0)
        return r;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)))
        return fail("statement", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_exec_direct(stmt, BUSY_QUERY)) || !ok(rvi_fetch(stmt, NULL)) ||
        !ok(rvi_get_data(stmt, 1, RVSQL_C_SBIGINT, &sum, 0, NULL)))
        return fail("query", RVSQL_HANDLE_STMT, stmt);
    if (sum != BUSY_SUM) {
        printf("fail sum 0 %lld\n", (long long)sum);
        return 1;
    }
    if (!ok(rvi_close_cursor(stmt)))
        return fail("close", RVSQL_HANDLE_STMT, stmt);
    snprintf(sql, sizeof sql, "INSERT INTO signal_app VALUES (%d)", i);
    if (!ok(rvi_exec_direct(stmt, sql)))
        return fail("insert", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_free_handle(RVSQL_HANDLE_STMT, stmt)) || !ok(rvi_logout(con)) ||
        !ok(rvi_free_handle(RVSQL_HANDLE_DBC, con)))
        return fail("release", RVSQL_HANDLE_DBC, con);
    return 0;
}

int main(int argc, char** argv) {
    rhenv env = NULL;
    rhcon con = NULL;
    rhstmt stmt = NULL;
    srint8 rows = -1;
    int logins, i, r;
    if (argc != 10) {
        fprintf(stderr,
                "usage: %s SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH|- SSL_PWD|- RESTART LOGINS\n",
                argv[0]);
        return 2;
    }
    g_argv = argv;
    logins = atoi(argv[9]);
    /* the line is out before anything at exit (a leak report of a failed run) can end the process */
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env)))
        return fail("environment", RVSQL_HANDLE_ENV, NULL);
    if ((r = app_login(env, &con, g_argv)) != 0)
        return r;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)) ||
        !ok(rvi_exec_direct(stmt, "DROP TABLE IF EXISTS signal_app")) ||
        !ok(rvi_exec_direct(stmt, "CREATE TABLE signal_app(a INTEGER)")))
        return fail("create", RVSQL_HANDLE_STMT, stmt);
    if (timer_on(atoi(argv[8])) != 0) {
        printf("fail timer 0 -\n");
        return 1;
    }
    for (i = 0; i < logins; ++i)
        if ((r = session(env, i)) != 0)
            return r;
    if (!ok(rvi_exec_direct(stmt, "SELECT count(*) FROM signal_app")) || !ok(rvi_fetch(stmt, NULL)) ||
        !ok(rvi_get_data(stmt, 1, RVSQL_C_SBIGINT, &rows, 0, NULL)))
        return fail("count", RVSQL_HANDLE_STMT, stmt);
    timer_off();
    if (!ok(rvi_free_handle(RVSQL_HANDLE_STMT, stmt)) || !ok(rvi_logout(con)) ||
        !ok(rvi_free_handle(RVSQL_HANDLE_DBC, con)) || !ok(rvi_free_handle(RVSQL_HANDLE_ENV, env)))
        return fail("free", RVSQL_HANDLE_ENV, NULL);
    printf("ok %lld %ld\n", (long long)rows, (long)g_signals);
    return 0;
}
