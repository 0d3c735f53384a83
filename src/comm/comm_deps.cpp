/*
 * Wraps the heap, atomic counters and a pthread mutex in plain functions; a mutex call that fails
 * ends the process.
 */
#include "comm/comm_deps.h"
#include "comm/comm_mutex.h"

#include <stdlib.h>

namespace rvi::comm {

void* mem_alloc(size_t n)
{
    return malloc(n);
}
void mem_release(void* p)
{
    free(p);
}

int32_t atomic_inc(volatile int32_t* p)
{
    return __atomic_add_fetch(p, 1, __ATOMIC_ACQ_REL);
}
int32_t atomic_dec(volatile int32_t* p)
{
    // Acquire-release order lets the thread that reaches zero see what other threads wrote before
    // their own decrements.
    return __atomic_sub_fetch(p, 1, __ATOMIC_ACQ_REL);
}

void mutex_create(comm_mutex* m)
{
    if (pthread_mutex_init(&m->mutex, nullptr) != 0)
        abort();
}

void mutex_free(comm_mutex* m)
{
    if (pthread_mutex_destroy(&m->mutex) != 0)
        abort();
}

void mutex_enter(comm_mutex* m)
{
    if (pthread_mutex_lock(&m->mutex) != 0)
        abort();
}

void mutex_exit(comm_mutex* m)
{
    if (pthread_mutex_unlock(&m->mutex) != 0)
        abort();
}

} // namespace rvi::comm
