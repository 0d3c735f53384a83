/* Sets the process's SIGPIPE disposition to h (a handler, SIG_DFL or SIG_IGN), no flags and no
 * signals held while a handler runs: the host programs of tests/link that look at SIGPIPE. */
#ifndef RVI_TESTS_LINK_SIGPIPE_SET_H
#define RVI_TESTS_LINK_SIGPIPE_SET_H

#include <signal.h>
#include <string.h>

static void set_handler(void (*h)(int)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = h;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, NULL);
}

#endif
