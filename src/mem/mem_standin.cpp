/* TEMPORARY weak fall-backs for the mutexes (see mem_deps.h).  Each gives
 * way to the real definition as soon as that is linked into the library;
 * delete this file then. */
#include "mem/mem_deps.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define RVI_WEAK __attribute__((weak))

extern "C" {

// Returns 1 or halts, so callers have no failure to handle.
RVI_WEAK int32_t os_mutex2_create(os_mutex2* m)
{
    if (pthread_mutex_init(&m->mutex, nullptr) != 0)
        zv_sys_halt("mutex_init failure in os_mutex_create", -1);
    m->wait_time = 0;
    m->owner = -1;
    return 1;
}

RVI_WEAK int32_t os_mutex2_free(os_mutex2* m)
{
    if (pthread_mutex_destroy(&m->mutex) != 0)
        zv_sys_halt("os_mutex_free failure", -1);
    return 1;
}

// owner is written only while the mutex is held, but it stays -1 even then, so it cannot tell
// whether the mutex is taken.
RVI_WEAK void os_mutex2_enter(os_mutex2* m)
{
    if (pthread_mutex_lock(&m->mutex) != 0)
        zv_sys_halt("os_mutex_enter failure", -1);
    m->owner = -1;
}

RVI_WEAK void os_mutex2_exit(os_mutex2* m)
{
    // Written before the unlock, since afterwards another thread may already hold the mutex.
    m->owner = -1;
    if (pthread_mutex_unlock(&m->mutex) != 0)
        zv_sys_halt("os_mutex_exit failure", -1);
}

// The mutex is held on return either way: 1 means it was free at once, 0 that the call had to
// block. 0 is not a failure.
RVI_WEAK int64_t os_mutex_enter_sess_wevt(void* sess, os_mutex2* m, void* wait_obj,
                                          uint16_t evt_no, int64_t report)
{
    if (pthread_mutex_trylock(&m->mutex) == 0) {
        m->owner = -1;
        return 1;
    }
    os_mutex2_enter(m);
    return 0;
}

RVI_WEAK int32_t os_shared_mutex_create(os_shared_mutex* m, char* err_buf)
{
    if (err_buf != nullptr)
        err_buf[0] = '\0';
    // The mutex gets a shared anonymous mapping so that processes forked later work on the same
    // one; the process-shared attribute below is needed for that too.
    void* p = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        if (err_buf != nullptr)
            sprintf(err_buf, "sys error:mmap(%d:%s)", errno, strerror(errno));
        return 0;
    }
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    int rc = pthread_mutex_init(static_cast<pthread_mutex_t*>(p), &a);
    pthread_mutexattr_destroy(&a);
    m->mutex = static_cast<pthread_mutex_t*>(p);
    m->wait = 0;
    // pthread functions return their error code and do not set errno, hence rc in the message.
    if (rc != 0) {
        if (err_buf != nullptr)
            sprintf(err_buf, "sys error:pthread_mutex_init(%d:%s)", rc, strerror(rc));
        return 0;
    }
    return 1;
}

RVI_WEAK int32_t os_shared_mutex_free(os_shared_mutex* m)
{
    // Destroyed before the unmapping, because the mutex lives inside the mapping.
    if (pthread_mutex_destroy(m->mutex) != 0)
        zv_sys_halt("os_shared_mutex_free failure", -1);
    munmap(m->mutex, sizeof(pthread_mutex_t));
    return 1;
}

} // extern "C"
