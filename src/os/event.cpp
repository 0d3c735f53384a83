// Manual-reset events.
#include "os/event.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include "os/mutex.h"

using rvi::os_detail::lock_halt;

namespace rvi::os_detail {

// Each step runs only while rc is still 0, so the first failure skips the rest and is reported
// once. The attribute object is destroyed on both outcomes once its own init has succeeded.
void init_cond_monotonic(pthread_cond_t* cond, bool shared, const char* fail)
{
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0) {
        lock_fault(fail, rc);
        return;
    }
    if (shared)
        rc = pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // Must match the clock read in os_event2_wait_timeout. A default condition measures deadlines
    // against the realtime clock, where a monotonic deadline would normally look long past.
    if (rc == 0)
        rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0)
        rc = pthread_cond_init(cond, &attr);
    if (rc != 0)
        lock_fault(fail, rc);
    pthread_condattr_destroy(&attr);
}

struct timespec deadline_after(struct timespec now, uint32_t ms)
{
    struct timespec d = now;
    d.tv_sec += ms / 1000;
    d.tv_nsec += (long)(ms % 1000) * 1000000L;
    // One carry is enough: a normalised tv_nsec plus at most 999 ms stays below two seconds. For
    // example, 5 s 900000000 ns plus 1250 ms gives 6 s 1150000000 ns, which becomes 7 s 150000000
    // ns.
    if (d.tv_nsec > 999999999L) {
        d.tv_sec += 1;
        d.tv_nsec -= 1000000000L;
    }
    return d;
}

} // namespace rvi::os_detail

extern "C" {

void os_event2_create(os_event2* e)
{
    e->state = 0;
    e->sets = 0;
    const int rc = pthread_mutex_init(&e->mutex, nullptr);
    if (rc != 0)
        rvi::os_detail::lock_fault("os_event2_create failure", rc);
    rvi::os_detail::init_cond_monotonic(&e->cond, false, "os_event2_create failure");
}

// The structure itself must lie in memory that all the participating processes map.
void os_event2_create_share(os_event2* e)
{
    const char* fail = "os_event2_create_share failure";
    e->state = 0;
    e->sets = 0;
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0)
        rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // If a process dies holding the mutex, the next locker gets EOWNERDEAD instead of blocking
    // forever; the functions below pass any nonzero lock result to lock_halt.
    if (rc == 0)
        rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0)
        rc = pthread_mutex_init(&e->mutex, &attr);
    if (rc != 0)
        rvi::os_detail::lock_fault(fail, rc);
    pthread_mutexattr_destroy(&attr);
    rvi::os_detail::init_cond_monotonic(&e->cond, true, fail);
}

// No thread may still be waiting on the event or holding its mutex.
void os_event2_free(os_event2* e)
{
    int rc = pthread_mutex_destroy(&e->mutex);
    if (rc != 0)
        rvi::os_detail::lock_fault("os_event2_free failure", rc);
    rc = pthread_cond_destroy(&e->cond);
    if (rc != 0)
        rvi::os_detail::lock_fault("os_event2_free failure", rc);
}

void os_event2_set(os_event2* e)
{
    if (pthread_mutex_lock(&e->mutex) != 0)
        lock_halt("os_event2_set failure");
    // Setting an already set event changes nothing: the broadcast that came with the first set has
    // already woken the waiters.
    if (e->state != 1) {
        e->state = 1;
        e->sets++;
        if (pthread_cond_broadcast(&e->cond) != 0)
            lock_halt("os_event2_set failure");
    }
    if (pthread_mutex_unlock(&e->mutex) != 0)
        lock_halt("os_event2_set failure");
}

void os_event2_reset(os_event2* e)
{
    if (pthread_mutex_lock(&e->mutex) != 0)
        lock_halt("os_event2_reset failure");
    // The sets counter stays as it is, since waiters released by an earlier set may not have run
    // yet and recognise it only by that counter.
    e->state = 0;
    if (pthread_mutex_unlock(&e->mutex) != 0)
        lock_halt("os_event2_reset failure");
}

void os_event2_wait(os_event2* e)
{
    if (pthread_mutex_lock(&e->mutex) != 0)
        lock_halt("os_event2_wait failure");
    if (e->state == 1) {
        if (pthread_mutex_unlock(&e->mutex) != 0)
            lock_halt("pthread_mutex_unlock failure");
        return;
    }
    // A wake-up proves nothing (the thread library may wake spuriously):
    // wait until a set has happened since this call began.
    uint32_t seen = e->sets;
    // With seen at 4, a set followed by a quick reset leaves state 0 but sets 5, so the waiter
    // still leaves.
    while (e->state != 1 && e->sets == seen) {
        if (pthread_cond_wait(&e->cond, &e->mutex) != 0)
            lock_halt("os_event2_wait failure");
    }
    if (pthread_mutex_unlock(&e->mutex) != 0)
        lock_halt("os_event2_wait failure");
}

int32_t os_event2_wait_timeout(os_event2* e, uint32_t ms)
{
    if (pthread_mutex_lock(&e->mutex) != 0)
        lock_halt("os_event2_wait failure");
    if (e->state == 1) {
        if (pthread_mutex_unlock(&e->mutex) != 0)
            lock_halt("os_event2_wait failure");
        return 1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The deadline is absolute and computed once, so repeated wake-ups cannot lengthen the total
    // wait.
    struct timespec deadline = rvi::os_detail::deadline_after(now, ms);
    uint32_t seen = e->sets;
    int32_t result = 1;
    while (e->state != 1 && e->sets == seen) {
        int rc = pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
        // The mutex is held again even after a timeout, so state and sets can be read together
        // here.
        if (rc == ETIMEDOUT) {
            // A set that raced with the deadline still counts.
            result = (e->state == 1 || e->sets != seen) ? 1 : 0;
            break;
        }
        if (rc != 0)
            lock_halt("os_event2_wait failure");
    }
    if (pthread_mutex_unlock(&e->mutex) != 0)
        lock_halt("os_event2_wait failure");
    return result;
}

int32_t os_event2_multiple_wait(void)
{
    return 1;
}

} // extern "C"
