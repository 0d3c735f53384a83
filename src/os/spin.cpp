/*
 * Takes a pthread spin lock in bursts of tries bounded by the configured spin count, yielding
 * between bursts.
 */
#include "os/spin.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "os/mutex.h"
#include "os/os_var.h"
#include "os/thread.h"

extern "C" void spin2_enter(pthread_spinlock_t* lock)
{
    int rc = pthread_spin_trylock(lock);
    if (rc == 0)
        return;
    uint16_t fails = 1;
    for (;;) {
        while (fails < (uint32_t)global_os_var.spin_count) {
            rc = pthread_spin_trylock(lock);
            if (rc == 0)
                return;
            fails++;
        }
        // EBUSY means the lock is held; another code would not clear by waiting, so the process
        // halts.
        if (rc != EBUSY) {
            rvi::os_detail::lock_halt("spin2_enter ERROR");
        }
        os_thread_sleep(0);
        rc = pthread_spin_trylock(lock);
        if (rc == 0)
            return;
        fails = 1;
    }
}
