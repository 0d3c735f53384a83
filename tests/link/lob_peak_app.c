/* An application that writes one large text value into a TEXT column and reports the resident
 * memory the write added at its peak above what the process held with the value in hand:
 *
 *   lob_peak_app PORT KIND ROAD BYTES ID
 *
 * KIND is a value of lob_peak_value.h (ascii, mixed, wide-ascii, wide-mixed: the wide ones bound
 * and written as UTF-16), of at most BYTES bytes in the application's form; ROAD how it goes:
 *   direct     a bound parameter of rvi_exec_direct("INSERT INTO t VALUES (ID, ?)")
 *   prepared   the same INSERT prepared, then rvi_exec
 *   dae        the prepared INSERT with the value at execution: 1,000 bytes, then the rest in
 *              one put
 *   dae-pieces the same, the rest in pieces of 6 MiB and three bytes: the second overflows
 *              what the first 10 MiB are collected in, and ends between the halves of a
 *              surrogate pair of wide-mixed (inside a character of mixed)
 *   locator    row ID inserted with 5,000 letters, its column fetched into a locator and the
 *              value written at 1 by one rvi_lob_write (rvi_lob_writeW for UTF-16)
 * The client code page is UTF-8; the table t(id INTEGER PRIMARY KEY, c TEXT) is made when
 * missing.  The peak is VmHWM at the write's end less VmRSS at its start, the mark reset then
 * (/proc/self/clear_refs); it prints
 *
 *   bytes 67108863
 *   peak_kib 4100
 *
 * Status 0 when the write succeeded, 1 when a call failed ("fail <step> <native> <text>"), 2 for
 * wrong arguments, 3 when the resident peak cannot be reset here ("noreset").  Compiled as an
 * application is, with the public header only. */
#define _POSIX_C_SOURCE 200809L

#include <rvi.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app_report.h"
#include "lob_peak_value.h"

/* A field of /proc/self/status in KiB, -1 when missing. */
static long status_kib(const char* field) {
    char line[256];
    long v = -1;
    const size_t n = strlen(field);
    FILE* f = fopen("/proc/self/status", "r");
    if (f == NULL)
        return -1;
    while (fgets(line, sizeof line, f) != NULL) {
        if (strncmp(line, field, n) == 0 && line[n] == ':') {
            v = strtol(line + n + 1, NULL, 10);
            break;
        }
    }
    fclose(f);
    return v;
}

/* Resets the process's resident peak to what it holds now: 0, or -1 when it cannot. */
static int reset_peak(void) {
    FILE* f = fopen("/proc/self/clear_refs", "w");
    int ok_write;
    if (f == NULL)
        return -1;
    ok_write = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok_write ? 0 : -1;
}

static int exec_sql(rhstmt st, const char* sql, const char* step) {
    return ok(rvi_exec_direct(st, sql)) ? 0 : fail(step, RVSQL_HANDLE_STMT, st);
}

/* The value handed over at execution: 1,000 bytes, then the rest in pieces of `step` bytes;
 * the last call's result. */
static srint2 put_in_pieces(rhstmt st, unsigned char* v, size_t len, size_t step) {
    rpointer got = NULL;
    size_t at = 0;
    srint2 rc = rvi_exec(st);
    if (rc == RVSQL_NEED_DATA)
        rc = rvi_param_data(st, &got);
    while (rc == RVSQL_NEED_DATA && at < len) {
        const size_t want = at == 0 ? 1000 : step;
        const size_t n = len - at < want ? len - at : want;
        if (!ok(rvi_put_data(st, v + at, (slength)n)))
            return RVSQL_ERROR;
        at += n;
    }
    if (rc == RVSQL_NEED_DATA)
        rc = rvi_param_data(st, &got);
    return rc;
}

int main(int argc, char** argv) {
    rhenv env = NULL;
    rhcon con = NULL;
    rhstmt st = NULL;
    rhloblctr lob = NULL;
    unsigned char* v;
    size_t cap, len = 0;
    const char* kind;
    const char* road;
    char server[64], sql[256];
    int mixed, wide, id;
    slength len_ind = 0, col_ind = 0;
    ulength written = 0;
    long before, peak;
    srint2 rc = RVSQL_ERROR;
    if (argc != 6)
        return 2;
    kind = argv[2];
    road = argv[3];
    cap = (size_t)strtoull(argv[4], NULL, 10);
    id = atoi(argv[5]);
    mixed = strcmp(kind, "mixed") == 0 || strcmp(kind, "wide-mixed") == 0;
    wide = strncmp(kind, "wide-", 5) == 0;
    if (!mixed && strcmp(kind, "ascii") != 0 && strcmp(kind, "wide-ascii") != 0)
        return 2;
    if (strcmp(road, "direct") != 0 && strcmp(road, "prepared") != 0 && strcmp(road, "dae") != 0 &&
        strcmp(road, "dae-pieces") != 0 && strcmp(road, "locator") != 0)
        return 2;
    v = (unsigned char*)malloc(cap);
    if (v == NULL || cap == 0)
        return 2;
    (void)lob_peak_fill(mixed, wide, cap, v, &len); /* every page of the value written: resident */
    printf("bytes %lu\n", (unsigned long)len);

    if (!ok(rvi_alloc_env(&env)))
        return fail("alloc_env", RVSQL_HANDLE_ENV, NULL);
    if (!ok(rvi_alloc_con(env, &con)))
        return fail("alloc_con", RVSQL_HANDLE_ENV, env);
    if (!ok(rvi_set_con_attr(con, RVSQL_ATTR_CLIENT_CODE, (rpointer)(intptr_t)RVSQL_CODE_UTF8, 0)))
        return fail("client_code", RVSQL_HANDLE_DBC, con);
    snprintf(server, sizeof server, "127.0.0.1:%s", argv[1]);
    if (!ok(rvi_login(con, server, "SYSDBA", "pass word 9")))
        return fail("login", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_alloc_stmt(con, &st)))
        return fail("alloc_stmt", RVSQL_HANDLE_DBC, con);
    if (exec_sql(st, "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, c TEXT)", "create") != 0)
        return 1;

    /* Everything but the write itself is done before the mark is reset. */
    snprintf(sql, sizeof sql, "INSERT INTO t VALUES (%d, ?)", id);
    if (strcmp(road, "locator") == 0) {
        snprintf(sql, sizeof sql, "INSERT INTO t VALUES (%d, substr(hex(zeroblob(2500)), 1, 5000))", id);
        if (exec_sql(st, sql, "insert") != 0)
            return 1;
        if (!ok(rvi_alloc_lob_locator(st, &lob)))
            return fail("alloc_lob_locator", RVSQL_HANDLE_STMT, st);
        snprintf(sql, sizeof sql, "SELECT c FROM t WHERE id = %d", id);
        if (exec_sql(st, sql, "select") != 0)
            return 1;
        if (!ok(rvi_bind_col(st, 1, RVSQL_C_LOB_LOCATOR, &lob, sizeof lob, &col_ind)) || !ok(rvi_fetch(st, NULL)))
            return fail("fetch", RVSQL_HANDLE_STMT, st);
        rvi_close_cursor(st);
        rvi_unbind_columns(st);
    } else {
        const int dae = strncmp(road, "dae", 3) == 0;
        if (strcmp(road, "direct") != 0 && !ok(rvi_prepare(st, sql)))
            return fail("prepare", RVSQL_HANDLE_STMT, st);
        len_ind = dae ? RVSQL_DATA_AT_EXEC : (slength)len;
        if (!ok(rvi_bind_param(st, 1, RVSQL_PARAM_INPUT, wide ? RVSQL_C_WCHAR : RVSQL_C_CHAR, RVSQL_TEXT, len, 0,
                               dae ? (rpointer)(intptr_t)1 : (rpointer)v, dae ? 0 : (slength)len, &len_ind)))
            return fail("bind_param", RVSQL_HANDLE_STMT, st);
    }

    before = status_kib("VmRSS");
    if (before < 0 || reset_peak() != 0) {
        printf("noreset\n");
        return 3;
    }
    if (strcmp(road, "locator") == 0)
        rc = wide ? rvi_lob_writeW(lob, 1, RVSQL_C_CHAR, v, len, &written)
                  : rvi_lob_write(lob, 1, RVSQL_C_CHAR, v, len, &written);
    else if (strcmp(road, "direct") == 0)
        rc = rvi_exec_direct(st, sql);
    else if (strcmp(road, "prepared") == 0)
        rc = rvi_exec(st);
    else
        rc = put_in_pieces(st, v, len, strcmp(road, "dae") == 0 ? len : ((size_t)6 << 20) + 3);
    peak = status_kib("VmHWM");
    if (!ok(rc))
        return lob != NULL ? fail("write", RVSQL_HANDLE_LOB_LOCATOR, lob) : fail("write", RVSQL_HANDLE_STMT, st);
    printf("peak_kib %ld\n", peak - before);

    if (lob != NULL && !ok(rvi_free_lob_locator(lob)))
        return fail("free_lob_locator", RVSQL_HANDLE_STMT, st);
    if (!ok(rvi_free_stmt(st)) || !ok(rvi_logout(con)) || !ok(rvi_free_con(con)) || !ok(rvi_free_env(env)))
        return fail("close", RVSQL_HANDLE_DBC, con);
    free(v);
    return 0;
}
