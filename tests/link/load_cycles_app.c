/* An application that loads the library at run time, uses it and unloads it again, several times
 * in one process, as a host that loads drivers on demand does.  Each cycle opens the library
 * (its start-up runs), allocates an environment (which starts the TCP-detect thread) and a
 * connection, frees both, and closes the library (its tear-down runs); the library must then be
 * gone from the process.  Run under LeakSanitizer, whatever start-up made and tear-down did not
 * release shows as a leak at exit.
 *
 *   load_cycles_app LIBRARY CYCLES [leak]
 *
 * With "leak" one block of 24 bytes is left unreachable on purpose: the run that shows that
 * LeakSanitizer watches.  One line is printed, "ok CYCLES" or "fail <step> <cycle> <detail>"; the
 * status is 0 after "ok", 1 otherwise (2: wrong arguments). */
#include <rvi.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef srint2 (*alloc_fn)(srint2, rhandle, rhandle*);
typedef srint2 (*free_fn)(srint2, rhandle);

static void* volatile g_kept;

static int fail(const char* step, int cycle, const char* detail) {
    printf("fail %s %d %s\n", step, cycle, detail != NULL ? detail : "");
    return 1;
}

int main(int argc, char** argv) {
    int cycles, i;
    if (argc != 3 && !(argc == 4 && strcmp(argv[3], "leak") == 0)) {
        fprintf(stderr, "usage: %s LIBRARY CYCLES [leak]\n", argv[0]);
        return 2;
    }
    /* the line is out before anything at exit (the leak report) can end the process */
    setvbuf(stdout, NULL, _IOLBF, 0);
    cycles = atoi(argv[2]);
    for (i = 1; i <= cycles; i++) {
        rhenv env = NULL;
        rhcon con = NULL;
        alloc_fn alloc;
        free_fn release;
        void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (lib == NULL)
            return fail("load", i, dlerror());
        alloc = (alloc_fn)dlsym(lib, "rvi_alloc_handle");
        release = (free_fn)dlsym(lib, "rvi_free_handle");
        if (alloc == NULL || release == NULL)
            return fail("symbols", i, dlerror());
        if (alloc(RVSQL_HANDLE_ENV, NULL, &env) != RVSQL_SUCCESS)
            return fail("environment", i, NULL);
        if (alloc(RVSQL_HANDLE_DBC, env, &con) != RVSQL_SUCCESS)
            return fail("connection", i, NULL);
        if (release(RVSQL_HANDLE_DBC, con) != RVSQL_SUCCESS || release(RVSQL_HANDLE_ENV, env) != RVSQL_SUCCESS)
            return fail("free", i, NULL);
        if (dlclose(lib) != 0)
            return fail("unload", i, dlerror());
        lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (lib != NULL) {
            dlclose(lib);
            return fail("unload", i, "the library stays loaded");
        }
    }
    if (argc == 4) {
        g_kept = malloc(24);
        g_kept = NULL;
    }
    printf("ok %d\n", cycles);
    return 0;
}
