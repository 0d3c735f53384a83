/* An application whose server drops a request while it is still being sent: a SQL text of
 * 8 MiB to a server that refuses a request over its limit before reading it and closes the
 * connection.  The application's SIGPIPE is as the host chose it before the library was loaded
 * (set up from .preinit_array, which runs before any library's initialiser):
 *
 *   sigpipe_app SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH SSL_PWD MODE
 *
 * MODE "default": SIGPIPE at its default when the library loads; the application then sets it
 * to the default again (as a host that wants it so does), so a send raising SIGPIPE would end
 * the process.  MODE "handler": the application's own counting handler, installed before the
 * library loaded, which must be kept, and called for the application's own broken pipe but
 * never for the library's sockets.  In both, the application then sets its signal mask back to
 * what it was before the load (a no-op unless the load changed it).  The argument layout is that
 * of app_login.h.  One line is printed:
 *   "ok <disposition> <mask kept> <native> <handler calls>"   the dropped request answered an
 *        error (its native code), the process lives; disposition: what the library's load left
 *        ("ignore", "default", "handler"); mask kept: 1 when the load left the mask as it was
 *   "login ...", "fail <step> <native> <text>"      a step failed
 * The status is 0 after "ok", 3 after a failed login, 1 otherwise (2: wrong arguments). */
#define _XOPEN_SOURCE 700
#include "app_login.h"
#include "sigpipe_set.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define BIG_TEXT (8u << 20)

static volatile sig_atomic_t g_pipe_signals;
static sigset_t g_mask_before;
static int g_handler_mode;

static void on_pipe(int sig) {
    (void)sig;
    g_pipe_signals++;
}

/* Before the library's initialiser: the host's SIGPIPE (not blocked, whatever the process that
 * started this one left) and the mask the load must keep. */
static void before_libraries(int argc, char** argv, char** envp) {
    sigset_t pipe_only;
    (void)envp;
    g_handler_mode = argc == 9 && strcmp(argv[8], "handler") == 0;
    set_handler(g_handler_mode ? on_pipe : SIG_DFL);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe_only, NULL);
    pthread_sigmask(SIG_SETMASK, NULL, &g_mask_before);
}
__attribute__((section(".preinit_array"), used)) static void (*const g_before)(int, char**, char**) =
    before_libraries;

static const char* disposition(void) {
    struct sigaction now;
    sigaction(SIGPIPE, NULL, &now);
    if (now.sa_handler == SIG_IGN)
        return "ignore";
    if (now.sa_handler == SIG_DFL)
        return "default";
    return now.sa_handler == on_pipe ? "handler" : "other";
}

static int same_mask(void) {
    sigset_t now;
    int s;
    pthread_sigmask(SIG_SETMASK, NULL, &now);
    for (s = 1; s < 65; s++)
        if (sigismember(&now, s) != sigismember(&g_mask_before, s))
            return 0;
    return 1;
}

int main(int argc, char** argv) {
    rhenv env = NULL;
    rhcon con = NULL;
    rhstmt stmt = NULL;
    const char* after_load;
    char* text;
    srint4 native = 0;
    char msg[512];
    int fds[2], r, mask_kept;
    if (argc != 9) {
        fprintf(stderr, "usage: %s SERVER USER PASSWORD PROTOCOL UDP_MODE SSL_PATH|- SSL_PWD|- default|handler\n",
                argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    after_load = disposition();
    mask_kept = same_mask();
    /* the host sets its signal state as it wants it */
    if (g_handler_mode)
        set_handler(on_pipe);
    else
        set_handler(SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &g_mask_before, NULL);
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_ENV, NULL, &env)))
        return fail("environment", RVSQL_HANDLE_ENV, NULL);
    if ((r = app_login(env, &con, argv)) != 0)
        return r;
    if (!ok(rvi_alloc_handle(RVSQL_HANDLE_STMT, con, &stmt)))
        return fail("statement", RVSQL_HANDLE_DBC, con);
    if (!ok(rvi_exec_direct(stmt, "SELECT 1")) || !ok(rvi_fetch(stmt, NULL)) || !ok(rvi_close_cursor(stmt)))
        return fail("query", RVSQL_HANDLE_STMT, stmt);
    text = malloc(BIG_TEXT + 1);
    if (text == NULL) {
        printf("fail memory 0 -\n");
        return 1;
    }
    memcpy(text, "SELECT 1 --", 11);
    memset(text + 11, 'x', BIG_TEXT - 11);
    text[BIG_TEXT] = '\0';
    if (ok(rvi_exec_direct(stmt, text))) {
        printf("fail dropped 0 the dropped request answered success\n");
        return 1;
    }
    free(text);
    first_rec(RVSQL_HANDLE_STMT, stmt, &native, msg, (srint2)sizeof msg);
    /* the connection is gone: a next call must not raise SIGPIPE either */
    rvi_exec_direct(stmt, "SELECT 2");
    rvi_free_handle(RVSQL_HANDLE_STMT, stmt);
    rvi_logout(con);
    rvi_free_handle(RVSQL_HANDLE_DBC, con);
    rvi_free_handle(RVSQL_HANDLE_ENV, env);
    if (g_handler_mode) {
        /* the host's own broken pipe still reaches its handler */
        if (pipe(fds) != 0) {
            printf("fail pipe 0 -\n");
            return 1;
        }
        close(fds[0]);
        if (write(fds[1], "x", 1) != -1 || errno != EPIPE) {
            printf("fail own_pipe 0 the write to a pipe without reader did not fail with EPIPE\n");
            return 1;
        }
        close(fds[1]);
    }
    printf("ok %s %d %d %d\n", after_load, mask_kept, (int)native, (int)g_pipe_signals);
    return 0;
}
