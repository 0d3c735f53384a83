/* The mutex that guards the transport's process-wide lists (zone ids, local
 * addresses).  One small wrapper, so that every user goes through the same
 * four calls; a lock or unlock that fails ends the process. */
#ifndef RVI_COMM_COMM_MUTEX_H
#define RVI_COMM_COMM_MUTEX_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct comm_mutex {
    pthread_mutex_t mutex;
} comm_mutex;

#define COMM_MUTEX_INITIALIZER                                                                               \
    {                                                                                                        \
        PTHREAD_MUTEX_INITIALIZER                                                                            \
    }

#ifdef __cplusplus
}
#endif

#endif
