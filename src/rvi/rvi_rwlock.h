/* Reader-writer locks of the interface (the module's service-list lock): thin forms of the
 * OS layer's, which end the process on a system failure, so none of them fails. */
#ifndef RVI_RVI_RVI_RWLOCK_H
#define RVI_RVI_RVI_RWLOCK_H

#include "os/rwlock.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_init_rw_lock(os_rwlock* lock);
int32_t rvi_deinit_rw_lock(os_rwlock* lock);
int32_t rvi_rw_lock_r(os_rwlock* lock);
int32_t rvi_rw_unlock_r(os_rwlock* lock);
int32_t rvi_rw_lock_w(os_rwlock* lock);
int32_t rvi_rw_unlock_w(os_rwlock* lock);

#ifdef __cplusplus
}
#endif

#endif
