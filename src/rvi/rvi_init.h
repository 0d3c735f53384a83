/* Start-up and tear-down of the library.
 *
 * Loading librvi.so constructs the static object zvinit (class RVIInit, api/load.h), which
 * runs rvi_init once the layers above have installed their hook tables; unloading destroys
 * it, which runs rvi_deinit.  rvi_init sets SIGPIPE to ignore when its disposition is still the
 * default (a host's handler or ignore stays, and no signal mask changes; the unload puts the
 * default back unless the host changed it since, rvi_sigpipe_unload), counts the load, fills the module record (rvi/rvi_module.h) with its defaults and the global
 * settings of zv_svc.conf, hands the conversions the settings they read (rvi_conv_hooks), and
 * starts the transport, compression and the cipher layer.  A
 * repeated rvi_init only counts one more load; only the rvi_deinit that brings the count
 * back to zero tears down.  The first rvi_alloc_env runs start-up again through
 * rvi_module_init when the module is not initialised.
 *
 * Start-up and tear-down are serialised by one process-wide lock, so two threads making
 * the first environment allocation at once run start-up once.  Tear-down assumes that no
 * other thread is inside the library.  In a process forked after the start-up (os/fork.h)
 * rvi_deinit tears nothing down: the background threads, sessions and records it would end
 * are the parent's, and the child's memory goes with the child. */
#ifndef RVI_RVI_RVI_INIT_H
#define RVI_RVI_RVI_INIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_ZID_TEXT_LEN 128

/* 0 after a start-up or a counted repeat; -1 when SIGPIPE's disposition could not be read or
 * set (the module then stays uninitialised). */
int32_t rvi_init(void);
void rvi_deinit(void);
/* Runs rvi_init when the module is not initialised; 0 when it is (now), else -1. */
int32_t rvi_module_init(void);
/* Runs rvi_deinit when the module is initialised; 0. */
int32_t rvi_module_deinit(void);
/* At unload, after the tear-down: SIGPIPE back to the default when a start-up set it to ignore
 * and it is ignored still.  (A tear-down alone does not: the module may be started again, and
 * the sends of what else runs in the process meanwhile keep the disposition they found.) */
void rvi_sigpipe_unload(void);
/* The lock that serialises start-up and tear-down, across a fork (os/fork.h): taken before it,
 * first of the library's locks, so that no fork copies a half-made or half-undone module, and
 * given back after it in both processes. */
void rvi_init_fork_take(void);
void rvi_init_fork_give(void);
/* IPV6_ZID_FLAG and IPV6_ZID of the global section: the flag is stored only when set, the
 * text (RVI_ZID_TEXT_LEN + 1 bytes) only when not empty. */
void rvi_read_cfg_ipv6_zid_flag(void* env, int32_t* flag, char* zid_text);

#ifdef __cplusplus
}
#endif

#endif
