/* What the memory units need from the rest of the OS layer: the fatal
 * halt (errlog/halt.h), the OS-layer settings (os/os_var.h) and the
 * process-private and mapped mutexes (os/mutex.h).
 *
 * TEMPORARY for the mutexes until os/mutex.h is in the tree: the
 * declarations below follow its published names and signatures, and the
 * weak fall-backs in mem_standin.cpp give way to the real definitions as
 * soon as those are linked in.  Once it is there, this header is only a
 * set of includes. */
#ifndef RVI_MEM_MEM_DEPS_H
#define RVI_MEM_MEM_DEPS_H

#include "errlog/halt.h"
#include "os/os_var.h"

#if __has_include("os/mutex.h")
#include "os/mutex.h"
#else
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_mutex2 {
    pthread_mutex_t mutex;
    uint16_t wait_time;
    int32_t owner;
} os_mutex2;

typedef struct os_shared_mutex {
    pthread_mutex_t* mutex;
    uint16_t wait;
} os_shared_mutex;

int32_t os_mutex2_create(os_mutex2* m);
int32_t os_mutex2_free(os_mutex2* m);
void os_mutex2_enter(os_mutex2* m);
void os_mutex2_exit(os_mutex2* m);
int64_t os_mutex_enter_sess_wevt(void* sess, os_mutex2* m, void* wait_obj, uint16_t evt_no,
                                 int64_t report);
int32_t os_shared_mutex_create(os_shared_mutex* m, char* err_buf);
int32_t os_shared_mutex_free(os_shared_mutex* m);

#ifdef __cplusplus
}
#endif
#endif

#endif
