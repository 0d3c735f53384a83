// Reader-writer lock wrappers.

#include "rvi/rvi_rwlock.h"

extern "C" {

// Must come before the other calls on the same lock.
int32_t rvi_init_rw_lock(os_rwlock* lock)
{
    return os_rwlock_create(lock);
}

int32_t rvi_deinit_rw_lock(os_rwlock* lock)
{
    return os_rwlock_free(lock);
}

// Takes the shared side, so release it with rvi_rw_unlock_r.
int32_t rvi_rw_lock_r(os_rwlock* lock)
{
    return os_rwlock_s_lock(lock);
}

int32_t rvi_rw_unlock_r(os_rwlock* lock)
{
    return os_rwlock_s_unlock(lock);
}

// Takes the exclusive side, which rvi_rw_unlock_w releases.
int32_t rvi_rw_lock_w(os_rwlock* lock)
{
    return os_rwlock_x_lock(lock);
}

int32_t rvi_rw_unlock_w(os_rwlock* lock)
{
    return os_rwlock_x_unlock(lock);
}

} // extern "C"
