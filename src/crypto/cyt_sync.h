/* The crypto module's view of the OS layer's mutex, thread id and system allocator.
 *
 * TEMPORARY: the OS layer's mutexes, thread ids and os_malloc have not landed yet.  Every
 * lock and system allocation of the crypto units goes through this one header, whose
 * cyt_mutex follows os_mutex2's behaviour (an owner that died is taken over with an INFO
 * line; any other failure halts with code -1).  Once those land, cyt_mutex becomes os_mutex2
 * and the functions below forward to os_mutex2_*, os_thread_self_id, os_malloc and os_free. */
#ifndef RVI_CRYPTO_CYT_SYNC_H
#define RVI_CRYPTO_CYT_SYNC_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cyt_mutex {
    pthread_mutex_t mutex;
    int32_t owner; /* -1 after every entry and exit */
} cyt_mutex;

#ifdef __cplusplus
}

namespace rvi::crypto {
void mutex_create(cyt_mutex* m);
void mutex_set_level(cyt_mutex* m, int32_t level);
void mutex_enter(cyt_mutex* m);
void mutex_exit(cyt_mutex* m);
void mutex_free(cyt_mutex* m);
int32_t thread_self_id();
void* sys_alloc(uint64_t n);
void sys_free(void* p);
} // namespace rvi::crypto
#endif

#endif
