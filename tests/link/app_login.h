/* The login of an application of tests/link over the transport its arguments name, in the layout
 * SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH SSL_PWD from argv[1]: PROTOCOL goes to
 * RVSQL_ATTR_PROTOCOL_TYPE (0 TCP, 1 reliable UDP, 4 the Unix socket file), UDP_MODE to
 * RVSQL_ATTR_UDP_MODE when PROTOCOL is 1, SSL_PATH and SSL_PWD to RVSQL_ATTR_SSL_PATH and
 * RVSQL_ATTR_SSL_PWD ("-" leaves the attribute unset).  A failed login prints
 * "login <return> <native> <text>" with its first diagnostic record.  Plain C99. */
#ifndef RVI_TESTS_LINK_APP_LOGIN_H
#define RVI_TESTS_LINK_APP_LOGIN_H

#include "app_report.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* A connection of env logged in: 0, or the status to end with (3 after a failed login, 1 after
 * another failed call). */
static inline int app_login(rhenv env, rhcon* con, char** argv) {
    srint4 protocol = atoi(argv[4]);
    srint2 rc;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, con)))
        return fail("connection", RVSQL_HANDLE_ENV, env);
    if (!ok(rvi_set_con_attr(*con, RVSQL_ATTR_PROTOCOL_TYPE, (rpointer)(intptr_t)protocol, 0)))
        return fail("protocol", RVSQL_HANDLE_DBC, *con);
    if (protocol == 1 && !ok(rvi_set_con_attr(*con, RVSQL_ATTR_UDP_MODE, (rpointer)(intptr_t)atoi(argv[5]), 0)))
        return fail("udp_mode", RVSQL_HANDLE_DBC, *con);
    if (strcmp(argv[6], "-") != 0 && !ok(rvi_set_con_attr(*con, RVSQL_ATTR_SSL_PATH, argv[6], RVSQL_NTS)))
        return fail("ssl_path", RVSQL_HANDLE_DBC, *con);
    if (strcmp(argv[7], "-") != 0 && !ok(rvi_set_con_attr(*con, RVSQL_ATTR_SSL_PWD, argv[7], RVSQL_NTS)))
        return fail("ssl_pwd", RVSQL_HANDLE_DBC, *con);
    rc = rvi_login(*con, argv[1], argv[2], argv[3]);
    if (!ok(rc)) {
        srint4 native = 0;
        char text[512];
        first_rec(RVSQL_HANDLE_DBC, *con, &native, text, (srint2)sizeof text);
        printf("login %d %d %s\n", (int)rc, (int)native, text);
        return 3;
    }
    return 0;
}

#endif
