// Waits on a descriptor while a signal handler runs in the waiting thread every millisecond
// (installed without SA_RESTART; poll is never restarted anyway): a wait ends when its
// descriptor is ready or its deadline has passed, never early because a handler ran, and a wait
// whose deadline has passed still looks once.

#include "util/poll_wait.h"
#include "util/ticks.h"

#include "support/tick_signal.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace rvi_t_poll_wait_test { // own names: the test programs are unity builds

namespace {

using rvi_test::TickSignal;

int64_t now_ms()
{
    return zv_get_usec_tick_count() / 1000;
}

// The pipe whose read end the waits watch.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
};

// Nothing arrives: the wait takes its whole time, through the handlers that ran meanwhile.
TEST(PollWait, AWaitWithNothingToReadLastsItsWholeTime)
{
    Pipe p;
    TickSignal tick;
    ASSERT_TRUE(tick.running());
    for (int64_t ms : {60, 150}) {
        SCOPED_TRACE(ms);
        const int before = TickSignal::ticks();
        const int64_t t0 = now_ms();
        int16_t revents = -1;
        EXPECT_EQ(zv_poll_fd_until(p.fds[0], POLLIN, zv_deadline_in(ms), &revents), 0);
        EXPECT_GE(now_ms() - t0, ms);
        EXPECT_EQ(revents, 0);
        EXPECT_GT(TickSignal::ticks() - before, 5) << "handlers ran during the wait";
    }
}

// The descriptor becomes readable from a handler, after some fifty of them ran: the wait, with a
// deadline and without one, ends ready and no sooner.
TEST(PollWait, AWaitEndsWhenItsDescriptorIsReady)
{
    Pipe p;
    TickSignal tick;
    ASSERT_TRUE(tick.running());
    for (int64_t limit : {ZV_NO_DEADLINE, int64_t{10000}}) {
        SCOPED_TRACE(limit);
        const int mark = TickSignal::ticks() + 50;
        TickSignal::write_after(50, p.fds[1]);
        struct pollfd fd = {p.fds[0], POLLIN, 0};
        EXPECT_EQ(zv_poll_until(&fd, 1, limit < 0 ? ZV_NO_DEADLINE : zv_deadline_in(limit)), 1);
        EXPECT_TRUE(fd.revents & POLLIN);
        EXPECT_GE(TickSignal::ticks(), mark);
        char b;
        ASSERT_EQ(read(p.fds[0], &b, 1), 1);
    }
}

// A deadline already gone looks once: ready is ready, else a time-out at once.  No deadline is
// none.
TEST(PollWait, APassedDeadlineStillLooksOnce)
{
    Pipe p;
    const int64_t gone = zv_deadline_in(0) - 5;
    EXPECT_EQ(zv_deadline_left(gone), 0);
    EXPECT_EQ(zv_poll_fd_until(p.fds[0], POLLIN, gone, nullptr), 0);
    const char b = 2;
    ASSERT_EQ(write(p.fds[1], &b, 1), 1);
    int16_t revents = 0;
    EXPECT_EQ(zv_poll_fd_until(p.fds[0], POLLIN, gone, &revents), 1);
    EXPECT_TRUE(revents & POLLIN);
    EXPECT_EQ(zv_deadline_in(-1), ZV_NO_DEADLINE);
    EXPECT_EQ(zv_deadline_left(ZV_NO_DEADLINE), -1);
}

} // namespace

} // namespace rvi_t_poll_wait_test
