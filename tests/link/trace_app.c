/* An application whose library traces its calls (RVI_TRACE of the service file in the test's
 * ZV_SVC_PATH, read when the library loads): it allocates an environment and a connection, sets
 * the connection's application name, and frees both.  It prints
 * one line per call, "<call> <result> <native code of the handle's first record, 0 for none>",
 * and the record's text after a blank when there is one:
 *
 *   alloc_env 1 70007 Trace file ... refused: ...
 *   alloc_con 0 0
 *   ...
 *
 * Status 0 when every call was answered (whatever the answers), 1 otherwise.  Compiled as an
 * application is, with the public header only. */
#include <rvi.h>

#include <stdio.h>

#include "app_report.h"

static void line(const char* call, srint2 rc, srint2 type, rhandle handle) {
    srint4 native = 0;
    char text[512];
    first_rec(type, handle, &native, text, (srint2)sizeof text);
    if (native != 0)
        printf("%s %d %d %s\n", call, (int)rc, (int)native, text);
    else
        printf("%s %d %d\n", call, (int)rc, (int)native);
}

int main(void) {
    rhenv env = NULL;
    rhcon con = NULL;
    srint2 rc = rvi_alloc_env(&env);
    line("alloc_env", rc, RVSQL_HANDLE_ENV, env);
    if (!ok(rc))
        return fail("alloc_env", RVSQL_HANDLE_ENV, env);
    rc = rvi_alloc_con(env, &con);
    line("alloc_con", rc, RVSQL_HANDLE_ENV, env);
    if (!ok(rc))
        return fail("alloc_con", RVSQL_HANDLE_ENV, env);
    rc = rvi_set_con_attr(con, RVSQL_ATTR_APP_NAME, (rpointer) "trace-app-name-4711", RVSQL_NTS);
    line("set_con_attr", rc, RVSQL_HANDLE_DBC, con);
    rc = rvi_free_con(con);
    line("free_con", rc, RVSQL_HANDLE_ENV, env);
    rc = rvi_free_env(env);
    printf("free_env %d\n", (int)rc);
    return rc == RVSQL_SUCCESS ? 0 : 1;
}
