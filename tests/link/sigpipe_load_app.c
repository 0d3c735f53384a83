/* An application that loads and unloads the library at run time and looks at what the load
 * changed of its SIGPIPE and signal mask.  Three hosts, one after the other:
 *   - SIGPIPE at its default: the load sets it to ignore, the unload puts the default back;
 *   - its own handler: kept by the load and by the unload;
 *   - SIGPIPE ignored by the host itself: still ignored after the unload (the host's choice).
 * Before each load the thread blocks SIGUSR1 (a mask of its own); the load and the unload keep
 * the mask exactly.  Each load allocates an environment and frees it, so that the library's
 * start-up has run.
 *
 *   sigpipe_load_app LIBRARY
 *
 * One line is printed, "ok" or "fail <host> <step> <what>"; the status is 0 after "ok", 1
 * otherwise (2: wrong arguments). */
#define _XOPEN_SOURCE 700
#include <rvi.h>
#include "sigpipe_set.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

typedef srint2 (*alloc_fn)(srint2, rhandle, rhandle*);
typedef srint2 (*free_fn)(srint2, rhandle);

static void on_pipe(int sig) {
    (void)sig;
}

static void (*handler_now(void))(int) {
    struct sigaction now;
    sigaction(SIGPIPE, NULL, &now);
    return now.sa_handler;
}

static int same_mask(const sigset_t* a) {
    sigset_t now;
    int s;
    pthread_sigmask(SIG_SETMASK, NULL, &now);
    for (s = 1; s < 65; s++)
        if (sigismember(&now, s) != sigismember(a, s))
            return 0;
    return 1;
}

static int fail(const char* host, const char* step, const char* what) {
    printf("fail %s %s %s\n", host, step, what != NULL ? what : "");
    return 1;
}

/* One host: its SIGPIPE before the load, and what it must be after the load and after the unload. */
static int host(const char* lib_path, const char* name, void (*before)(int), void (*loaded)(int),
                void (*unloaded)(int)) {
    sigset_t mask;
    rhenv env = NULL;
    alloc_fn alloc;
    free_fn release;
    void* lib;
    set_handler(before);
    sigemptyset(&mask);
    sigaddset(&mask, SIGUSR1);
    pthread_sigmask(SIG_SETMASK, &mask, NULL);
    lib = dlopen(lib_path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL)
        return fail(name, "load", dlerror());
    alloc = (alloc_fn)dlsym(lib, "rvi_alloc_handle");
    release = (free_fn)dlsym(lib, "rvi_free_handle");
    if (alloc == NULL || release == NULL)
        return fail(name, "symbols", dlerror());
    if (alloc(RVSQL_HANDLE_ENV, NULL, &env) != RVSQL_SUCCESS || release(RVSQL_HANDLE_ENV, env) != RVSQL_SUCCESS)
        return fail(name, "environment", NULL);
    if (handler_now() != loaded)
        return fail(name, "loaded", "SIGPIPE's disposition");
    if (!same_mask(&mask))
        return fail(name, "loaded", "the signal mask");
    if (dlclose(lib) != 0)
        return fail(name, "unload", dlerror());
    if (handler_now() != unloaded)
        return fail(name, "unloaded", "SIGPIPE's disposition");
    if (!same_mask(&mask))
        return fail(name, "unloaded", "the signal mask");
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (host(argv[1], "default", SIG_DFL, SIG_IGN, SIG_DFL) != 0 ||
        host(argv[1], "handler", on_pipe, on_pipe, on_pipe) != 0 ||
        host(argv[1], "ignore", SIG_IGN, SIG_IGN, SIG_IGN) != 0)
        return 1;
    printf("ok\n");
    return 0;
}
