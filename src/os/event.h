/* Manual-reset event on CLOCK_MONOTONIC.  A set event stays set until it is
 * reset; while set, every wait returns at once.  Waits return only when the
 * event has been set (or the deadline passed), never on a bare wake-up. */
#ifndef RVI_OS_EVENT_H
#define RVI_OS_EVENT_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_event2 {
    int32_t state; /* 1 set, 0 clear */
    uint32_t sets; /* number of clear-to-set changes: lets a waiter see a set
                      that was reset again before it woke */
    pthread_mutex_t mutex;
    pthread_cond_t cond;
} os_event2;

void os_event2_create(os_event2* e);
void os_event2_create_share(os_event2* e);
void os_event2_free(os_event2* e);
void os_event2_set(os_event2* e);
void os_event2_reset(os_event2* e);
void os_event2_wait(os_event2* e);
int32_t os_event2_wait_timeout(os_event2* e, uint32_t ms);
int32_t os_event2_multiple_wait(void);

#ifdef __cplusplus
}

namespace rvi::os_detail {
/* now + ms on the same clock, with the nanoseconds carried into seconds. */
struct timespec deadline_after(struct timespec now, uint32_t ms);
/* Initialises a condition on CLOCK_MONOTONIC (process-shared when asked);
 * a failure is written to the event log with the text fail (lock_fault). */
void init_cond_monotonic(pthread_cond_t* cond, bool shared, const char* fail);
} // namespace rvi::os_detail
#endif

#endif
