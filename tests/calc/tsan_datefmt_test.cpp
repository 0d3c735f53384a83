// One parsed model shared by formatting threads while the start-up fills the
// name tables again, and parses on separate arenas side by side: formatting
// only reads the model and the tables, and a repeated start-up writes no byte
// that already holds its value.
#include "calc/datefmt_to_char.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "calc/datefmt_testing.h"

namespace rvi_t_tsan_datefmt_test { // own names: the test programs are unity builds

namespace {

TEST(TsanDateFmt, SharedModelWhileNamesAreFilledAgain)
{
    scoped_arena a(2048);
    mem_heap* heap = a.heap;
    ASSERT_NE(heap, nullptr);
    dfm* m = nullptr;
    ASSERT_EQ(parse_date_fmt_prec_lang(nullptr, "DL MONTH DAY AM YYYY HH12.MI.SS.FF", heap, &m, 0, 1, 6), 0);
    const zvtime v = tv(2024, 12, 1, 9, 8, 7, 654321000);
    char want[DFM_CHAR_MAX_LEN];
    zvtime c = v;
    ASSERT_EQ(dfm_char_get(&c, m, want), 0);

    constexpr int kRounds = 20000;
    std::atomic<int> wrong{0};
    std::thread filler([] {
        for (int i = 0; i < kRounds; ++i)
            zvtime_init_date_str();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            char out[DFM_CHAR_MAX_LEN];
            for (int i = 0; i < kRounds; ++i) {
                zvtime x = v;
                if (dfm_char_get(&x, m, out) != 0 || strcmp(out, want) != 0)
                    wrong.fetch_add(1, std::memory_order_relaxed);
            }
        });
    // Parses of their own, each on its own arena.
    for (int t = 0; t < 2; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds / 10; ++i) {
                mem_heap* h =
                    mem_heap_create_low2(nullptr, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0, 0);
                dfm* own = nullptr;
                if (h == nullptr ||
                    parse_date_fmt_low(nullptr, "YYYY-MM-DD HH24:MI:SS.FF", h, 6, &own) != 0 ||
                    own->fast_layout != DFM_FAST_DATETIME_FRAC)
                    wrong.fetch_add(1, std::memory_order_relaxed);
                mem_heap_free(nullptr, h);
            }
        });
    filler.join();
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(std::string(want).find("12\xE6\x9C\x88"), std::string::npos) << want;
}

} // namespace

}  // namespace rvi_t_tsan_datefmt_test
