/* A first program with librvi: log in, create a table, insert rows through bound
 * parameters, commit, run a query with a bound parameter and print its rows.
 *
 *   first_query HOST:PORT USER PASSWORD
 *
 * Every call's result is checked; a failure prints the handle's diagnostic records and
 * ends the program with status 1.  Build it against the installed library:
 *   cc first_query.c $(pkg-config --cflags --libs rvi) -o first_query */
#include <rvi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static rhenv env;
static rhcon con;
static rhstmt stmt;

/* Prints every diagnostic record of the handle. */
static void print_diag(srint2 type, rhandle handle) {
    for (srint2 rec = 1;; rec++) {
        srint4 native = 0;
        urbyte text[512];
        srint2 len = 0;
        if (rvi_get_diag_rec(type, handle, rec, &native, text, (srint2)sizeof text, &len) != RVSQL_SUCCESS)
            break;
        fprintf(stderr, "  [%d] %s\n", (int)native, (const char*)text);
    }
}

/* Ends the program when rc is an error, after printing what went wrong. */
static void check(srint2 rc, srint2 type, rhandle handle, const char* what) {
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO || rc == RVSQL_NO_DATA)
        return;
    fprintf(stderr, "%s failed (%d)\n", what, (int)rc);
    if (rc != RVSQL_INVALID_HANDLE)
        print_diag(type, handle);
    exit(1);
}

static void exec_sql(const char* sql) {
    check(rvi_exec_direct(stmt, sql), RVSQL_HANDLE_STMT, stmt, sql);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD\n", argv[0]);
        return 2;
    }
    check(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env), RVSQL_HANDLE_ENV, env, "allocating the environment");
    check(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con), RVSQL_HANDLE_ENV, env, "allocating the connection");
    check(rvi_login(con, argv[1], argv[2], argv[3]), RVSQL_HANDLE_DBC, con, "logging in");
    /* Changes stay ours until the commit below. */
    check(rvi_set_con_attr(con, RVSQL_ATTR_AUTOCOMMIT, (rpointer)0, 0), RVSQL_HANDLE_DBC, con, "autocommit off");
    check(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt), RVSQL_HANDLE_DBC, con, "allocating a statement");

    exec_sql("DROP TABLE IF EXISTS t");
    exec_sql("CREATE TABLE t(id INTEGER, name VARCHAR(32), amount DEC(12,2), ts TIMESTAMP)");

    /* One prepared INSERT, executed once per row with new values in the bound buffers. */
    srint4 id = 0;
    char name[33];
    slength name_len = RVSQL_NTS;
    check(rvi_prepare(stmt, "INSERT INTO t VALUES (?, ?, 12.50 * ?, '2026-12-14 09:30:00')"),
          RVSQL_HANDLE_STMT, stmt, "preparing the insert");
    check(rvi_bind_param(stmt, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &id, sizeof id, NULL),
          RVSQL_HANDLE_STMT, stmt, "binding the id");
    check(rvi_bind_param(stmt, 2, RVSQL_PARAM_INPUT, RVSQL_C_CHAR, RVSQL_VARCHAR, 32, 0, name, sizeof name,
                         &name_len),
          RVSQL_HANDLE_STMT, stmt, "binding the name");
    check(rvi_bind_param(stmt, 3, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &id, sizeof id, NULL),
          RVSQL_HANDLE_STMT, stmt, "binding the factor");
    static const char* const names[] = {"apple", "pear", "plum", "quince", "cherry"};
    for (int i = 0; i < 5; i++) {
        id = i + 1;
        snprintf(name, sizeof name, "%s", names[i]);
        check(rvi_exec(stmt), RVSQL_HANDLE_STMT, stmt, "inserting a row");
    }
    check(rvi_commit(con), RVSQL_HANDLE_DBC, con, "committing");
    check(rvi_unbind_params(stmt), RVSQL_HANDLE_STMT, stmt, "unbinding");

    /* The query: a bound parameter in, bound columns out, one column read with get-data. */
    srint4 min_id = 1;
    check(rvi_prepare(stmt, "SELECT id, name, amount, ts FROM t WHERE id > ? ORDER BY id"),
          RVSQL_HANDLE_STMT, stmt, "preparing the query");
    check(rvi_bind_param(stmt, 1, RVSQL_PARAM_INPUT, RVSQL_C_SLONG, RVSQL_INTEGER, 10, 0, &min_id, sizeof min_id,
                         NULL),
          RVSQL_HANDLE_STMT, stmt, "binding the lower bound");
    check(rvi_exec(stmt), RVSQL_HANDLE_STMT, stmt, "running the query");

    srint4 out_id = 0;
    char out_name[33], out_amount[32];
    slength name_ind = 0, amount_ind = 0;
    check(rvi_bind_col(stmt, 1, RVSQL_C_SLONG, &out_id, sizeof out_id, NULL), RVSQL_HANDLE_STMT, stmt, "binding id");
    check(rvi_bind_col(stmt, 2, RVSQL_C_CHAR, out_name, sizeof out_name, &name_ind), RVSQL_HANDLE_STMT, stmt,
          "binding name");
    check(rvi_bind_col(stmt, 3, RVSQL_C_CHAR, out_amount, sizeof out_amount, &amount_ind), RVSQL_HANDLE_STMT,
          stmt, "binding amount");
    printf("%-4s %-10s %10s  %s\n", "id", "name", "amount", "ts");
    int rows = 0;
    for (;;) {
        urint8 got = 0;
        srint2 rc = rvi_fetch(stmt, &got);
        if (rc == RVSQL_NO_DATA)
            break;
        check(rc, RVSQL_HANDLE_STMT, stmt, "fetching");
        /* The timestamp column is not bound: read it from the current row. */
        char ts[40];
        slength ts_ind = 0;
        check(rvi_get_data(stmt, 4, RVSQL_C_CHAR, ts, sizeof ts, &ts_ind), RVSQL_HANDLE_STMT, stmt,
              "reading the timestamp");
        printf("%-4d %-10s %10s  %s\n", (int)out_id, name_ind == RVSQL_NULL_DATA ? "(null)" : out_name,
               amount_ind == RVSQL_NULL_DATA ? "(null)" : out_amount, ts_ind == RVSQL_NULL_DATA ? "(null)" : ts);
        rows++;
    }
    printf("%d rows\n", rows);

    check(rvi_close_cursor(stmt), RVSQL_HANDLE_STMT, stmt, "closing the cursor");
    check(rvi_free_handle(RVSQL_HANDLE_STMT, stmt), RVSQL_HANDLE_STMT, stmt, "freeing the statement");
    check(rvi_logout(con), RVSQL_HANDLE_DBC, con, "logging out");
    check(rvi_free_handle(RVSQL_HANDLE_DBC, con), RVSQL_HANDLE_DBC, con, "freeing the connection");
    check(rvi_free_handle(RVSQL_HANDLE_ENV, env), RVSQL_HANDLE_ENV, env, "freeing the environment");
    return rows == 4 ? 0 : 1;
}
