// The process-wide generator and counter are shared without a lock: callers
// on many threads may see repeated values but never a data race, and every
// draw stays in range.  The CRC paths are read-only and pure.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "util/crc.h"
#include "util/numtext.h"

namespace rvi_t_tsan_numtext_test { // own names: the test programs are unity builds

namespace {

TEST(NumTextThreads, GeneratorCounterAndCrcFromManyThreads)
{
    const int32_t before = utl_get_global_ts();
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &bad] {
            char guid[33];
            const char digits[] = "123456789";
            for (int i = 0; i < 2000; ++i) {
                double d = utl_rand();
                if (d < 0.0 || d >= 1.0) {
                    ++bad[t];
                }
                utl_global_ts_inc();
                if (i % 100 == 0) {
                    utl_guid_create(guid);
                }
                if (utl_calc_crc32(digits, 9) != 0xCBF43926u || utl_calc_crc32c_fast(digits, 9) != 0xE3069283u) {
                    ++bad[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int b : bad) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(utl_get_global_ts(), before + 8 * 2000);
}

}  // namespace

}  // namespace rvi_t_tsan_numtext_test
