/* Waiting on descriptors until a deadline that signals do not cut short.
 *
 * poll() ends with EINTR whenever a signal handler runs in the waiting thread, and the kernel
 * never restarts it, SA_RESTART or not.  An application's timer signal must neither fail a
 * wait nor stretch it: these calls wait again for what is left of the time until the deadline.
 * Every wait of the library on a descriptor goes through them.
 *
 * A deadline is a point of the monotonic clock in milliseconds (zv_get_usec_tick_count / 1000);
 * ZV_NO_DEADLINE waits as long as it takes. */
#ifndef RVI_UTIL_POLL_WAIT_H
#define RVI_UTIL_POLL_WAIT_H

#include <poll.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_NO_DEADLINE ((int64_t)-1)

/* The deadline ms milliseconds from now; ZV_NO_DEADLINE for a negative ms. */
int64_t zv_deadline_in(int64_t ms);
/* The milliseconds left before the deadline: 0 once it passed, -1 for none, at most INT_MAX. */
int32_t zv_deadline_left(int64_t deadline);

/* poll(fds, n) until a descriptor is ready, poll fails otherwise than by a signal, or the
 * deadline passes (a deadline already passed still looks once): poll's own result, > 0 ready,
 * 0 time-out, -1 with errno set. */
int32_t zv_poll_until(struct pollfd* fds, uint32_t n, int64_t deadline);
/* The same for one descriptor; *revents (may be null) gets what poll reported for it. */
int32_t zv_poll_fd_until(int32_t fd, int16_t events, int64_t deadline, int16_t* revents);

#ifdef __cplusplus
}
#endif

#endif
