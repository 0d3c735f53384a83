/* An application that has functions and a data object of its own under names librvi also
 * exports, each with another signature and body: it logs in, runs a query, reads the build text
 * (RVSQL_ATTR_BUILD_TEXT) and checks that the library called none of its functions and left its
 * object alone.  The library binds every reference to a name it defines to its own definition;
 * were it to reach these instead, the login would free through the wrong mem_free, the build
 * text would be this program's, and the module record would be written over eight bytes.
 *
 *   own_names_app HOST:PORT USER PASSWORD
 *
 * Status 0 when all holds, 1 with the reason otherwise.  Compiled as an application is, with the
 * public header only; scripts/run-example runs it against a peer, with a service file (the
 * test's ZV_SVC_PATH) whose value the library trims while it reads it at load. */
#include <rvi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FAKE_VERSION "own-names 9.9.9"

static const char* called[8];
static int n_called;

static void note(const char* name) {
    if (n_called < (int)(sizeof called / sizeof called[0]))
        called[n_called] = name;
    n_called++;
}

/* The application's own helpers, nothing like the library's functions of the same names. */
void mem_free(void* p) {
    note("mem_free");
    free(p);
}

const char* utl_get_product_version(void) {
    note("utl_get_product_version");
    return FAKE_VERSION;
}

int trim_str(char* s) {
    note("trim_str");
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = '\0';
    return (int)n;
}

char* base64_encode(const char* text) {
    static char copy[64];
    note("base64_encode");
    snprintf(copy, sizeof copy, "%s", text != NULL ? text : "");
    return copy;
}

/* And a data object: two words the library must never write. */
long rvi_module[2] = {0x5eed, 0x5eed};

/* The failed call and the first record of its handle. */
static int fail(const char* what, srint2 type, rhandle handle) {
    srint4 native = 0;
    urbyte text[512] = "";
    srint2 len = 0;
    if (handle != NULL)
        rvi_get_diag_rec(type, handle, 1, &native, text, (srint2)sizeof text, &len);
    fprintf(stderr, "own_names_app: %s failed: [%d] %s\n", what, (int)native, (const char*)text);
    return 1;
}

static int ok(srint2 rc) {
    return rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s HOST:PORT USER PASSWORD\n", argv[0]);
        return 2;
    }
    rhenv env = NULL;
    rhcon con = NULL;
    rhstmt stmt = NULL;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env)))
        return fail("allocating the environment", RVSQL_HANDLE_ENV, NULL);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con)))
        return fail("allocating the connection", RVSQL_HANDLE_ENV, env);
    if (!ok(rvi_login(con, argv[1], argv[2], argv[3])))
        return fail("the login", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)))
        return fail("allocating a statement", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_exec_direct(stmt, "SELECT 'own' || 'names', 41 + 1")))
        return fail("the query", RVSQL_HANDLE_STMT, stmt);
    char word[16] = "";
    srint4 number = 0;
    if (!ok(rvi_bind_col(stmt, 1, RVSQL_C_CHAR, word, sizeof word, NULL)) ||
        !ok(rvi_bind_col(stmt, 2, RVSQL_C_SLONG, &number, sizeof number, NULL)))
        return fail("binding the columns", RVSQL_HANDLE_STMT, stmt);
    ulength rows = 0;
    if (!ok(rvi_fetch(stmt, &rows)))
        return fail("the fetch", RVSQL_HANDLE_STMT, stmt);
    if (strcmp(word, "ownnames") != 0 || number != 42) {
        fprintf(stderr, "own_names_app: the row read \"%s\", %d instead of \"ownnames\", 42\n", word, (int)number);
        return 1;
    }
    char build[128] = "";
    srint4 build_len = 0;
    if (!ok(rvi_get_con_attr(con, RVSQL_ATTR_BUILD_TEXT, build, (srint4)sizeof build, &build_len)))
        return fail("reading the build text", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_free_handle(RVSQL_HANDLE_STMT, stmt)) || !ok(rvi_logout(con)) ||
        !ok(rvi_free_handle(RVSQL_HANDLE_DBC, con)) || !ok(rvi_free_handle(RVSQL_HANDLE_ENV, env)))
        return fail("the release", RVSQL_HANDLE_ENV, NULL);

    int status = 0;
    if (build[0] == '\0' || strcmp(build, FAKE_VERSION) == 0) {
        fprintf(stderr, "own_names_app: the build text is \"%s\", not the library's own\n", build);
        status = 1;
    }
    if (n_called != 0) {
        fprintf(stderr, "own_names_app: the library called %d of the application's functions:", n_called);
        for (int i = 0; i < n_called && i < (int)(sizeof called / sizeof called[0]); i++)
            fprintf(stderr, " %s", called[i]);
        fprintf(stderr, "\n");
        status = 1;
    }
    if (rvi_module[0] != 0x5eed || rvi_module[1] != 0x5eed) {
        fprintf(stderr, "own_names_app: the library wrote the application's rvi_module\n");
        status = 1;
    }
    if (status == 0)
        printf("own_names_app: build text \"%s\"; none of the application's names was reached\n", build);
    return status;
}
