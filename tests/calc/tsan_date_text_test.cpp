// The refresh of the cached current time under readers: the checked copy is
// always a whole value the refresh wrote (the local time to the second, no
// fraction, no zone), while the refresh also rewrites its text, tick and
// local-time word outside the sequence words.
#include "calc/date_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "calc/date_clock.h"
#include "calc/date_testing.h"

namespace rvi_t_tsan_date_text_test { // own names: the test programs are unity builds

namespace {

TEST(TsanDateText, RefreshUnderCheckedReaders)
{
    int marker = 0;
    const zvtime first = zv_set_current_time(&marker);
    ASSERT_EQ(zvtime_datetime_validate(first), 0);

    std::atomic<int64_t> bad{0};
    const race_counts n = race_writer_readers(
        [&](int64_t) { zv_set_current_time(&marker); },
        [&] {
            const zvtime v = zv_get_current_time_with_check();
            // Refreshes only move forward (barring a clock
            // step), carry no fraction and no zone, and are
            // valid values.
            if (zvtime_datetime_validate(v) != 0 || zvtime_get_msec(v) != 0 ||
                zvtime_get_tz(v) != ZVTIME_TZ_NONE || zvtime_get_year(v) < zvtime_get_year(first))
                bad.fetch_add(1, std::memory_order_relaxed);
        },
        20000, 100000);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(n.reads, 1000);
    EXPECT_GT(n.writes, 100);
    EXPECT_EQ(zv_get_current_local_time(), &marker);
    EXPECT_EQ(global_cur_zvtime_start_word, global_cur_zvtime_end_word);
}

} // namespace

}  // namespace rvi_t_tsan_date_text_test
