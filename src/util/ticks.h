/* Clocks of the common code: the wrapping 32-bit millisecond tick and its
 * wrap-aware interval, 64-bit microsecond/nanosecond/second counters,
 * wall-clock variants, the time-out tests and the assertion stop. */
#ifndef RVI_UTIL_TICKS_H
#define RVI_UTIL_TICKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Monotonic clock. */
uint32_t zv_get_tick_count(void);
int64_t zv_get_usec_tick_count(void);
/* The same clock in milliseconds (the unit of deadlines, util/poll_wait.h). */
int64_t zv_get_msec_tick_count(void);
int64_t zv_get_nsec_tick_count(void);
int64_t zv_get_sec_tick_count(void);

/* Wall clock: jumps when the system time is set. */
uint32_t zv_get_tick_count_sys(void);
uint64_t zv_get_usec_tick_count_sys(void);

/* Milliseconds from tick a (earlier) to tick b (later); after a wrap the
 * result is b - a - 1 modulo 2^32. */
uint32_t zv_get_tick_count_interval(uint32_t a, uint32_t b);

/* 1 when b < a or b - a > 1200. */
int zv_tc_is_overlap(int64_t a, int64_t b);
/* 1 when now - start > limit, unless the reading overlapped. */
int zv_is_timeout(int64_t start, int64_t now, int64_t limit);
/* 1 only when b < a. */
int zv_tc_is_overlap_ex(int64_t a, int64_t b);
/* 0 when now < start, else 1 when now - start > limit. */
int zv_is_timeout_ex(int64_t start, int64_t now, int64_t limit);

/* Assertion stop of the batch-data code: never returns, leaves a core. */
void err_none(void) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
