/* The environment handle: the root of the handle tree.  It carries the code page and
 * language that its connections start from (copied from the module when it is allocated),
 * its own diagnostics and the list of its connections.  Allocating the first environment
 * starts the library when it is not started (rvi/rvi_init.h) and freezes the module-wide
 * settings; an environment is freed only when no connection remains on it. */
#ifndef RVI_RVI_RVI_ENV_H
#define RVI_RVI_RVI_ENV_H

#include "os/mutex.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_module.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rvi_env {
    hhead hhead;
    uint32_t fork_gen;    /* fork generation (os/fork.h) of the process that made it */
    os_mutex2 env_mutex;  /* guards con_lst; held over a whole environment's transaction end */
    int32_t lang_id;      /* language of the environment's diagnostics; copied into connections */
    int32_t local_code;   /* client code page; copied into connections */
    int32_t vendor_attr;  /* 1 */
    os_mutex2 diag_mutex; /* guards diag: threads sharing the environment clear and fill it */
    rvi_diag diag;
    rvi_list con_lst;  /* connections in allocation order */
    rvi_list con_pool; /* stays empty: connections are never pooled */
} rvi_env;

void rvi_init_env(rvi_env* env);
void rvi_deinit_env(rvi_env* env);
int32_t rvi_alloc_env_inner(rhenv* out);
int32_t rvi_free_env_inner(rhenv env);

#ifdef __cplusplus
}
#endif

#endif
