// One model shared by converting threads, through the fast layout, the
// general reader and the defaults of the current date (kept per thread):
// reading only reads the model and the name tables.
#include "calc/datefmt_to_date.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "calc/datefmt_testing.h"

namespace rvi_t_tsan_datefmt_to_date_test { // own names: the test programs are unity builds

namespace {

TEST(TsanToDate, SharedModelsAcrossThreads)
{
    scoped_arena a(4096);
    ASSERT_NE(a.heap, nullptr);
    zvtime_init_date_str();
    dfm* fast = nullptr;
    dfm* general = nullptr;
    dfm* by_default = nullptr;
    ASSERT_EQ(parse_date_fmt(nullptr, "YYYY-MM-DD HH24:MI:SS.FF6", a.heap, &fast), 0);
    ASSERT_EQ(parse_date_fmt(nullptr, "DD-MON-RR HH12.MI.SS.FF AM", a.heap, &general), 0);
    ASSERT_EQ(parse_date_fmt(nullptr, "DD HH24:MI", a.heap, &by_default), 0);
    ASSERT_EQ(fast->fast_layout, DFM_FAST_DATETIME_FRAC);

    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    constexpr int kRounds = 20000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                zvtime v;
                const int32_t d = 1 + (i + t) % 28;
                const std::string day = (d < 10 ? "0" : "") + std::to_string(d);
                const std::string a_text = "2024-03-" + day + " 13:45:30.123456";
                const std::string b_text = day + "-MAR-24 01.45.30.5 PM";
                const std::string c_text = day + " 10:30";
                if (char_to_date_simple_with_alen(a_text.data(), static_cast<uint32_t>(a_text.size()), fast,
                                                  16, &v, 0) != 0 ||
                    !same_bytes(v, tv(2024, 3, d, 13, 45, 30, 123456000)))
                    wrong.fetch_add(1, std::memory_order_relaxed);
                if (char_to_date_simple_with_alen(b_text.data(), static_cast<uint32_t>(b_text.size()),
                                                  general, 16, &v, 0) != 0 ||
                    !same_bytes(v, tv(2024, 3, d, 13, 45, 30, 500000000)))
                    wrong.fetch_add(1, std::memory_order_relaxed);
                // The year and month of the clock (a month change during the
                // run is possible, at most once).
                if (char_to_date_simple_with_alen(c_text.data(), static_cast<uint32_t>(c_text.size()),
                                                  by_default, 16, &v, 0) != 0 ||
                    v.day != d || v.hour != 10 || v.minute != 30 || v.year < tm.tm_year + 1900)
                    wrong.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

}  // namespace rvi_t_tsan_datefmt_to_date_test
