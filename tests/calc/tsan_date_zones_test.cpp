// Lookups of zone names and of the default format models from several
// threads at once after the host's start-up built the zone index and the
// models: lookups only read.
#include "calc/date_zones.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "calc/calc_var.h"
#include "calc/date_nls.h"
#include "containers/hash.h"

namespace rvi_t_tsan_date_zones_test { // own names: the test programs are unity builds

namespace {

hash_table* create_from_os(void*, uint32_t n, const char*, int32_t)
{
    return hash_create_from_os(static_cast<int32_t>(n));
}

void free_from_os(void*, hash_table* t)
{
    hash_table_free_from_os(t);
}

TEST(TsanDateZones, ConcurrentLookupsAfterStartUp)
{
    const calc_hook saved = global_calc_hook;
    calc_dll_hook_init(nullptr, nullptr, create_from_os, free_from_os);
    ASSERT_NE(zvtime_time_zone_init(nullptr), nullptr);
    ASSERT_EQ(zvtime_fmts_init(nullptr, "", "", "", "", ""), 0);
    const dfm* english_ts = zvtime_fmt_get(2, 1);
    ASSERT_NE(english_ts, nullptr);

    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            char out[8];
            for (int round = 0; round < 20; ++round)
                for (int i = t; i < ZVTIME_ZONE_COUNT; i += 4) {
                    const zvtime_zone_entry& e = global_time_zone[i];
                    if (zvtime_time_zone_is_valid(e.name, out) != 1 || strcmp(out, e.offset) != 0)
                        ++wrong;
                    if (zvtime_fmt_get(2, 1) != english_ts)
                        ++wrong;
                }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);

    zvtime_fmts_deinit(nullptr);
    zvtime_time_zone_deinit(nullptr);
    global_calc_hook = saved;
}

} // namespace

}  // namespace rvi_t_tsan_date_zones_test
