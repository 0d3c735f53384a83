#include "util/aq_print.h"
#include "util/ticks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

namespace rvi_t_ticks_test { // own names: the test programs are unity builds

namespace {

TEST(Ticks, IntervalWrapsOneShortOfModularDifference)
{
    struct Case {
        uint32_t a, b, want;
    } cases[] = {
        {10, 25, 15},
        {5, 5, 0},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFF0u, 0x0000000Fu, 0x1Eu}, /* one less than 0x1F */
        {1, 0, 0xFFFFFFFEu},
        {0xFFFFFFFFu, 0, 0},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFEu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv_get_tick_count_interval(c.a, c.b), c.want) << std::hex << c.a << " -> " << c.b;
}

TEST(Ticks, TimeoutIgnoresJumpsBackAndLargeJumpsForward)
{
    struct Case {
        int64_t start, now, limit;
        int overlap, timeout, overlap_ex, timeout_ex;
    } cases[] = {
        {100, 1400, 50, 1, 0, 0, 1}, /* jump of 1300 counts as an overlap */
        {100, 1300, 50, 0, 1, 0, 1}, /* exactly 1200: not an overlap */
        {100, 1301, 50, 1, 0, 0, 1},
        {100, 90, 0, 1, 0, 1, 0},   /* clock went back */
        {100, 100, -1, 0, 1, 0, 1}, /* no time passed: no overlap; over a limit below zero */
        {-1, INT64_MAX - 1, INT64_MAX, 1, 0, 0, 0}, /* a difference of INT64_MAX is not over it */
        {100, 150, 50, 0, 0, 0, 0}, /* equal to the limit is not over it */
        {100, 151, 50, 0, 1, 0, 1},
        {-5, 5, 9, 0, 1, 0, 1},
        {INT64_MIN, INT64_MAX, 0, 1, 0, 0, 1}, /* the difference would overflow */
        {INT64_MAX, INT64_MIN, 0, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.now << " " << c.limit);
        EXPECT_EQ(zv_tc_is_overlap(c.start, c.now), c.overlap);
        EXPECT_EQ(zv_is_timeout(c.start, c.now, c.limit), c.timeout);
        EXPECT_EQ(zv_tc_is_overlap_ex(c.start, c.now), c.overlap_ex);
        EXPECT_EQ(zv_is_timeout_ex(c.start, c.now, c.limit), c.timeout_ex);
    }
}

TEST(Ticks, MonotonicReadingsNeverDecreaseAndAgree)
{
    int64_t prev_us = zv_get_usec_tick_count();
    int64_t prev_ns = zv_get_nsec_tick_count();
    for (int i = 0; i < 10000; i++) {
        int64_t us = zv_get_usec_tick_count();
        int64_t ns = zv_get_nsec_tick_count();
        ASSERT_GE(us, prev_us);
        ASSERT_GE(ns, prev_ns);
        prev_us = us;
        prev_ns = ns;
    }
    /* The units relate: read ms, s, ns, us in order and bracket them. */
    int64_t ns0 = zv_get_nsec_tick_count();
    uint32_t ms = zv_get_tick_count();
    int64_t s = zv_get_sec_tick_count();
    int64_t ns1 = zv_get_nsec_tick_count();
    EXPECT_GE(s, ns0 / 1000000000LL);
    EXPECT_LE(s, ns1 / 1000000000LL);
    EXPECT_LE(zv_get_tick_count_interval(static_cast<uint32_t>(ns0 / 1000000), ms), 1000u);
    EXPECT_LE(zv_get_tick_count_interval(ms, static_cast<uint32_t>(ns1 / 1000000)), 1000u);
}

TEST(Ticks, WallClockTicksMatchInUnits)
{
    uint64_t us = zv_get_usec_tick_count_sys();
    uint32_t ms = zv_get_tick_count_sys();
    /* Same clock, a few instructions apart: ms is us / 1000 truncated to
     * 32 bits, give or take the time between the two reads. */
    uint32_t from_us = static_cast<uint32_t>(us / 1000);
    EXPECT_LE(zv_get_tick_count_interval(from_us, ms), 1000u);
    EXPECT_GT(us, 1500000000ull * 1000000ull); /* after 2017 */
}

TEST(TicksDeathTest, AssertionStopAbortsAndPrintsOnlyWhenSwitchedOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(err_none(), testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            aq_enable_print();
            fflush(stdout);
            dup2(2, 1); /* the death test matches what reaches stderr */
            err_none();
        },
        testing::KilledBySignal(SIGABRT), "assert fault 0");
}

} // namespace

}  // namespace rvi_t_ticks_test
