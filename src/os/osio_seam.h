/* Test seam of the I/O threads: the microsecond clock that times requests. */
#ifndef RVI_OS_OSIO_SEAM_H
#define RVI_OS_OSIO_SEAM_H

#ifdef __cplusplus
#include <stdint.h>

namespace rvi::os_io {
using UsecClockFn = uint64_t (*)();
/* Replaces zv_get_usec_tick_count for request timing (null restores it). */
void set_usec_clock_for_test(UsecClockFn fn);
} // namespace rvi::os_io
#endif

#endif
