/* Internal: the few services of the runtime foundation that the transport's
 * address, zone-id and socket units use, behind one narrow interface. */
#ifndef RVI_COMM_COMM_DEPS_H
#define RVI_COMM_COMM_DEPS_H

#include "comm/comm_mutex.h"

#include <stddef.h>
#include <stdint.h>

namespace rvi::comm {

/* System memory blocks of the OS layer. */
void* mem_alloc(size_t n);
void mem_release(void* p);

/* Atomic counters: the new value. */
int32_t atomic_inc(volatile int32_t* p);
int32_t atomic_dec(volatile int32_t* p);

/* The lists' mutex; a failure to lock or unlock ends the process. */
void mutex_create(comm_mutex* m);
void mutex_free(comm_mutex* m);
void mutex_enter(comm_mutex* m);
void mutex_exit(comm_mutex* m);

} // namespace rvi::comm

#endif
