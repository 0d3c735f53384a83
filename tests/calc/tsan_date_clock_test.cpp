// The cached current time under a refreshing thread: readers that take the
// checked copy never see a value no refresh wrote.
#include "calc/date_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "calc/date_testing.h"

namespace rvi_t_tsan_date_clock_test { // own names: the test programs are unity builds

namespace {

// Refreshes alternate between two values that differ in every byte, so a
// copy torn between them matches neither.
TEST(TsanDateClock, CheckedReadersNeverSeeATornCopy)
{
    const zvtime a = tv(2001, 1, 1, 1, 1, 1, 0x01010101, 0x0101);
    const zvtime b = tv(-4500, 12, 30, 22, 58, 58, 0x3A3A3A3A, -700);
    rvi::calc::current_time_store(a);

    std::atomic<int64_t> torn{0};
    // Enough overlap to matter, with a hang guard.
    const race_counts n =
        race_writer_readers([&](int64_t i) { rvi::calc::current_time_store(i % 2 ? a : b); },
                            [&] {
                                const zvtime v = zv_get_current_time_with_check();
                                if (!(v == a) && !(v == b))
                                    torn.fetch_add(1, std::memory_order_relaxed);
                            },
                            200000, 200000);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(n.reads, 1000);
    EXPECT_GT(n.writes, 1000);
}

} // namespace

}  // namespace rvi_t_tsan_date_clock_test
