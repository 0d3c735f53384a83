// The fork loop of tests/api/fork_loop.h at length: thousands of children forked beside four
// threads logging in over TCP and over TLS, each exiting or logging in afresh; none hangs, none
// fails, and the threads' sessions all succeed.
#include "fork_loop.h"

#include <gtest/gtest.h>


#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RVI_FORK_LOOP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RVI_FORK_LOOP_ASAN 1
#endif

namespace rvi_t_slow_fork_loop_test { // own names: the test programs are unity builds

namespace {

TEST(ForkLoopLong, ThousandsOfChildrenOfAHostLoggingInAndNoneHangs)
{
#ifdef RVI_FORK_LOOP_ASAN
    GTEST_SKIP() << "forks beside allocating threads are not supported by this address sanitizer";
#endif
    forkloop::every_road(3000);
}

} // namespace

} // namespace rvi_t_slow_fork_loop_test
