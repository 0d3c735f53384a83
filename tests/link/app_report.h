/* What the applications of tests/link (programs of the public header alone) share: the test of a
 * call's result, and the line a failed step prints with the first diagnostic record of its
 * handle.  Plain C99. */
#ifndef RVI_TESTS_LINK_APP_REPORT_H
#define RVI_TESTS_LINK_APP_REPORT_H

#include <rvi.h>

#include <stdio.h>

static int ok(srint2 rc) {
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

/* The first record of the handle: its native code and text. */
static void first_rec(srint2 type, rhandle handle, srint4* native, char* text, srint2 cap) {
    srint2 len = 0;
    *native = 0;
    text[0] = '\0';
    if (handle != NULL && rvi_get_diag_rec(type, handle, 1, native, (urbyte*)text, cap, &len) != RVSQL_SUCCESS)
        text[0] = '\0';
}

/* Prints "fail <step> <native> <text>"; returns the status 1. */
static int fail(const char* step, srint2 type, rhandle handle) {
    srint4 native = 0;
    char text[512];
    first_rec(type, handle, &native, text, (srint2)sizeof text);
    printf("fail %s %d %s\n", step, (int)native, text);
    return 1;
}

#endif
