/*
 * Wraps the POSIX read-write lock in shared (s) and exclusive (x) calls and settles what happens
 * to the error code that pthread functions return directly. Creation and release pass it to
 * reported, which answers -1 to the caller; locking and unlocking pass it to check, which logs it
 * and calls lock_halt.
 */
#include "os/rwlock.h"

#include <stdlib.h>

#include "errlog/elog.h"
#include "os/mutex.h"

namespace {

// line is used as the format string with rc as its one argument, so it must contain exactly one
// %d; halt is the plain text for lock_halt.
inline int32_t check(int rc, const char* line, const char* halt)
{
    if (rc != 0) {
        elog_report_ex(ELOG_FATAL, line, rc);
        rvi::os_detail::lock_halt(halt);
    }
    return 0;
}

// A creation or release that failed: written to the event log and answered (-1), never a halt
// (os/mutex.h).
inline int32_t reported(int rc, const char* text)
{
    if (rc == 0)
        return 0;
    rvi::os_detail::lock_fault(text, rc);
    return -1;
}

} // namespace

extern "C" {

int32_t os_rwlock_create(os_rwlock* l)
{
    return reported(pthread_rwlock_init(&l->lock, nullptr), "rwlock_init failure in os_rwlock_create");
}
int32_t os_rwlock_free(os_rwlock* l)
{
    return reported(pthread_rwlock_destroy(&l->lock), "os_rwlock_free failure");
}
int32_t os_rwlock_s_lock(os_rwlock* l)
{
    return check(pthread_rwlock_rdlock(&l->lock), "pthread_rwlock_rdlock fail with code %d",
                 "os_rwlock_s_lock failure");
}
int32_t os_rwlock_s_unlock(os_rwlock* l)
{
    return check(pthread_rwlock_unlock(&l->lock), "pthread_rwlock_unlock fail with code %d",
                 "os_rwlock_s_unlock failure");
}
int32_t os_rwlock_x_lock(os_rwlock* l)
{
    return check(pthread_rwlock_wrlock(&l->lock), "pthread_rwlock_wrlock fail with code %d",
                 "os_rwlock_x_lock failure");
}
int32_t os_rwlock_x_unlock(os_rwlock* l)
{
    return check(pthread_rwlock_unlock(&l->lock), "pthread_rwlock_unlock fail with code %d",
                 "os_rwlock_x_unlock failure");
}

} // extern "C"
