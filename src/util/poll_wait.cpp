/*
 * Holds a wait to a fixed point on the monotonic clock instead of a duration. The time left is
 * worked out anew before each poll, so an interrupted wait resumes with only the remainder. The
 * single-descriptor call runs through the same loop.
 */
#include "util/poll_wait.h"

#include "util/ticks.h"

#include <errno.h>
#include <limits.h>

namespace {

int64_t now_ms()
{
    return zv_get_usec_tick_count() / 1000;
}

} // namespace

extern "C" {

int64_t zv_deadline_in(int64_t ms)
{
    return ms < 0 ? ZV_NO_DEADLINE : now_ms() + ms;
}

int32_t zv_deadline_left(int64_t deadline)
{
    if (deadline < 0)
        return -1;
    const int64_t left = deadline - now_ms();
    if (left <= 0)
        return 0;
    // poll takes an int, so a longer remainder is cut to INT_MAX.
    return left > INT_MAX ? INT_MAX : static_cast<int32_t>(left);
}

int32_t zv_poll_until(struct pollfd* fds, uint32_t n, int64_t deadline)
{
    for (;;) {
        // A failed poll may leave revents untouched, and the time-out return after EINTR must not
        // show old bits.
        for (uint32_t i = 0; i < n; ++i)
            fds[i].revents = 0;
        const int r = poll(fds, n, zv_deadline_left(deadline));
        if (r >= 0 || errno != EINTR)
            return r;
        // A handler ran: the time that is left, not the whole of it, and nothing once it is gone.
        if (zv_deadline_left(deadline) == 0)
            return 0;
    }
}

int32_t zv_poll_fd_until(int32_t fd, int16_t events, int64_t deadline, int16_t* revents)
{
    struct pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    const int32_t r = zv_poll_until(&p, 1, deadline);
    if (revents != nullptr)
        *revents = p.revents;
    return r;
}

} // extern "C"
