/* An application of the public header alone whose server answers one statement late: it logs in
 * over the transport named, fills a table in one transaction, commits and counts the rows from a
 * session of its own.  It runs as a process of its own, with the library's own time-outs.
 *
 *   late_answer_app SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH SSL_PWD
 *
 * PROTOCOL goes to RVSQL_ATTR_PROTOCOL_TYPE (0 TCP, 1 reliable UDP, 4 the Unix socket file),
 * UDP_MODE to RVSQL_ATTR_UDP_MODE when PROTOCOL is 1; SSL_PATH and SSL_PWD to RVSQL_ATTR_SSL_PATH
 * and RVSQL_ATTR_SSL_PWD ("-" leaves the attribute unset).  The requests of the first session are:
 * startup 1, login 2, statement 3, CREATE TABLE 4, then with autocommit off INSERT 5, INSERT 6
 * (the one a server told to answer request 6 late delays), INSERT 7 and the commit.  One line is
 * printed:
 *   "ok <rows> <ms>"                  the commit went through: the rows counted afterwards, and the
 *                                     milliseconds the second INSERT took
 *   "login <return> <native> <text>"  a login failed, with its first diagnostic record
 *   "fail <step> <native> <text>"     another call failed
 * The status is 0 after "ok", 3 after a failed login, 1 otherwise (2: wrong arguments). */
#define _POSIX_C_SOURCE 200809L
#include "app_login.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static char** g_argv;


int main(int argc, char** argv) {
    rhenv env = NULL;
    rhcon con = NULL, counter = NULL;
    rhstmt stmt = NULL;
    srint4 rows = -1;
    long t0, waited;
    int r;
    if (argc != 8) {
        fprintf(stderr, "usage: %s SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH|- SSL_PWD|-\n", argv[0]);
        return 2;
    }
    g_argv = argv;
    /* the line is out before anything at exit (a leak report of a failed run) can end the process */
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env)))
        return fail("environment", RVSQL_HANDLE_ENV, NULL);
    if ((r = app_login(env, &con, g_argv)) != 0)
        return r;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)))
        return fail("statement", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_exec_direct(stmt, "CREATE TABLE late_app(a INTEGER)")))
        return fail("create", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_set_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, (rpointer)0, 0)))
        return fail("autocommit", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_exec_direct(stmt, "INSERT INTO late_app VALUES (1)")))
        return fail("insert1", RVSQL_HANDLE_STMT, stmt);
    t0 = now_ms();
    if (!ok(rvi_exec_direct(stmt, "INSERT INTO late_app VALUES (2)")))
        return fail("insert2", RVSQL_HANDLE_STMT, stmt);
    waited = now_ms() - t0;
    if (!ok(rvi_exec_direct(stmt, "INSERT INTO late_app VALUES (3)")))
        return fail("insert3", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_commit(con)))
        return fail("commit", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_free_handle(RVSQL_HANDLE_STMT, stmt)) || !ok(rvi_logout(con)) ||
        !ok(rvi_free_handle(RVSQL_HANDLE_DBC, con)))
        return fail("release", RVSQL_HANDLE_DBC, con);

    /* the second session: startup, login, statement, SELECT (4): no request 6 */
    if ((r = app_login(env, &counter, g_argv)) != 0)
        return r;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, counter, &stmt)))
        return fail("statement", RVSQL_HANDLE_DBC, counter);
    if (!ok(rvi_exec_direct(stmt, "SELECT count(*) FROM late_app")) || !ok(rvi_fetch(stmt, NULL)) ||
        !ok(rvi_get_data(stmt, 1, RVSQL_C_SLONG, &rows, 0, NULL)))
        return fail("count", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_free_handle(RVSQL_HANDLE_STMT, stmt)) || !ok(rvi_logout(counter)) ||
        !ok(rvi_free_handle(RVSQL_HANDLE_DBC, counter)) || !ok(rvi_free_handle(RVSQL_HANDLE_ENV, env)))
        return fail("free", RVSQL_HANDLE_ENV, NULL);
    printf("ok %d %ld\n", (int)rows, waited);
    return 0;
}
