/* An application of the public header alone that logs in to a server asking for TLS or TLCP
 * and uses the session.  It runs as a process of its own, so the library's start-up is the only
 * thing that can have started the client side of the secured transport.
 *
 *   tls_login_app HOST:PORT USER PASSWORD SSL_PATH SSL_PWD
 *
 * SSL_PATH and SSL_PWD go to RVSQL_ATTR_SSL_PATH and RVSQL_ATTR_SSL_PWD; "-" leaves the
 * attribute unset (SSL_CONFIG of the service file may then name them).  After the login a text
 * of 30,000 bytes is stored through a bound parameter and read back, then the session ends and
 * every handle is freed.  One line is printed:
 *   "ok <bytes>"                      the text came back unchanged
 *   "login <return> <native> <text>"  the login failed, with its first diagnostic record
 *   "fail <step> <native> <text>"     another call failed
 * The status is 0 after "ok", 3 after a failed login, 1 otherwise (2: wrong arguments). */
#include "app_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TEXT_LEN 30000

/* Letters from a small generator: a text that does not compress to nothing. */
static void fill(char* text, size_t n) {
    unsigned long x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245UL + 12345UL;
        text[i] = (char)('a' + (x >> 16) % 26);
    }
    text[n] = '\0';
}

static int use_session(rhcon con) {
    rhstmt stmt = NULL;
    static char text[TEXT_LEN + 1];
    static char back[TEXT_LEN + 1];
    slength text_len = TEXT_LEN;
    slength ind = 0;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)))
        return fail("statement", RVSQL_HANDLE_DBC, con);
    fill(text, TEXT_LEN);
    if (!ok(rvi_exec_direct(stmt, "DROP TABLE IF EXISTS tls_app")) ||
        !ok(rvi_exec_direct(stmt, "CREATE TABLE tls_app(v TEXT)")))
        return fail("create", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_prepare(stmt, "INSERT INTO tls_app VALUES (?)")) ||
        !ok(rvi_bind_param(stmt, 1, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 32000, 0, text, text_len,
                           &text_len)) ||
        !ok(rvi_exec(stmt)) || !ok(rvi_unbind_params(stmt)))
        return fail("insert", RVSQL_HANDLE_STMT, stmt);
    if (!ok(rvi_exec_direct(stmt, "SELECT v FROM tls_app")) || !ok(rvi_fetch(stmt, NULL)) ||
        !ok(rvi_get_data(stmt, 1, RVSQL_C_CHAR, back, (slength)sizeof back, &ind)))
        return fail("select", RVSQL_HANDLE_STMT, stmt);
    if (ind != TEXT_LEN || memcmp(back, text, TEXT_LEN) != 0) {
        printf("fail compare %d the text read back differs\n", (int)ind);
        return 1;
    }
    if (!ok(rvi_close_cursor(stmt)) || !ok(rvi_free_handle(RVSQL_HANDLE_STMT, stmt)))
        return fail("release", RVSQL_HANDLE_STMT, stmt);
    return 0;
}

int main(int argc, char** argv) {
    rhenv env = NULL;
    rhcon con = NULL;
    if (argc != 6) {
        fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD SSL_PATH|- SSL_PWD|-\n", argv[0]);
        return 2;
    }
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env)))
        return fail("environment", RVSQL_HANDLE_ENV, NULL);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con)))
        return fail("connection", RVSQL_HANDLE_ENV, env);
    if (strcmp(argv[4], "-") != 0 && !ok(rvi_set_con_attr(con, RVSQL_ATTR_SSL_PATH, argv[4], RVSQL_NTS)))
        return fail("ssl_path", RVSQL_HANDLE_DBC, con);
    if (strcmp(argv[5], "-") != 0 && !ok(rvi_set_con_attr(con, RVSQL_ATTR_SSL_PWD, argv[5], RVSQL_NTS)))
        return fail("ssl_pwd", RVSQL_HANDLE_DBC, con);
    srint2 rc = rvi_login(con, argv[1], argv[2], argv[3]);
    if (!ok(rc)) {
        srint4 native = 0;
        char text[512];
        first_rec(RVSQL_HANDLE_DBC, con, &native, text, (srint2)sizeof text);
        printf("login %d %d %s\n", (int)rc, (int)native, text);
        rvi_free_handle(RVSQL_HANDLE_DBC, con);
        rvi_free_handle(RVSQL_HANDLE_ENV, env);
        return 3;
    }
    if (use_session(con) != 0)
        return 1;
    if (!ok(rvi_logout(con)))
        return fail("logout", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_free_handle(RVSQL_HANDLE_DBC, con)) || !ok(rvi_free_handle(RVSQL_HANDLE_ENV, env)))
        return fail("free", RVSQL_HANDLE_ENV, NULL);
    printf("ok %d\n", TEXT_LEN);
    return 0;
}
