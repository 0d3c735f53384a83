/* Read-write lock; every failure is logged FATAL and ends the process. */
#ifndef RVI_OS_RWLOCK_H
#define RVI_OS_RWLOCK_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_rwlock {
    pthread_rwlock_t lock;
} os_rwlock;

/* 0, or -1 (written to the event log) when the thread library refuses: never a halt. */
int32_t os_rwlock_create(os_rwlock* l);
int32_t os_rwlock_free(os_rwlock* l);
int32_t os_rwlock_s_lock(os_rwlock* l);
int32_t os_rwlock_s_unlock(os_rwlock* l);
int32_t os_rwlock_x_lock(os_rwlock* l);
int32_t os_rwlock_x_unlock(os_rwlock* l);

#ifdef __cplusplus
}
#endif

#endif
