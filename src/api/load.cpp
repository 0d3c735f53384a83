// The library's load-time object: the hook tables of the component files and the statement
// layer, then start-up; the tear-down at unload.

#include "api/load.h"

#include "api/fork.h"
#include "compconf/comp_hooks.h"
#include "rvi/rvi_init.h"
#include "stmt/stmt_hooks.h"

RVIInit::RVIInit()
{
    // The tables come first: start-up hands the cache settings of zv_svc.conf to the
    // statement layer through them.
    rvi::compconf::install_comp_hooks();
    rvi_stmt_install_hooks();
    // Before start-up: a fork made while it runs waits for its end.
    rvi_fork_install();
    rvi_init();
}

RVIInit::~RVIInit()
{
    rvi_deinit();
    rvi_sigpipe_unload();
}

extern "C" {
RVIInit zvinit;
}
