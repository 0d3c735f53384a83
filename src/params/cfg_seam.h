/* The clock and the process-wide state of the configuration modules, replaceable by tests.
 *
 * The configuration code waits and times through cfg_sleep_ms and cfg_tick_count, so a
 * test can run its retry loops and time-outs on a virtual clock; reset_for_test puts every
 * process-wide record of the parameter system back to the state of a process that never
 * read a parameter file. */
#ifndef RVI_PARAMS_CFG_SEAM_H
#define RVI_PARAMS_CFG_SEAM_H

#include <stdint.h>

namespace rvi::params {

/* os_thread_sleep, or the test's sleep. */
void cfg_sleep_ms(uint32_t ms);
/* zv_get_tick_count, or the test's tick. */
uint32_t cfg_tick_count();

using SleepFn = void (*)(uint32_t ms);
using TickFn = uint32_t (*)();
/* Replaces the sleep and the tick (a null restores the system's). */
void set_clock_for_test(SleepFn sleep_fn, TickFn tick_fn);

/* Zeroes the three value records (freeing the heap buffers of their long texts), restores
 * the descriptors' write modes, clears the host hooks, the system-information flag and the
 * raft-count source, and restores the system clock.  No other thread may use the
 * parameter system meanwhile. */
void reset_for_test();

} // namespace rvi::params

#endif
