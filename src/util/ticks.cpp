#include "util/ticks.h"

#include "util/aq_print.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

namespace {

/* Reads the monotonic clock as nanoseconds; it cannot fail on Linux for
 * CLOCK_MONOTONIC, but a failed read yields 0 rather than garbage. */
inline int64_t mono_nsec()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void wall_now(struct timeval* tv)
{
    if (gettimeofday(tv, nullptr) != 0) {
        tv->tv_sec = 0;
        tv->tv_usec = 0;
    }
}

} // namespace

extern "C" {

uint32_t zv_get_tick_count(void)
{
    /* seconds * 1000 + nanoseconds / 1e6, kept to the low 32 bits */
    return static_cast<uint32_t>(static_cast<uint64_t>(mono_nsec()) / 1000000u);
}

int64_t zv_get_usec_tick_count(void)
{
    return mono_nsec() / 1000;
}

int64_t zv_get_msec_tick_count(void)
{
    // Read on every receive: one division, and the seconds never go through nanoseconds.
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t zv_get_nsec_tick_count(void)
{
    return mono_nsec();
}

int64_t zv_get_sec_tick_count(void)
{
    return zv_get_nsec_tick_count() / 1000000000LL;
}

uint32_t zv_get_tick_count_sys(void)
{
    struct timeval tv;
    wall_now(&tv);
    uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
    return static_cast<uint32_t>(ms);
}

uint64_t zv_get_usec_tick_count_sys(void)
{
    struct timeval tv;
    wall_now(&tv);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

uint32_t zv_get_tick_count_interval(uint32_t a, uint32_t b)
{
    if (a <= b)
        return b - a;
    return (0xFFFFFFFFu - a) + b;
}

int zv_tc_is_overlap(int64_t a, int64_t b)
{
    if (b < a)
        return 1;
    /* b >= a here; the difference of two extreme values would overflow,
     * so compare without forming it when it cannot fit. */
    if (a < 0 && b > INT64_MAX + a)
        return 1;
    return b - a > 1200 ? 1 : 0;
}

int zv_is_timeout(int64_t start, int64_t now, int64_t limit)
{
    if (zv_tc_is_overlap(start, now))
        return 0;
    return now - start > limit ? 1 : 0;
}

int zv_tc_is_overlap_ex(int64_t a, int64_t b)
{
    return b < a ? 1 : 0;
}

int zv_is_timeout_ex(int64_t start, int64_t now, int64_t limit)
{
    if (now < start)
        return 0;
    if (start < 0 && now > INT64_MAX + start)
        return 1; /* the difference exceeds every representable limit */
    return now - start > limit ? 1 : 0;
}

void err_none(void)
{
    aq_printf_inner("assert fault %d\n", 0);
    fflush(stdout); /* abort() would drop a buffered line */
    /* An internal inconsistency: stop with a core image, never an exit. */
    abort();
}

} // extern "C"
